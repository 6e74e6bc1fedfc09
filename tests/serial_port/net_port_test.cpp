// SPDX-License-Identifier: MIT
// The network backend against a TCP server inside the test: raw and telnet
// data with every byte value, the telnet opening and the com-port commands as
// they reach the server, commands no server acknowledges, failed opens with
// their codes and nothing left open, and a connection that ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "serial_port/plk64.h"
#include "tests/serial_port/port_fixture.h"
#include "tests/support/fake_server.h"
#include "tests/support/pty_pair.h"

namespace {

using testsupport::FakeServer;
using testsupport::openDescriptorCount;
using testsupport::PortTest;

constexpr int32_t kPort = 60;

const std::string IAC = "\xFF", WILL = "\xFB", WONT = "\xFC", DO = "\xFD", DONT = "\xFE",
                  SB = "\xFA", SE = "\xF0";
const std::string BINARY("\x00", 1), SGA = "\x03", COMPORT = "\x2C";
const std::string kOpening = IAC + WILL + BINARY + IAC + WILL + SGA + IAC + WILL + COMPORT + IAC +
                             DO + BINARY + IAC + DO + SGA;
const std::string kAgree = IAC + DO + BINARY + IAC + WILL + BINARY + IAC + DO + SGA + IAC + WILL +
                           SGA + IAC + DO + COMPORT;

std::string comPortCommand(const std::string& body) {
    return IAC + SB + COMPORT + body + IAC + SE;
}

// Every byte value, then a run of 0xFF longer than any block.
std::string everyByteAndFfRun() {
    std::string out;
    for (int b = 0; b < 256; ++b) out += static_cast<char>(b);
    return out + std::string(3000, '\xFF') + "end";
}

std::string doubledIac(const std::string& data) {
    std::string out;
    for (char c : data) out += c == '\xFF' ? std::string(2, c) : std::string(1, c);
    return out;
}

// Reads count characters from the port as they arrive (up to 5 s).
std::string readPort(int32_t port, std::size_t count) {
    std::string out;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (out.size() < count && std::chrono::steady_clock::now() < giveUp) {
        int32_t waiting = RxQue(port);
        if (waiting <= 0) {
            std::this_thread::yield();
            continue;
        }
        std::string chunk(static_cast<std::size_t>(waiting), '\0');
        int32_t got = GetBlock(port, chunk.data(), waiting);
        EXPECT_EQ(got, waiting) << "RxQue promised more than GetBlock gave";
        if (got > 0) out.append(chunk, 0, static_cast<std::size_t>(got));
    }
    return out;
}

// Writes text and lets it go: written characters are held until the next
// call on the port, here TxQue.
int32_t putText(int32_t port, const std::string& text) {
    int32_t result = PutBlock(port, text.data(), static_cast<int32_t>(text.size()));
    TxQue(port);
    return result;
}

class NetPort : public PortTest {
  protected:
    // Opens kPort on the server's telnet side, the server giving answer to
    // the client's opening.
    int32_t openTelnet(const std::string& answer, int32_t baud = 115200) {
        server_.answerOpening(answer);
        int32_t result = OpenPort(kPort, server_.url("rfc2217").c_str(), baud);
        server_.finishAnswer();
        return result;
    }
    FakeServer server_;
};

TEST_F(NetPort, RawPassesEveryByteUnchangedBothWays) {
    ASSERT_TRUE(server_.ok());
    ASSERT_EQ(OpenPort(kPort, server_.url("socket").c_str(), 115200), 0);
    ASSERT_TRUE(server_.accept());
    const std::string data = everyByteAndFfRun();
    ASSERT_EQ(putText(kPort, data), static_cast<int32_t>(data.size()));
    EXPECT_TRUE(server_.receive(data.size()) == data);
    server_.send(data);
    EXPECT_TRUE(readPort(kPort, data.size()) == data);
    EXPECT_EQ(CTS(kPort), 1);
    EXPECT_EQ(SetRTS(kPort, 0), 0);
    EXPECT_EQ(RxFlush(kPort), 0);
    EXPECT_EQ(TxFlush(kPort), 0);
    EXPECT_EQ(SetBreak(kPort, 1), PLK_NOT_SUPPORTED) << "no control channel for a break";
    EXPECT_EQ(server_.receiveFor(50), "") << "a raw line carries no commands";
}

// While gathering, a packet's parts written one after another leave together at the next
// call that is not a write (CTS is none: a sender looks at it between the
// parts), or at once when a packet's worth is held.
TEST_F(NetPort, WritesAreHeldUntilTheNextCallOrAFullBuffer) {
    ASSERT_TRUE(server_.ok());
    ASSERT_EQ(OpenPort(kPort, server_.url("socket").c_str(), 115200), 0);
    ASSERT_EQ(SetWriteGathering(kPort, 1), 0);
    ASSERT_TRUE(server_.accept());
    const std::string header("\x02\x01\xFE", 3), block(1024, 'b');
    ASSERT_EQ(PutBlock(kPort, header.data(), 3), 3);
    EXPECT_EQ(CTS(kPort), 1);
    ASSERT_EQ(PutBlock(kPort, block.data(), 1024), 1024);
    ASSERT_EQ(PutChar(kPort, 'c'), 'c');
    EXPECT_EQ(server_.receiveFor(100), "") << "a part went out on its own";
    TxQue(kPort);  // lets them go
    EXPECT_EQ(server_.receive(1028), header + block + "c");

    ASSERT_EQ(PutBlock(kPort, header.data(), 3), 3);
    EXPECT_EQ(RxQue(kPort), 0);  // a read lets it go as well
    EXPECT_EQ(server_.receive(3), header);

    const std::string big(5000, 'x');
    ASSERT_EQ(PutBlock(kPort, big.data(), 5000), 5000);
    EXPECT_EQ(server_.receive(5000), big) << "a full buffer waited for another call";
}

TEST_F(NetPort, TelnetOpensThenAsksForTheSettings) {
    ASSERT_TRUE(server_.ok());
    ASSERT_EQ(openTelnet(kAgree, 38400), 0);
    EXPECT_EQ(server_.opening(), kOpening);
    const std::string settings = comPortCommand(std::string("\x01\x00\x00\x96\x00", 5)) +
                                 comPortCommand("\x02\x08") + comPortCommand("\x03\x01") +
                                 comPortCommand("\x04\x01") + comPortCommand("\x05\x01");
    EXPECT_EQ(server_.receive(settings.size()), settings);
}

// Framing and flow control go to the server with the rate as it was; a raw
// line has none to set.
TEST_F(NetPort, LineFormatGoesToTheServerAsComPortSettings) {
    ASSERT_TRUE(server_.ok());
    ASSERT_EQ(openTelnet(kAgree, 38400), 0);
    server_.receiveFor(100);  // the settings of the open
    EXPECT_EQ(SetLineFormat(kPort, 7, PLK_PARITY_EVEN, 2, PLK_FLOW_RTS_CTS), 0);
    const std::string settings = comPortCommand(std::string("\x01\x00\x00\x96\x00", 5)) +
                                 comPortCommand("\x02\x07") + comPortCommand("\x03\x03") +
                                 comPortCommand("\x04\x02") + comPortCommand("\x05\x03");
    EXPECT_EQ(server_.receive(settings.size()), settings);
}

TEST_F(NetPort, RawLineHasNoFramingToSet) {
    ASSERT_TRUE(server_.ok());
    ASSERT_EQ(OpenPort(kPort, server_.url("socket").c_str(), 115200), 0);
    ASSERT_TRUE(server_.accept());
    EXPECT_EQ(SetLineFormat(kPort, 7, PLK_PARITY_EVEN, 1, PLK_FLOW_NONE), PLK_RANGE);
}

TEST_F(NetPort, TelnetEscapesEveryIacBothWays) {
    ASSERT_TRUE(server_.ok());
    ASSERT_EQ(openTelnet(kAgree), 0);
    server_.receiveFor(100);  // the settings
    const std::string data = everyByteAndFfRun();
    ASSERT_EQ(putText(kPort, data), static_cast<int32_t>(data.size()));
    std::string arrived = server_.receive(doubledIac(data).size());
    EXPECT_TRUE(arrived == doubledIac(data))
        << arrived.size() << " bytes of " << doubledIac(data).size();
    // A notification in the middle of the data (after a whole IAC IAC) is
    // no data.
    std::string sent = doubledIac(data);
    server_.send(sent.substr(0, 1001) + comPortCommand(std::string("\x6B\x00", 2)) +
                 sent.substr(1001));
    EXPECT_TRUE(readPort(kPort, data.size()) == data);
    EXPECT_EQ(RxQue(kPort), 0);
}

// A look at what has arrived (a ZMODEM greeting, a server's refusal)
// leaves it for the reads: raw bytes as they came, telnet data decoded.
TEST_F(NetPort, PeekShowsWhatArrivedAndLeavesIt) {
    for (const char* scheme : {"socket", "rfc2217"}) {
        SCOPED_TRACE(scheme);
        FakeServer server;  // one connection each
        ASSERT_TRUE(server.ok());
        bool telnet = std::string(scheme) == "rfc2217";
        if (telnet) {
            server.answerOpening(kAgree);
            ASSERT_EQ(OpenPort(kPort, server.url("rfc2217").c_str(), 115200), 0);
            server.finishAnswer();
            server.receiveFor(100);  // the settings
        } else {
            ASSERT_EQ(OpenPort(kPort, server.url("socket").c_str(), 115200), 0);
            ASSERT_TRUE(server.accept());
        }
        const std::string data = "Port\xFF busy";
        server.send(telnet ? doubledIac(data) : data);
        char seen[64] = {0};
        int32_t n = 0;
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (n < static_cast<int32_t>(data.size()) && std::chrono::steady_clock::now() < giveUp)
            n = PeekBlock(kPort, seen, sizeof seen);
        EXPECT_EQ(std::string(seen, static_cast<std::size_t>(n)), data);
        EXPECT_EQ(PeekBlock(kPort, seen, 4), 4);
        EXPECT_EQ(readPort(kPort, data.size()), data) << "still there for the reads";
        EXPECT_EQ(ClosePort(kPort), 0);
    }
}

// ser2net in front of a pty acknowledges none of these: nothing may wait.
TEST_F(NetPort, ControlAndPurgeCommandsNeverWaitForAnAnswer) {
    ASSERT_TRUE(server_.ok());
    ASSERT_EQ(openTelnet(kAgree), 0);
    server_.receiveFor(100);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(SetRTS(kPort, 1), 0);
    EXPECT_EQ(SetRTS(kPort, 0), 0);
    EXPECT_EQ(RxFlush(kPort), 0);
    EXPECT_EQ(TxFlush(kPort), 0);
    EXPECT_EQ(PutChar(kPort, 'k'), 'k');
    EXPECT_EQ(SetBreak(kPort, 1), 0);  // after the 'k' written before it
    EXPECT_EQ(SetBreak(kPort, 0), 0);
    TxQue(kPort);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    const std::string expected = comPortCommand("\x05\x0B") + comPortCommand("\x05\x0C") +
                                 comPortCommand("\x0C\x01") + comPortCommand("\x0C\x02") + "k" +
                                 comPortCommand("\x05\x05") + comPortCommand("\x05\x06");
    EXPECT_EQ(server_.receive(expected.size()), expected);
}

TEST_F(NetPort, CtsFollowsTheServersModemState) {
    ASSERT_TRUE(server_.ok());
    ASSERT_EQ(openTelnet(kAgree), 0);
    EXPECT_EQ(CTS(kPort), 1) << "on until the server reports";
    for (bool on : {false, true, false}) {
        server_.send(comPortCommand(on ? "\x6B\x11" : "\x6B\x01"));
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (CTS(kPort) != (on ? 1 : 0) && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::yield();
        }
        EXPECT_EQ(CTS(kPort), on ? 1 : 0);
    }
}

// ser2net reports the modem lines right after taking the option; OpenPort
// waits for that report, so a transfer started at once samples the right CTS.
TEST_F(NetPort, FirstModemStateIsInForceWhenOpenReturns) {
    ASSERT_TRUE(server_.ok());
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(openTelnet(kAgree + comPortCommand(std::string("\x6B\x00", 2))), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400))
        << "no need to wait out the limit once the report is in";
    EXPECT_EQ(CTS(kPort), 0);
}

TEST_F(NetPort, RxFlushDropsWhatHasArrived) {
    ASSERT_TRUE(server_.ok());
    ASSERT_EQ(openTelnet(kAgree), 0);
    server_.send("stale");
    ASSERT_EQ(readPort(kPort, 0), "");
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (RxQue(kPort) < 5 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    ASSERT_EQ(RxQue(kPort), 5);
    EXPECT_EQ(RxFlush(kPort), 0);
    EXPECT_EQ(RxQue(kPort), 0);
    server_.send("new");
    EXPECT_EQ(readPort(kPort, 3), "new");
}

TEST_F(NetPort, ConnectionEndedAfterDataIsAnIoErrorOnceTheDataIsRead) {
    ASSERT_TRUE(server_.ok());
    ASSERT_EQ(openTelnet(kAgree), 0);
    server_.send("ab" + IAC + IAC);
    server_.hangUp();
    std::string got;
    int32_t c = PLK_NO_DATA;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < giveUp) {
        c = GetChar(kPort);
        if (c >= 0) got += static_cast<char>(c);
        if (c != PLK_NO_DATA && c < 0) break;
    }
    EXPECT_EQ(got, "ab\xFF");
    EXPECT_EQ(c, PLK_IO_ERROR);
    EXPECT_EQ(GetChar(kPort), PLK_IO_ERROR) << "and stays so";
    uint8_t block[4];
    EXPECT_EQ(GetBlock(kPort, block, 4), PLK_IO_ERROR);
    EXPECT_EQ(PutChar(kPort, 'x'), PLK_IO_ERROR);
    EXPECT_EQ(PutBlock(kPort, block, 4), PLK_IO_ERROR);
    EXPECT_EQ(RxQue(kPort), 0);
    EXPECT_EQ(TxQue(kPort), 0);
    EXPECT_EQ(ClosePort(kPort), 0);
}

// A server that asks for an option again and again and never reads the
// refusals: the port stops at a bounded backlog of answers and reports the
// flood instead of queueing answers for as long as the server keeps asking.
TEST_F(NetPort, ServerThatAsksForeverAndNeverReadsIsDropped) {
    ASSERT_TRUE(server_.ok());
    ASSERT_EQ(openTelnet(kAgree + comPortCommand("\x6B\x10")), 0);
    std::string requests;
    for (int i = 0; i < 4096; ++i) requests += IAC + DO + "\x18";
    // Far more than the socket buffers on both sides hold.
    constexpr std::size_t kFloodLimit = 256u << 20;
    std::atomic<std::size_t> sent{0};
    std::thread flood([&] {
        while (sent < kFloodLimit && server_.sendWithin(requests, 1000)) sent += requests.size();
    });
    int32_t c = PLK_NO_DATA;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (c == PLK_NO_DATA && std::chrono::steady_clock::now() < giveUp) {
        int32_t port = kPort;
        if (WaitPorts(&port, 1, PLK_WAIT_RX, 100) < 0) break;
        c = GetChar(kPort);
    }
    EXPECT_EQ(c, PLK_FLOODED) << sent << " bytes of requests sent";
    EXPECT_EQ(GetChar(kPort), PLK_FLOODED) << "and stays so";
    EXPECT_EQ(PutChar(kPort, 'x'), PLK_IO_ERROR);
    EXPECT_EQ(ClosePort(kPort), 0);
    flood.join();
}

struct NegotiationCase {
    const char* name;
    std::string answer;
    bool hangUp;
    int32_t expected;
};

void PrintTo(const NegotiationCase& c, std::ostream* os) {
    *os << c.name;
}

class TelnetNegotiation : public PortTest, public ::testing::WithParamInterface<NegotiationCase> {};

TEST_P(TelnetNegotiation, FailsWithItsCodeAndLeavesNothingOpen) {
    const NegotiationCase& c = GetParam();
    FakeServer server;
    ASSERT_TRUE(server.ok());
    int before = openDescriptorCount();
    server.answerOpening(c.answer, c.hangUp);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(OpenPort(kPort, server.url("rfc2217").c_str(), 9600), c.expected);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3))
        << "plk64.h promises 2 s at most for the negotiation";
    server.finishAnswer();
    server.hangUp();
    EXPECT_EQ(RxQue(kPort), PLK_NOT_OPEN);
    EXPECT_EQ(openDescriptorCount(), before);
}

INSTANTIATE_TEST_SUITE_P(
    NetPort, TelnetNegotiation,
    ::testing::Values(NegotiationCase{"ServerSaysNothing", "", false, PLK_TIMEOUT},
                      NegotiationCase{"ServerRefusesComPort",
                                      IAC + DO + BINARY + IAC + DONT + COMPORT, false,
                                      PLK_NO_COM_PORT},
                      NegotiationCase{"ServerHangsUp", "", true, PLK_IO_ERROR},
                      // A raw server in front of a device that echoes: our opening comes
                      // back as requests from the "server", which we answer; it never
                      // takes COM-PORT-OPTION.
                      NegotiationCase{"EchoingRawServer", kOpening, false, PLK_TIMEOUT}),
    [](const auto& info) { return std::string(info.param.name); });

struct OpenCase {
    const char* name;
    const char* device;  // "@free" is replaced by a port nothing listens on
    int32_t baud;
    int32_t expected;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class NetOpenCodes : public PortTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(NetOpenCodes, AnswerTheirCodeAndLeaveNothingOpen) {
    const OpenCase& c = GetParam();
    std::string device = c.device;
    if (device.find("@free") != std::string::npos) {
        uint16_t port = 0;
        {
            FakeServer closed;  // listens only for the moment it takes to learn a free port
            port = closed.port();
        }
        device.replace(device.find("@free"), 5, std::to_string(port));
    }
    int before = openDescriptorCount();
    EXPECT_EQ(OpenPort(kPort, device.c_str(), c.baud), c.expected);
    EXPECT_EQ(RxQue(kPort), PLK_NOT_OPEN);
    EXPECT_EQ(openDescriptorCount(), before);
}

INSTANTIATE_TEST_SUITE_P(
    NetPort, NetOpenCodes,
    ::testing::Values(OpenCase{"NothingListensRaw", "socket://127.0.0.1:@free", 9600, PLK_REFUSED},
                      OpenCase{"NothingListensTelnet", "rfc2217://127.0.0.1:@free", 9600,
                               PLK_REFUSED},
                      OpenCase{"NameDoesNotResolve", "socket://no-such-host.invalid:2000", 9600,
                               PLK_UNKNOWN_HOST},
                      OpenCase{"UnknownScheme", "telnet://127.0.0.1:23", 9600, PLK_BAD_ADDRESS},
                      OpenCase{"NoHost", "rfc2217://:2000", 9600, PLK_BAD_ADDRESS},
                      OpenCase{"NoPort", "socket://127.0.0.1", 9600, PLK_BAD_NET_PORT},
                      OpenCase{"PortTooHigh", "socket://127.0.0.1:70000", 9600, PLK_BAD_NET_PORT},
                      OpenCase{"ZeroBaud", "socket://127.0.0.1:@free", 0, PLK_BAUD_RATE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetPort, BadPortIndexAndOpenPortStayPortCodes) {
    ASSERT_TRUE(server_.ok());
    EXPECT_EQ(OpenPort(-1, server_.url("socket").c_str(), 9600), PLK_BAD_PORT);
    EXPECT_EQ(OpenPort(256, server_.url("socket").c_str(), 9600), PLK_BAD_PORT);
    ASSERT_EQ(OpenPort(kPort, server_.url("socket").c_str(), 9600), 0);
    EXPECT_EQ(OpenPort(kPort, server_.url("socket").c_str(), 9600), PLK_ALREADY_OPEN);
}

TEST(NetPortIpv6, LoopbackLiteralInBrackets) {
    FakeServer server(true);
    if (!server.ok()) GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_EQ(OpenPort(kPort, server.url("socket").c_str(), 9600), 0);
    ASSERT_TRUE(server.accept());
    ASSERT_EQ(putText(kPort, "v6"), 2);
    EXPECT_EQ(server.receive(2), "v6");
    server.send("ok");
    EXPECT_EQ(readPort(kPort, 2), "ok");
    EXPECT_EQ(ClosePort(kPort), 0);
}

// A listener whose queue of unaccepted connections is full drops further
// connection requests: the connect gets no answer and OpenPort must give up
// at the limit plk64.h states (5 s).
TEST(NetPortTimeLimit, UnansweredConnectGivesUpAtTheLimit) {
    FakeServer server(false, 0);
    ASSERT_TRUE(server.ok());
    std::string url = server.url("socket");
    // Ports of our own that nobody accepts fill the queue; the first that
    // does not get in is the one measured.
    int32_t result = 0;
    int32_t port = 70;
    std::chrono::steady_clock::duration took{};
    for (; port < 74 && result == 0; ++port) {
        auto started = std::chrono::steady_clock::now();
        result = OpenPort(port, url.c_str(), 9600);
        took = std::chrono::steady_clock::now() - started;
    }
    EXPECT_EQ(RxQue(port - 1), PLK_NOT_OPEN);
    for (int32_t p = 70; p < 74; ++p) ClosePort(p);
    EXPECT_EQ(result, PLK_TIMEOUT);
    EXPECT_GE(took, std::chrono::milliseconds(4900));
    EXPECT_LT(took, std::chrono::milliseconds(6500));
}

}  // namespace
