// SPDX-License-Identifier: MIT
// What PutChar and PutBlock are given reaches the far end of the line with no
// further call on the port, on every kind of line: the application may have
// nothing more to ask of the port after its last write.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "serial_port/plk64.h"
#include "tests/serial_port/port_fixture.h"
#include "tests/support/fake_server.h"
#include "tests/support/pty_pair.h"

namespace {

using testsupport::FakeServer;
using testsupport::PtyPair;

constexpr int32_t kPort = 9;
// Generous: the point is that the characters arrive at all, also on a
// loaded machine; a held write never comes within any bound.
constexpr int kArrivalMs = 2000;

// The other end of the port's line, played by the test.
class FarEnd {
  public:
    virtual ~FarEnd() = default;
    // Opens kPort on the line: 0 or the PLK64 code.
    virtual int32_t open() = 0;
    // Reads until text has come (anything before it aside: a telnet server
    // also gets the negotiation) or limitMs passed; true when it came.
    bool receives(const std::string& text, int limitMs) {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (seen_.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            seen_ += readSome(static_cast<int>(left.count()));
        }
        seen_.erase(0, seen_.find(text) + text.size());
        return true;
    }

  protected:
    // What arrives within about ms (may be nothing).
    virtual std::string readSome(int ms) = 0;

    // What arrives on fd within ms.
    static std::string readDescriptor(int fd, int ms) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, ms) <= 0) return "";
        char chunk[256];
        ssize_t n = read(fd, chunk, sizeof chunk);
        return n > 0 ? std::string(chunk, static_cast<std::size_t>(n)) : "";
    }

  private:
    std::string seen_;
};

class PtyEnd : public FarEnd {
  public:
    int32_t open() override { return OpenPort(kPort, pty_.slaveName().c_str(), 115200); }

  protected:
    std::string readSome(int ms) override {
        return readDescriptor(pty_.master(), ms < 50 ? ms : 50);
    }

  private:
    PtyPair pty_;
};

// A socketpair, or two pipes, handed to OpenPortOnHandles.
class DescriptorEnd : public FarEnd {
  public:
    explicit DescriptorEnd(bool socketPair) {
        if (socketPair) {
            int pair[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0) {
                portRead_ = portWrite_ = pair[0];
                farRead_ = farWrite_ = pair[1];
            }
        } else {
            int in[2], out[2];
            if (pipe(in) == 0 && pipe(out) == 0) {
                portRead_ = in[0];
                farWrite_ = in[1];
                farRead_ = out[0];
                portWrite_ = out[1];
            }
        }
    }
    ~DescriptorEnd() override {
        ClosePort(kPort);
        for (int fd : {portRead_, farRead_}) {
            if (fd >= 0) close(fd);
        }
        for (int fd : {portWrite_, farWrite_}) {
            if (fd >= 0 && fd != portRead_ && fd != farRead_) close(fd);
        }
    }
    int32_t open() override { return OpenPortOnHandles(kPort, portRead_, portWrite_, 0); }

  protected:
    std::string readSome(int ms) override { return readDescriptor(farRead_, ms < 50 ? ms : 50); }

  private:
    int portRead_ = -1, portWrite_ = -1, farRead_ = -1, farWrite_ = -1;
};

// A TCP server in the test: raw (socket://) or telnet (rfc2217://).
class NetEnd : public FarEnd {
  public:
    explicit NetEnd(bool telnet) : telnet_(telnet) {}
    int32_t open() override {
        if (!server_.ok()) return PLK_IO_ERROR;
        if (!telnet_) {
            int32_t opened = OpenPort(kPort, server_.url("socket").c_str(), 115200);
            return opened == 0 && !server_.accept() ? PLK_IO_ERROR : opened;
        }
        const std::string iac = "\xFF", will = "\xFB", doo = "\xFD";
        const std::string binary("\x00", 1), sga = "\x03", comPort = "\x2C";
        server_.answerOpening(iac + doo + binary + iac + will + binary + iac + doo + sga + iac +
                              will + sga + iac + doo + comPort);
        int32_t opened = OpenPort(kPort, server_.url("rfc2217").c_str(), 115200);
        server_.finishAnswer();
        return opened;
    }

  protected:
    std::string readSome(int ms) override { return server_.receiveFor(ms < 50 ? ms : 50); }

  private:
    bool telnet_;
    FakeServer server_;
};

struct LineCase {
    const char* name;
    std::function<std::unique_ptr<FarEnd>()> make;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteDeliveryTest : public testsupport::PortTest,
                          public ::testing::WithParamInterface<LineCase> {};

TEST_P(WriteDeliveryTest, WrittenCharactersArriveWithoutAnotherCall) {
    std::unique_ptr<FarEnd> far = GetParam().make();
    ASSERT_EQ(far->open(), 0);
    ASSERT_EQ(PutChar(kPort, 'A'), 'A');
    EXPECT_TRUE(far->receives("A", kArrivalMs)) << "PutChar's character was held";
    ASSERT_EQ(PutBlock(kPort, "block", 5), 5);
    EXPECT_TRUE(far->receives("block", kArrivalMs)) << "PutBlock's characters were held";
    // Turning gathering on and off again lets what it held go at once.
    ASSERT_EQ(SetWriteGathering(kPort, 1), 0);
    ASSERT_EQ(PutBlock(kPort, "held", 4), 4);
    ASSERT_EQ(SetWriteGathering(kPort, 0), 0);
    EXPECT_TRUE(far->receives("held", kArrivalMs)) << "turning gathering off kept them";
}

INSTANTIATE_TEST_SUITE_P(
    EveryLine, WriteDeliveryTest,
    ::testing::Values(
        LineCase{"Pty", [] { return std::unique_ptr<FarEnd>(new PtyEnd); }},
        LineCase{"SocketPair", [] { return std::unique_ptr<FarEnd>(new DescriptorEnd(true)); }},
        LineCase{"Pipes", [] { return std::unique_ptr<FarEnd>(new DescriptorEnd(false)); }},
        LineCase{"Socket", [] { return std::unique_ptr<FarEnd>(new NetEnd(false)); }},
        LineCase{"Rfc2217", [] { return std::unique_ptr<FarEnd>(new NetEnd(true)); }}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// A write that cannot reach the line answers its own error at once; the read
// after it has no earlier loss to report.
TEST(WriteDeliveryErrors, AWriteOnALineWhoseReaderIsGoneAnswersTheError) {
    void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
    int input[2], output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    close(output[0]);
    ASSERT_EQ(OpenPortOnHandles(kPort, input[0], output[1], 0), 0);
    EXPECT_EQ(PutChar(kPort, 'x'), PLK_IO_ERROR);
    EXPECT_EQ(PutBlock(kPort, "xyz", 3), PLK_IO_ERROR);
    EXPECT_EQ(GetChar(kPort), PLK_NO_DATA);
    EXPECT_EQ(ClosePort(kPort), 0);
    for (int fd : {input[0], input[1], output[1]}) close(fd);
    signal(SIGPIPE, previous);
}

}  // namespace
