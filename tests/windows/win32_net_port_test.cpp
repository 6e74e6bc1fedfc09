// SPDX-License-Identifier: MIT
// The network backend on Winsock, against a TCP server inside the test on
// 127.0.0.1: every byte value both ways, raw and over telnet with RFC 2217,
// the codes of failed opens, and a server that closes the connection.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <string>
#include <thread>

#include "serial_port/plk64.h"

namespace {

// Drives the port calls from one side and plain socket calls from the other, then compares the
// bytes that come out with those put in. A raw connection can be taken after OpenPort returns,
// because the listen queue completes it. A telnet open waits for an answer, so answerOpening comes
// before OpenPort, and join before the test thread uses the connection itself. The fixture closes
// the port before its server goes away; the test of failed opens needs no fixture and keeps a
// server only long enough to learn a port number.
constexpr int32_t kPort = 30;

const std::string IAC = "\xFF", WILL = "\xFB", DO = "\xFD", SB = "\xFA", SE = "\xF0";
// The explicit length keeps the zero byte; built from the literal alone, the string would be
// empty.
const std::string BINARY("\x00", 1), SGA = "\x03", COMPORT = "\x2C";
const std::string kAgree = IAC + DO + BINARY + IAC + WILL + BINARY + IAC + DO + SGA + IAC + WILL +
                           SGA + IAC + DO + COMPORT;
// Bytes of the client's opening that the server reads before it answers. If this were too small,
// the rest of the opening would turn up in the next receive.
constexpr std::size_t kOpeningSize = 15;

// A listening socket on 127.0.0.1 and the one connection it takes, with
// blocking calls: the server side runs on a thread while OpenPort waits.
class LoopbackServer {
  public:
    LoopbackServer() {
        WSADATA data{};
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        // Port 0 in the address lets the system pick a free port, and getsockname then writes the
        // chosen one back into address. If a step fails, the listener is left at INVALID_SOCKET,
        // which is what ok() reports.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            closesocket(listener_);
            listener_ = INVALID_SOCKET;
            return;
        }
        port_ = ntohs(address.sin_port);
        DWORD limitMs = 5000;
        setsockopt(listener_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limitMs),
                   sizeof limitMs);
    }
    ~LoopbackServer() {
        // The helper thread uses connection_, so it has to end before the sockets are closed;
        // destroying a thread that is still joinable would also end the process. WSACleanup comes
        // last, and only after a startup that succeeded.
        if (helper_.joinable()) helper_.join();
        hangUp();
        if (listener_ != INVALID_SOCKET) closesocket(listener_);
        if (started_) WSACleanup();
    }
    bool ok() const { return listener_ != INVALID_SOCKET; }
    std::string url(const char* scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }
    uint16_t port() const { return port_; }

    bool accept() {
        // A connection already taken is kept, so a second call neither waits nor replaces it.
        if (connection_ != INVALID_SOCKET) return true;
        connection_ = ::accept(listener_, nullptr, nullptr);
        if (connection_ == INVALID_SOCKET) return false;
        // Makes a recv that gets nothing fail after 5 seconds, so a missing byte shows up as a
        // short result and not as a test that hangs.
        DWORD limitMs = 5000;
        setsockopt(connection_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limitMs),
                   sizeof limitMs);
        return true;
    }
    // On a thread: accept, read the client's telnet opening, answer it.
    void answerOpening(const std::string& answer) {
        // The answer is captured by value, because the thread can outlive the caller's string.
        helper_ = std::thread([this, answer] {
            if (!accept()) return;
            receive(kOpeningSize);
            send(answer);
        });
    }
    void join() {
        if (helper_.joinable()) helper_.join();
    }
    void send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // send may take only part of the bytes, so the loop goes on from done. An error ends
            // it silently, and the test notices at the reading side.
            int n =
                ::send(connection_, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // Returns fewer bytes than asked for when the connection closes, fails or times out. It never
    // reads beyond count, so what follows stays in the socket for the next call: for 5000 bytes
    // the first recv asks for 4096 at most.
    std::string receive(std::size_t count) {
        std::string out;
        char chunk[4096];
        while (out.size() < count) {
            int want = static_cast<int>(std::min(sizeof chunk, count - out.size()));
            int n = recv(connection_, chunk, want, 0);
            if (n <= 0) break;
            out.append(chunk, static_cast<std::size_t>(n));
        }
        return out;
    }
    void hangUp() {
        if (connection_ != INVALID_SOCKET) closesocket(connection_);
        // Marks the connection as gone, so that the destructor's own hangUp does nothing after a
        // test has already called it.
        connection_ = INVALID_SOCKET;
    }

  private:
    bool started_ = false;
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET connection_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    std::thread helper_;
};

// Gives 256 + 3000 + 3 = 3259 bytes. The run of 0xFF is where telnet doubling costs the most, and
// the closing "end" shows that nothing shifted behind it.
std::string everyByteAndFfRun() {
    std::string out;
    for (int b = 0; b < 256; ++b) out += static_cast<char>(b);
    return out + std::string(3000, '\xFF') + "end";
}

// The form data has on the telnet wire. For everyByteAndFfRun, 3001 bytes are 0xFF, so 3259 bytes
// become 6260.
std::string doubledIac(const std::string& data) {
    std::string out;
    for (char c : data) out += c == '\xFF' ? std::string(2, c) : std::string(1, c);
    return out;
}

// Polls GetChar until count bytes have come, an error other than PLK_NO_DATA is returned, or 5
// seconds have passed. The caller sees a failure only as a short string.
std::string readPort(int32_t port, std::size_t count) {
    std::string out;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (out.size() < count && std::chrono::steady_clock::now() < giveUp) {
        int32_t c = GetChar(port);
        if (c >= 0) {
            out += static_cast<char>(c);
        } else if (c != PLK_NO_DATA) {
            break;
        } else {
            std::this_thread::yield();
        }
    }
    return out;
}

class Win32NetPort : public ::testing::Test {
  protected:
    // Runs even when an ASSERT has left the test early, so port 30 is free for the next test.
    void TearDown() override { ClosePort(kPort); }
    LoopbackServer server_;
};

TEST_F(Win32NetPort, RawCarriesEveryByteBothWays) {
    ASSERT_TRUE(server_.ok());
    ASSERT_EQ(OpenPort(kPort, server_.url("socket").c_str(), 115200), 0);
    ASSERT_TRUE(server_.accept());
    const std::string data = everyByteAndFfRun();
    ASSERT_EQ(PutBlock(kPort, data.data(), static_cast<int32_t>(data.size())),
              static_cast<int32_t>(data.size()));
    TxQue(kPort);  // a call after the write, as an application makes
    EXPECT_TRUE(server_.receive(data.size()) == data);
    server_.send(data);
    EXPECT_TRUE(readPort(kPort, data.size()) == data);
}

TEST_F(Win32NetPort, Rfc2217AsksForTheRateAndEscapesBothWays) {
    ASSERT_TRUE(server_.ok());
    server_.answerOpening(kAgree);
    ASSERT_EQ(OpenPort(kPort, server_.url("rfc2217").c_str(), 9600), 0);
    server_.join();
    const std::string head = IAC + SB + COMPORT;
    // Command 1 followed by the rate with its high byte first: 9600 is 0x2580, hence 00 00 25 80.
    // The length 5 keeps the zero bytes in the string.
    std::string rate = head + std::string("\x01\x00\x00\x25\x80", 5) + IAC + SE;
    EXPECT_EQ(server_.receive(rate.size()), rate);
    // Takes these requests off the stream, so that the next receive starts at the first data byte.
    server_.receive(4 * 7);  // data size, parity, stop size, flow control: 7 bytes each
    const std::string data = everyByteAndFfRun();
    ASSERT_EQ(PutBlock(kPort, data.data(), static_cast<int32_t>(data.size())),
              static_cast<int32_t>(data.size()));
    TxQue(kPort);  // a call after the write, as an application makes
    EXPECT_TRUE(server_.receive(doubledIac(data).size()) == doubledIac(data));
    server_.send(doubledIac(data));
    EXPECT_TRUE(readPort(kPort, data.size()) == data);
    EXPECT_EQ(SetRTS(kPort, 0), 0);  // no answer comes, none is awaited
}

TEST_F(Win32NetPort, ServerClosingIsAnIoErrorAfterTheData) {
    ASSERT_TRUE(server_.ok());
    ASSERT_EQ(OpenPort(kPort, server_.url("socket").c_str(), 115200), 0);
    ASSERT_TRUE(server_.accept());
    server_.send("bye");
    server_.hangUp();
    // Asking for one byte more than was sent makes readPort go on until the close is reported.
    EXPECT_EQ(readPort(kPort, 4), "bye");
    EXPECT_EQ(GetChar(kPort), PLK_IO_ERROR);
    EXPECT_EQ(PutChar(kPort, 'x'), PLK_IO_ERROR);
}

TEST(Win32NetOpen, FailedOpensAnswerTheirCodes) {
    uint16_t unused = 0;
    {
        LoopbackServer gone;
        ASSERT_TRUE(gone.ok());
        // The server is destroyed at the end of this block, which leaves a port number where
        // nothing listens.
        unused = gone.port();
    }
    std::string nothing = "socket://127.0.0.1:" + std::to_string(unused);
    EXPECT_EQ(OpenPort(kPort, nothing.c_str(), 9600), PLK_REFUSED);
    EXPECT_EQ(OpenPort(kPort, "socket://127.0.0.1:0", 9600), PLK_BAD_NET_PORT);
    EXPECT_EQ(OpenPort(kPort, "rfc2217://[::1:7", 9600), PLK_BAD_ADDRESS);
    EXPECT_EQ(OpenPort(kPort, "socket://no-such-host.invalid:7", 9600), PLK_UNKNOWN_HOST);
    // After the failed opens the port must still count as closed.
    EXPECT_EQ(RxQue(kPort), PLK_NOT_OPEN);
}

}  // namespace
