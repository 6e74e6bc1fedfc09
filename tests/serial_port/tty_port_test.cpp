// SPDX-License-Identifier: MIT
// The tty backend over a pseudo-terminal pair: the port is the slave, the
// test plays the far end on the master.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "serial_port/plk64.h"
#include "tests/serial_port/port_fixture.h"
#include "tests/support/pty_pair.h"

namespace {

using testsupport::pattern;
using testsupport::PtyPair;

constexpr int32_t kPort = 2;

class TtyPortTest : public testsupport::PortTest {
  protected:
    void SetUp() override { ASSERT_EQ(OpenPort(kPort, pty.slaveName().c_str(), 115200), 0); }

    // Reads at the master until `count` bytes came, or the byte `last` came
    // last, or `limit` passed; asks the port for TxQue meanwhile so that it
    // passes its pending characters on.
    std::vector<uint8_t> receiveAtMaster(
        std::size_t count, int last = -1,
        std::chrono::milliseconds limit = std::chrono::seconds(2)) {
        std::vector<uint8_t> got;
        auto giveUp = std::chrono::steady_clock::now() + limit;
        while (got.size() < count && std::chrono::steady_clock::now() < giveUp) {
            TxQue(kPort);
            std::vector<uint8_t> chunk = pty.readFromPort();
            if (chunk.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            got.insert(got.end(), chunk.begin(), chunk.end());
            if (last >= 0 && !got.empty() && got.back() == last) break;
        }
        return got;
    }

    // Sends bytes from the master and waits until the port's kernel queue has them.
    void sendFromMaster(const std::vector<uint8_t>& bytes) {
        int before = pty.slaveInputQueue();
        pty.sendToPort(bytes);
        ASSERT_TRUE(pty.waitForSlaveInput(before + static_cast<int>(bytes.size())));
    }

    PtyPair pty;
};

TEST_F(TtyPortTest, OpensRawEightBitsNoParityNoFlowControl) {
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
}

TEST_F(TtyPortTest, CarriesEveryByteValueUnchangedBothWays) {
    const std::vector<uint8_t> out = pattern(1024);
    EXPECT_EQ(PutChar(kPort, 0x113), 0x13);  // XOFF, and only the low 8 bits
    EXPECT_EQ(PutBlock(kPort, out.data(), static_cast<int32_t>(out.size())), 1024);
    std::vector<uint8_t> expected{0x13};
    expected.insert(expected.end(), out.begin(), out.end());
    EXPECT_EQ(receiveAtMaster(expected.size()), expected);

    const std::vector<uint8_t> in = pattern(600, 3);  // CR, LF, XON, XOFF, ^C, ^D all included
    sendFromMaster(in);
    EXPECT_EQ(RxQue(kPort), 600);
    std::vector<uint8_t> got;
    for (int32_t c = GetChar(kPort); c != PLK_NO_DATA; c = GetChar(kPort)) {
        ASSERT_GE(c, 0);
        got.push_back(static_cast<uint8_t>(c));
    }
    EXPECT_EQ(got, in);
    EXPECT_TRUE(receiveAtMaster(1, -1, std::chrono::milliseconds(50)).empty());  // no echo
}

TEST_F(TtyPortTest, BlockLargerThanTheKernelBufferArrivesComplete) {
    const std::vector<uint8_t> block = pattern(256 * 1024, 5);
    EXPECT_EQ(PutBlock(kPort, block.data(), static_cast<int32_t>(block.size())),
              static_cast<int32_t>(block.size()));
    EXPECT_GT(TxQue(kPort), 16384);  // the kernel took only part of it
    EXPECT_EQ(PutChar(kPort, '!'), PLK_BUFFERS);
    EXPECT_EQ(PutBlock(kPort, block.data(), 10), PLK_BUFFERS);

    EXPECT_EQ(receiveAtMaster(block.size()), block);
    EXPECT_EQ(TxQue(kPort), 0);
    EXPECT_EQ(PutChar(kPort, '!'), '!');
    EXPECT_EQ(receiveAtMaster(1), std::vector<uint8_t>{'!'});
}

TEST_F(TtyPortTest, GetCharTakesEverythingWaitingInOneRead) {
    const std::vector<uint8_t> first = pattern(100);
    sendFromMaster(first);
    EXPECT_EQ(GetChar(kPort), first[0]);
    EXPECT_EQ(pty.slaveInputQueue(), 0);  // the other 99 left the kernel together
    EXPECT_EQ(RxQue(kPort), 99);

    const std::vector<uint8_t> second = pattern(5, 77);
    sendFromMaster(second);
    EXPECT_EQ(RxQue(kPort), 104);  // buffered plus waiting in the kernel
    std::vector<uint8_t> got;
    for (int32_t c = GetChar(kPort); c >= 0; c = GetChar(kPort))
        got.push_back(static_cast<uint8_t>(c));
    std::vector<uint8_t> expected(first.begin() + 1, first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(GetChar(kPort), PLK_NO_DATA);
}

TEST_F(TtyPortTest, ReceiveBufferSizeBoundsEachReadAndGetBlockSpansBoth) {
    ASSERT_EQ(SetQueueSizes(kPort, 16, 16384), 0);
    const std::vector<uint8_t> sent = pattern(3000, 11);
    sendFromMaster(sent);
    EXPECT_EQ(GetChar(kPort), sent[0]);
    EXPECT_EQ(pty.slaveInputQueue(), 3000 - 16);
    EXPECT_EQ(RxQue(kPort), 2999);

    std::vector<uint8_t> got(2999);
    EXPECT_EQ(GetBlock(kPort, got.data(), 2999), 2999);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin() + 1));
    EXPECT_EQ(GetBlock(kPort, got.data(), 5), 0);
    EXPECT_EQ(RxQue(kPort), 0);
}

TEST_F(TtyPortTest, ShrinkingTheBufferKeepsUnreadCharacters) {
    const std::vector<uint8_t> sent = pattern(200);
    sendFromMaster(sent);
    EXPECT_EQ(GetChar(kPort), sent[0]);  // 199 now buffered
    ASSERT_EQ(SetQueueSizes(kPort, 16, 16384), 0);
    std::vector<uint8_t> got(199);
    EXPECT_EQ(GetBlock(kPort, got.data(), 199), 199);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin() + 1));
}

TEST_F(TtyPortTest, RxFlushDropsBufferedAndKernelQueuedInput) {
    sendFromMaster(pattern(50));
    EXPECT_GE(GetChar(kPort), 0);
    sendFromMaster(pattern(50));
    EXPECT_EQ(RxQue(kPort), 99);
    EXPECT_EQ(RxFlush(kPort), 0);
    EXPECT_EQ(RxQue(kPort), 0);
    EXPECT_EQ(GetChar(kPort), PLK_NO_DATA);
    sendFromMaster({'k'});
    EXPECT_EQ(GetChar(kPort), 'k');
}

TEST_F(TtyPortTest, TxFlushDropsWhatHasNotGoneOut) {
    const std::vector<uint8_t> block = pattern(128 * 1024);
    ASSERT_EQ(PutBlock(kPort, block.data(), static_cast<int32_t>(block.size())),
              static_cast<int32_t>(block.size()));
    EXPECT_EQ(TxFlush(kPort), 0);
    EXPECT_EQ(TxQue(kPort), 0);
    EXPECT_EQ(PutChar(kPort, 'Z'), 'Z');
    std::vector<uint8_t> got = receiveAtMaster(block.size() + 1, 'Z');
    ASSERT_FALSE(got.empty());
    EXPECT_LT(got.size(), block.size());
    EXPECT_EQ(got.back(), 'Z');
}

TEST_F(TtyPortTest, WhatTheDeviceTookStillArrivesAfterClose) {
    EXPECT_EQ(PutChar(kPort, 0x06), 0x06);  // a last ACK, then the application closes
    EXPECT_EQ(ClosePort(kPort), 0);
    EXPECT_EQ(pty.readFromPort(), std::vector<uint8_t>{0x06});
}

TEST_F(TtyPortTest, ModemLinesOnAPseudoTerminal) {
    EXPECT_EQ(CTS(kPort), 1);  // no modem lines: reported as clear to send
    EXPECT_EQ(SetRTS(kPort, 0), 0);
    EXPECT_EQ(SetRTS(kPort, 1), 0);
    EXPECT_EQ(SetBreak(kPort, 1), 0);
    EXPECT_EQ(SetBreak(kPort, 0), 0);
    EXPECT_EQ(SetLineFaults(kPort, 10, 10, 1),
              PLK_RANGE);  // faults exist only on the virtual cable
    EXPECT_EQ(OverrunCount(kPort), 0);
}

// The port's own descriptor on the slave (not the pair's), found by name.
int portDescriptor(const PtyPair& pty) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        std::error_code error;
        if (fd != pty.slave() &&
            std::filesystem::read_symlink(entry.path(), error) == pty.slaveName()) {
            return fd;
        }
    }
    return -1;
}

// A read error met by GetBlock is reported by that call alone: once the
// device reads again, a call that finds nothing answers "nothing waiting".
// The error is made by putting a directory (whose read fails) in place of the
// port's descriptor for the one call.
TEST_F(TtyPortTest, ReadErrorIsReportedOnlyByTheCallThatMetIt) {
    sendFromMaster({'a', 'b', 'c', 'd', 'e', 'f'});
    ASSERT_EQ(GetChar(kPort), 'a');  // the rest waits in the port's buffer
    int fd = portDescriptor(pty);
    ASSERT_GE(fd, 0);
    int saved = dup(fd);
    int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    struct Case {
        const char* name;
        int32_t blockResult;  // GetBlock for 10 while reads fail
    };
    for (Case c :
         {Case{"after five buffered characters", 5}, Case{"with nothing got", PLK_IO_ERROR}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dup2(directory, fd), fd);
        uint8_t block[10] = {};
        EXPECT_EQ(GetBlock(kPort, block, 10), c.blockResult);
        ASSERT_EQ(dup2(saved, fd), fd);
        EXPECT_EQ(GetChar(kPort), PLK_NO_DATA);
        EXPECT_EQ(GetBlock(kPort, block, 10), 0);
    }
    close(directory);
    close(saved);
}

}  // namespace
