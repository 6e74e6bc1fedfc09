// SPDX-License-Identifier: MIT
// Ports opened on descriptors the application already holds: a pipe pair, a
// socketpair and a terminal, and what the port leaves behind when it closes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "serial_port/plk64.h"
#include "tests/serial_port/port_fixture.h"
#include "tests/support/pty_pair.h"

namespace {

using testsupport::PortTest;
using testsupport::PtyPair;

// Shared by the helpers and the tests, so readAtLeast can drive the port's output without being
// handed a number. The cable at the end of the peek test takes 13 and 14, because 12 is still open
// there.
constexpr int32_t kPort = 12;

// Reads from fd until count bytes came or two seconds passed, asking the
// port for TxQue meanwhile so that it passes pending characters on.
std::string readAtLeast(int fd, std::size_t count) {
    // The descriptor must be non-blocking: on a blocking one an empty read would hang and the
    // deadline would not be looked at again. A timeout returns whatever came, so the caller's
    // comparison fails with the partial text. The result may also exceed count, since one read
    // takes up to 4096 bytes.
    std::string got;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < count && std::chrono::steady_clock::now() < giveUp) {
        TxQue(kPort);
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        // Zero and -1 are treated alike as nothing yet, so a closed far end is also waited on
        // until the deadline.
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return got;
}

// Waits up to two seconds for the first character, then returns at the first negative answer after
// it. The input must therefore be in place before the call: a pause between two writes could end
// the result early. Any negative answer, an error included, counts as an empty port, and a timeout
// returns an empty string.
std::string takeAll(int32_t port) {
    std::string got;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        int32_t c = GetChar(port);
        if (c >= 0) {
            got.push_back(static_cast<char>(c));
        } else if (!got.empty() || std::chrono::steady_clock::now() > giveUp) {
            return got;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
}

// Two descriptors for the port (read, write) and two for the far end (read,
// write), made as two pipes or as one socketpair.
struct Plumbing {
    int portIn = -1, portOut = -1, farIn = -1, farOut = -1;
    // Holds each descriptor once. For a socketpair portIn and portOut are the same number, so
    // closing the four named fields instead would close it twice.
    std::vector<int> all;
    ~Plumbing() {
        for (int fd : all) close(fd);
    }
};

enum class Kind { Pipes, Socketpair };

class StreamHandles : public PortTest, public ::testing::WithParamInterface<Kind> {
  protected:
    void SetUp() override {
        if (GetParam() == Kind::Pipes) {
            int toPort[2], fromPort[2];
            ASSERT_EQ(pipe(toPort), 0);
            ASSERT_EQ(pipe(fromPort), 0);
            fds.all = {toPort[0], toPort[1], fromPort[0], fromPort[1]};
            // pipe() puts the read end at index 0 and the write end at index 1, so each pipe gives
            // one end to the port and the other to the far side.
            fds.portIn = toPort[0];
            fds.farOut = toPort[1];
            fds.portOut = fromPort[1];
            fds.farIn = fromPort[0];
        } else {
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            fds.all = {pair[0], pair[1]};
            // A stream socket carries both directions, so one descriptor serves as both of the
            // port's handles. This covers an open where read and write handle are equal.
            fds.portIn = fds.portOut = pair[0];
            fds.farIn = fds.farOut = pair[1];
        }
        // Only the far end is switched, because readAtLeast polls it. The port's own descriptors
        // keep the flags they were created with, which the test compares after closing.
        fcntl(fds.farIn, F_SETFL, fcntl(fds.farIn, F_GETFL) | O_NONBLOCK);
    }
    Plumbing fds;
};

TEST_P(StreamHandles, CarriesBytesBothWaysAndLeavesTheHandlesAsFound) {
    // Taken before the open, as the port changes these flags while it holds the descriptors.
    int inFlags = fcntl(fds.portIn, F_GETFL);
    int outFlags = fcntl(fds.portOut, F_GETFL);
    ASSERT_EQ(OpenPortOnHandles(kPort, fds.portIn, fds.portOut, 0), 0);
    EXPECT_EQ(OpenPortOnHandles(kPort, fds.portIn, fds.portOut, 0), PLK_ALREADY_OPEN);
    EXPECT_EQ(CTS(kPort), 1);
    EXPECT_EQ(GetChar(kPort), PLK_NO_DATA);  // non-blocking while open

    std::vector<uint8_t> out = testsupport::pattern(3000);
    ASSERT_EQ(PutBlock(kPort, out.data(), 3000), 3000);
    EXPECT_EQ(readAtLeast(fds.farIn, 3000), std::string(out.begin(), out.end()));

    const std::string in = "\x01\x00\x18 every byte\r\n\x11\x13";
    ASSERT_EQ(write(fds.farOut, in.data(), in.size()), static_cast<ssize_t>(in.size()));
    EXPECT_EQ(takeAll(kPort), in);
    // The handles are streams without line settings, so a change of framing is answered as out of
    // range, while a break has an answer of its own. Neither call closes the port.
    EXPECT_EQ(SetLineFormat(kPort, 7, PLK_PARITY_EVEN, 1, PLK_FLOW_NONE), PLK_RANGE);
    EXPECT_EQ(SetBreak(kPort, 1), PLK_NOT_SUPPORTED) << "a pipe or socket holds no line";

    ASSERT_EQ(ClosePort(kPort), 0);
    // Still open, and blocking again if they were.
    EXPECT_EQ(fcntl(fds.portIn, F_GETFL), inFlags);
    EXPECT_EQ(fcntl(fds.portOut, F_GETFL), outFlags);
    EXPECT_EQ(write(fds.farOut, "x", 1), 1);
    char c = 0;
    // Reads the descriptor directly, past the closed port: the x arrives only if ClosePort left
    // portIn open and no longer takes its input.
    EXPECT_EQ(read(fds.portIn, &c, 1), 1);
    EXPECT_EQ(c, 'x');
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamHandles, ::testing::Values(Kind::Pipes, Kind::Socketpair),
                         [](const auto& info) {
                             // Gives the two runs readable names, ending in /Pipes and /Socketpair
                             // instead of /0 and /1.
                             return info.param == Kind::Pipes ? "Pipes" : "Socketpair";
                         });

using TerminalHandles = PortTest;

// The slave's settings as a terminal program would leave them: 9600 baud,
// two stop bits and RTS/CTS (a pseudo-terminal keeps no other framing),
// canonical input with echo.
termios cookedSettings(int fd) {
    // Starts from the terminal's present settings, so fields not touched here, such as the control
    // characters, stay valid. The result is only returned; the caller has to apply it with
    // tcsetattr.
    termios t{};
    tcgetattr(fd, &t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cflag |= CSTOPB | CRTSCTS | CREAD;
    t.c_lflag |= ICANON | ECHO;
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST;
    return t;
}

TEST_F(TerminalHandles, BaudZeroKeepsRateAndFramingAndCloseRestoresEverything) {
    PtyPair pty;
    termios before = cookedSettings(pty.slave());
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &before), 0);
    // Read back because tcsetattr reports success even if only some of the changes were made. The
    // later comparison needs what the terminal really holds.
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    int flags = fcntl(pty.slave(), F_GETFL);

    ASSERT_EQ(OpenPortOnHandles(kPort, pty.slave(), pty.slave(), 0), 0);
    termios during{};
    ASSERT_EQ(tcgetattr(pty.slave(), &during), 0);
    // Baud 0 must leave 9600, two stop bits and RTS/CTS alone, yet input and output processing go
    // raw, so only those flags differ from before.
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B9600));
    EXPECT_EQ(during.c_cflag & (CSTOPB | CRTSCTS), static_cast<tcflag_t>(CSTOPB | CRTSCTS));
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "raw while the port is open";
    EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    EXPECT_NE(fcntl(pty.slave(), F_GETFL) & O_NONBLOCK, 0);

    ASSERT_EQ(ClosePort(kPort), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B9600));
    EXPECT_EQ(fcntl(pty.slave(), F_GETFL), flags);
}

TEST_F(TerminalHandles, AGivenBaudSetsRaw8N1AtThatRate) {
    PtyPair pty;
    termios cooked = cookedSettings(pty.slave());
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &cooked), 0);
    ASSERT_EQ(OpenPortOnHandles(kPort, pty.slave(), pty.slave(), 57600), 0);
    termios during{};
    ASSERT_EQ(tcgetattr(pty.slave(), &during), 0);
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B57600));
    // The terminal starts with CSTOPB and CRTSCTS set, so equality with CS8 alone shows that both
    // were cleared and that no parity is on.
    EXPECT_EQ(during.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    ASSERT_EQ(ClosePort(kPort), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B9600));
}

TEST_F(TerminalHandles, OpenPortPutsTheDeviceSettingsBackAtClose) {
    PtyPair pty;
    termios before = cookedSettings(pty.slave());
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    // The port opens the device by name here. The settings belong to the terminal and not to one
    // descriptor, so the test can watch them through its own slave descriptor.
    ASSERT_EQ(OpenPort(kPort, pty.slaveName().c_str(), 115200), 0);
    ASSERT_EQ(ClosePort(kPort), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B9600));
}

TEST_F(TerminalHandles, HandlesThatAreNoLineAreRefused) {
    int null = open("/dev/null", O_RDWR);
    char file[] = "/tmp/plk-handle-XXXXXX";
    int regular = mkstemp(file);
    ASSERT_GE(null, 0);
    ASSERT_GE(regular, 0);
    // The open descriptor keeps the file alive without its name, so nothing stays in /tmp even if
    // a later check fails.
    unlink(file);
    EXPECT_EQ(OpenPortOnHandles(kPort, null, null, 0), PLK_IO_ERROR);
    EXPECT_EQ(OpenPortOnHandles(kPort, regular, regular, 0), PLK_IO_ERROR);
    EXPECT_EQ(OpenPortOnHandles(kPort, 9999, 9999, 0), PLK_IO_ERROR) << "not open";
    // A negative handle is a range error, while 9999 is a possible number that fails when used. In
    // the next call both the port and the handle are unfit, and the port number decides the
    // answer.
    EXPECT_EQ(OpenPortOnHandles(kPort, -1, 1, 0), PLK_RANGE);
    EXPECT_EQ(OpenPortOnHandles(-1, null, null, 0), PLK_BAD_PORT);
    // The failed opens must not leave the port number half taken.
    EXPECT_EQ(RxQue(kPort), PLK_NOT_OPEN);
    EXPECT_NE(fcntl(null, F_GETFL), -1) << "a refused handle stays open";
    close(null);
    close(regular);
}

using PeekTest = PortTest;

TEST_F(PeekTest, ShowsWaitingCharactersWithoutTakingThem) {
    PtyPair pty;
    ASSERT_EQ(OpenPort(kPort, pty.slaveName().c_str(), 115200), 0);
    char seen[16] = {};
    EXPECT_EQ(PeekBlock(kPort, seen, sizeof seen), 0);
    pty.sendToPort({'a', 'b', 'c'});
    ASSERT_TRUE(pty.waitForSlaveInput(3));
    EXPECT_EQ(PeekBlock(kPort, seen, 2), 2);
    EXPECT_EQ(std::string(seen, 2), "ab");
    EXPECT_EQ(RxQue(kPort), 3);
    EXPECT_EQ(GetChar(kPort), 'a');
    pty.sendToPort({'d'});
    ASSERT_TRUE(pty.waitForSlaveInput(1));
    // The b and c left from the first three characters must come before the new d, so a peek has
    // to join both in order.
    EXPECT_EQ(PeekBlock(kPort, seen, sizeof seen), 3) << "buffered and newly arrived alike";
    EXPECT_EQ(std::string(seen, 3), "bcd");
    char taken[3] = {};
    EXPECT_EQ(GetBlock(kPort, taken, 3), 3);
    EXPECT_EQ(std::string(taken, 3), "bcd");
    EXPECT_EQ(PeekBlock(kPort, seen, sizeof seen), 0);
    EXPECT_EQ(PeekBlock(kPort, nullptr, 1), PLK_RANGE);
    // Ports joined by ConnectPorts have no peek, so even a valid buffer gets PLK_RANGE, the same
    // answer as the null buffer above.
    ASSERT_EQ(ConnectPorts(kPort + 1, kPort + 2, 0), 0);
    EXPECT_EQ(PeekBlock(kPort + 1, seen, sizeof seen), PLK_RANGE) << "the cable shows nothing";
}

}  // namespace
