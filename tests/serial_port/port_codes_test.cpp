// SPDX-License-Identifier: MIT
// The port codes of every call: bad index, closed port, bad arguments,
// devices that cannot be opened, and no descriptor left behind.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "serial_port/plk64.h"
#include "tests/serial_port/port_fixture.h"
#include "tests/support/pty_pair.h"

namespace {

using testsupport::openDescriptorCount;
using testsupport::PortTest;
using testsupport::PtyPair;

// Checks the answers of the port calls when something is wrong, and that failures leave neither an
// open port nor a descriptor behind. A table of calls runs against bad and closed port numbers,
// and parameterised fixtures repeat argument checks on a tty and on a cable and try OpenPort with
// good and bad devices and rates. Descriptor tests compare the process's open descriptors before
// and after, so the pseudo-terminal pair has to exist before the first count.
struct Operation {
    const char* name;
    std::function<int32_t(int32_t)> call;
};

// Shared buffer for the block calls; its contents are not checked, it just has to hold the few
// bytes they ask for.
uint8_t scratch[64];

// Each entry passes arguments that are valid on an open port, so the port number is the sole
// reason for an error.
const Operation kOperations[] = {
    {"GetChar", [](int32_t p) { return GetChar(p); }},
    {"PutChar", [](int32_t p) { return PutChar(p, 'a'); }},
    {"GetBlock", [](int32_t p) { return GetBlock(p, scratch, 4); }},
    {"PutBlock", [](int32_t p) { return PutBlock(p, scratch, 4); }},
    {"RxQue", [](int32_t p) { return RxQue(p); }},
    {"TxQue", [](int32_t p) { return TxQue(p); }},
    {"CTS", [](int32_t p) { return CTS(p); }},
    {"RxFlush", [](int32_t p) { return RxFlush(p); }},
    {"TxFlush", [](int32_t p) { return TxFlush(p); }},
    {"SetRTS", [](int32_t p) { return SetRTS(p, 1); }},
    {"SetBreak", [](int32_t p) { return SetBreak(p, 1); }},
    {"SetQueueSizes", [](int32_t p) { return SetQueueSizes(p, 4096, 16384); }},
    {"SetLineFaults", [](int32_t p) { return SetLineFaults(p, 0, 0, 1); }},
    {"OverrunCount", [](int32_t p) { return OverrunCount(p); }},
    {"ClosePort", [](int32_t p) { return ClosePort(p); }},
};

using PortCodes = PortTest;

TEST_F(PortCodes, EveryCallAnswersBadIndexAndClosedPort) {
    ASSERT_EQ(ConnectPorts(0, 255, 0), 0);  // open neighbours must not answer for a closed port
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(op.call(-1), PLK_BAD_PORT);
        EXPECT_EQ(op.call(256), PLK_BAD_PORT);
        // The extreme value catches an index check that negates or offsets the number, which would
        // overflow here.
        EXPECT_EQ(op.call(INT32_MIN), PLK_BAD_PORT);
        // 1 and 254 lie right beside the open ports 0 and 255, so a lookup that is off by one
        // would answer as if the port were open.
        EXPECT_EQ(op.call(1), PLK_NOT_OPEN);
        EXPECT_EQ(op.call(254), PLK_NOT_OPEN);
    }
}

// How a port is opened for the argument checks: on the tty backend or the cable.
enum class Kind { Tty, Cable };

class PortArguments : public PortTest, public ::testing::WithParamInterface<Kind> {
  protected:
    void SetUp() override {
        if (GetParam() == Kind::Tty) {
            ASSERT_EQ(OpenPort(kPort, pty.slaveName().c_str(), 9600), 0);
        } else {
            ASSERT_EQ(ConnectPorts(kPort, kPort + 1, 0), 0);
        }
    }
    static constexpr int32_t kPort = 40;
    // Created for the cable case as well, because OpenPortIsOpenUntilClosed needs a real device
    // name on both backends.
    PtyPair pty;
};

TEST_P(PortArguments, OutOfRangeArgumentsAreRefused) {
    EXPECT_EQ(GetBlock(kPort, nullptr, 1), PLK_RANGE);
    EXPECT_EQ(GetBlock(kPort, scratch, -1), PLK_RANGE);
    EXPECT_EQ(PutBlock(kPort, nullptr, 1), PLK_RANGE);
    EXPECT_EQ(PutBlock(kPort, scratch, -1), PLK_RANGE);
    // A length of zero is valid and moves nothing, unlike a negative length or a null buffer with
    // length 1.
    EXPECT_EQ(PutBlock(kPort, scratch, 0), 0);
    EXPECT_EQ(GetBlock(kPort, scratch, 0), 0);
    // 15 is one below the smallest accepted size and 16 * 1024 * 1024 + 1 is one above the
    // largest; the call with 16 and 16 * 1024 * 1024 shows that both limits themselves are
    // allowed.
    EXPECT_EQ(SetQueueSizes(kPort, 15, 4096), PLK_RANGE);
    EXPECT_EQ(SetQueueSizes(kPort, 4096, 16 * 1024 * 1024 + 1), PLK_RANGE);
    EXPECT_EQ(SetQueueSizes(kPort, 16, 16 * 1024 * 1024), 0);
    EXPECT_EQ(SetLineFaults(kPort, -1, 0, 1), PLK_RANGE);
    // Fault rates are parts per million, so 1000001 would be more than every character.
    EXPECT_EQ(SetLineFaults(kPort, 0, 1000001, 1), PLK_RANGE);
    EXPECT_EQ(TxQue(kPort), 0);  // nothing refused was sent
}

TEST_P(PortArguments, OpenPortIsOpenUntilClosed) {
    EXPECT_EQ(OpenPort(kPort, pty.slaveName().c_str(), 9600), PLK_ALREADY_OPEN);
    EXPECT_EQ(ConnectPorts(kPort, 100, 0), PLK_ALREADY_OPEN);
    // The refused ConnectPorts must not leave its other port, 100, open.
    EXPECT_EQ(RxQue(100), PLK_NOT_OPEN);
    EXPECT_EQ(ClosePort(kPort), 0);
    EXPECT_EQ(ClosePort(kPort), PLK_NOT_OPEN);
    // After closing, the number can be opened again, here on the tty even if it was a cable end
    // before.
    EXPECT_EQ(OpenPort(kPort, pty.slaveName().c_str(), 9600), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, PortArguments, ::testing::Values(Kind::Tty, Kind::Cable),
                         [](const auto& info) {
                             return info.param == Kind::Tty ? "Tty" : "Cable";
                         });

// "@pty" stands for the slave of a fresh pseudo-terminal pair.
struct OpenCase {
    const char* name;
    int32_t port;
    const char* device;
    int32_t baud;
    int32_t expected;
};

class OpenPortCodes : public PortTest, public ::testing::WithParamInterface<OpenCase> {
  protected:
    PtyPair pty;
};

TEST_P(OpenPortCodes, AnswersTheCodeAndLeavesNoDescriptor) {
    const OpenCase& c = GetParam();
    // Kept in a local because device may point into this string and must stay valid through
    // OpenPort.
    const std::string slave = pty.slaveName();
    const char* device =
        c.device != nullptr && std::string(c.device) == "@pty" ? slave.c_str() : c.device;
    int before = openDescriptorCount();
    EXPECT_EQ(OpenPort(c.port, device, c.baud), c.expected);
    if (c.expected == 0) {
        // An open tty port holds exactly one descriptor.
        EXPECT_EQ(openDescriptorCount(), before + 1);
        EXPECT_EQ(ClosePort(c.port), 0);
    } else if (c.port >= 0 && c.port < 256) {
        // Reached just for valid indexes; for -1 or 256 RxQue would answer PLK_BAD_PORT and say
        // nothing about the failed open.
        EXPECT_EQ(RxQue(c.port), PLK_NOT_OPEN);
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

// The device failures differ in kind: a path that does not exist, a device that is not a terminal,
// and a directory. Among the rates, 12345 and 1000000 are accepted, while zero and negative ones
// are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenPortCodes,
    ::testing::Values(OpenCase{"Opens", 4, "@pty", 115200, 0},
                      OpenCase{"LowestBaud", 4, "@pty", 50, 0},
                      OpenCase{"HighestBaud", 4, "@pty", 921600, 0},
                      OpenCase{"NegativeIndex", -1, "@pty", 9600, PLK_BAD_PORT},
                      OpenCase{"IndexTooHigh", 256, "@pty", 9600, PLK_BAD_PORT},
                      OpenCase{"MissingDevice", 4, "/nonexistent/ttyS99", 9600, PLK_IO_ERROR},
                      OpenCase{"NotATty", 4, "/dev/null", 9600, PLK_IO_ERROR},
                      OpenCase{"Directory", 4, "/", 9600, PLK_IO_ERROR},
                      OpenCase{"NoDeviceName", 4, nullptr, 9600, PLK_RANGE},
                      OpenCase{"UnlistedBaud", 4, "@pty", 12345, 0},
                      OpenCase{"ZeroBaud", 4, "@pty", 0, PLK_BAUD_RATE},
                      OpenCase{"NegativeBaud", 4, "@pty", -9600, PLK_BAUD_RATE},
                      OpenCase{"BaudAboveTheList", 4, "@pty", 1000000, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The descriptors, other than `except`, that lead to the device at path.
std::vector<int> descriptorsOn(const std::string& path, int except) {
    std::vector<int> found;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) {
        // Skips "." and "..", which are not descriptors and would make std::stoi throw.
        if (entry->d_name[0] == '.') continue;
        char target[256] = {};
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminator; reading one byte less than the zeroed buffer holds keeps
        // target a valid C string.
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        int fd = std::stoi(entry->d_name);
        // A failed readlink gives -1 and is passed over. The descriptor opendir itself uses is
        // listed too, but it leads to a directory under /proc and does not match.
        if (n > 0 && path == target && fd != except) found.push_back(fd);
    }
    closedir(dir);
    return found;
}

TEST_F(PortCodes, PortDescriptorIsNonBlockingAndClosedOnExec) {
    PtyPair pty;
    // The test's own slave descriptor is excluded, so any later match belongs to the port.
    ASSERT_TRUE(descriptorsOn(pty.slaveName(), pty.slave()).empty());
    ASSERT_EQ(OpenPort(6, pty.slaveName().c_str(), 9600), 0);
    std::vector<int> portFds = descriptorsOn(pty.slaveName(), pty.slave());
    ASSERT_EQ(portFds.size(), 1u);
    int portFd = portFds[0];
    // Close-on-exec is a descriptor flag, read with F_GETFD, while O_NONBLOCK is a file status
    // flag, read with F_GETFL.
    EXPECT_TRUE((fcntl(portFd, F_GETFD) & FD_CLOEXEC) != 0);
    EXPECT_TRUE((fcntl(portFd, F_GETFL) & O_NONBLOCK) != 0);
    EXPECT_EQ(ClosePort(6), 0);
    EXPECT_TRUE(descriptorsOn(pty.slaveName(), pty.slave()).empty());
}

TEST_F(PortCodes, RepeatedOpeningAndClosingLeavesNoDescriptor) {
    PtyPair pty;
    int before = openDescriptorCount();
    // Repeating adds up small leaks: one descriptor lost per round would leave the final count 50
    // too high.
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(OpenPort(8, pty.slaveName().c_str(), 57600), 0);
        ASSERT_EQ(PutChar(8, 'x'), 'x');
        // A refused second open must also give back any descriptor it took.
        ASSERT_EQ(OpenPort(8, pty.slaveName().c_str(), 57600), PLK_ALREADY_OPEN);
        ASSERT_EQ(ClosePort(8), 0);
        // The same number now serves as a cable end, and closing the peer first means port 8 is
        // closed with its other end already gone.
        ASSERT_EQ(ConnectPorts(8, 9, 100), 0);
        ASSERT_EQ(ClosePort(9), 0);
        ASSERT_EQ(ClosePort(8), 0);
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

}  // namespace
