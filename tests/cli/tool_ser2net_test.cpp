// SPDX-License-Identifier: MIT
// serialxfer with --device naming a serial server: every command through
// ser2net, raw (socket://) and telnet (rfc2217://), with the usual peers on
// the far side of the server's pty pair; and the exit status and text when
// the address is bad or nothing listens.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/peer_crash_retry.h"
#include "tests/support/pty_link.h"
#include "tests/support/ser2net_server.h"

namespace {

using clitest::readFile;
using testsupport::Ser2netServer;

// Runs the command-line tool as a child process against a ser2net server on loopback TCP, with a
// second program on the far end of a pty pair acting as the remote device. Data goes from the tool
// over TCP to ser2net, through the pair to the peer's standard streams, and back the same way. The
// transfer tests compare the files left on both sides, while the others check exit status and
// printed text. Each served test must have the pair and the server ready before it starts a peer
// or the tool. The bad address tests at the end need no server and look only at how opening fails.
constexpr double kToolSeconds = 60;

class ToolThroughSer2net : public ::testing::TestWithParam<const char*> {
  protected:
    // A missing ser2net skips the test on a developer's machine but fails it under CI, so the
    // coverage cannot vanish there unnoticed. Either outcome here keeps GoogleTest from running
    // the test body.
    void SetUp() override {
        REQUIRE_PEER("socat");
        if (Ser2netServer::findSer2net().empty()) {
            if (clitest::runningUnderCi()) FAIL() << "missing test peer: ser2net";
            GTEST_SKIP() << "missing test peer: ser2net";
        }
    }

    // The line for one run: a pty pair with ser2net in front of the tool's end.
    struct ServedLine {
        explicit ServedLine(const clitest::TempDir& dir)
            : link(dir.path()), server(dir.path(), link.toolEnd()) {}
        // Members are built in declaration order and destroyed in reverse. The link must stay
        // first: the server's constructor asks it for the tool's end, and the server must be gone
        // before the pair is.
        clitest::PtyLink link;
        Ser2netServer server;
    };

    // Any parameter other than "socket" selects the telnet URL.
    std::string urlOf(const ServedLine& line) const {
        return std::string(GetParam()) == "socket" ? line.server.rawUrl() : line.server.telnetUrl();
    }

    // A peer whose stdin and stdout are the far end of the pair.
    static std::unique_ptr<clitest::Child> startPeer(const ServedLine& line,
                                                     std::vector<std::string> argv,
                                                     const std::string& workDir) {
        argv[0] = clitest::peerCommand(argv[0]);
        clitest::ChildOptions options;
        // Reading and writing both use the far end, so the peer sees the pair as its serial line.
        // Its stderr is not put on the line, which leaves err() free for failure messages.
        options.stdinPath = line.link.peerEnd();
        options.stdoutPath = line.link.peerEnd();
        options.workDir = workDir;
        return std::make_unique<clitest::Child>(argv, options);
    }
};

// These are several statements, and a failed ASSERT returns from the enclosing function. Use it
// only where the return type is void, and not as the body of an unbraced if.
#define ASSERT_LINE_READY(line)    \
    ASSERT_TRUE((line).link.ok()); \
    ASSERT_TRUE((line).server.ready()) << (line).server.log()

// The block protocols and ZMODEM through the server, each with its lrzsz
// partner: the tool's own options, and the peer that receives or sends.
struct BatchProtocol {
    const char* name;
    std::vector<std::string> sendOptions;
    std::vector<std::string> receiveOptions;
    std::vector<std::string> receiver;  // run in the receiving directory
    std::vector<std::string> sender;    // sends big.bin and ff.bin
};

// The file names given to sb and sz must match the files the receiving test writes into the peer's
// working directory.
const BatchProtocol kBatchProtocols[] = {
    {"ymodem", {"--ack-wait", "3"}, {}, {"rb", "-q"}, {"sb", "-q", "-k", "big.bin", "ff.bin"}},
    {"zmodem", {"-p", "zmodem"}, {"-p", "zmodem"}, {"rz", "-q"}, {"sz", "-q", "big.bin", "ff.bin"}},
};

TEST_P(ToolThroughSer2net, SendsABatchToLrzsz) {
    for (const BatchProtocol& p : kBatchProtocols) {
        SCOPED_TRACE(p.name);
        REQUIRE_PEER(p.receiver[0]);
        // The directory, pair and server are created inside the lambda, so a repeated attempt
        // meets no partial files or old connection. A failed ASSERT in here leaves only the
        // lambda, not the whole test.
        testsupport::runRetryingPeerCrashes([&](bool& peerCrashed) {
            clitest::TempDir dir;
            ServedLine line(dir);
            ASSERT_LINE_READY(line);
            ASSERT_EQ(clitest::run({"mkdir", dir / "in"}, 5).status, 0);
            clitest::writeFile(dir / "one.bin", clitest::sampleBytes(60000, 8));
            // 0xFF is the telnet command byte (IAC) and has to be doubled inside telnet data. A
            // solid run of 3000 shows at once if either side drops or adds one, and over the raw
            // socket it must pass unchanged.
            clitest::writeFile(dir / "ff.bin", std::string(3000, '\xFF'));
            // The peer receives in its own subdirectory because the files keep their names and
            // would otherwise land on the originals.
            auto peer = startPeer(line, p.receiver, dir / "in");
            std::vector<std::string> args = {"send", "--device", urlOf(line), "--quiet"};
            args.insert(args.end(), p.sendOptions.begin(), p.sendOptions.end());
            args.insert(args.end(), {dir / "one.bin", dir / "ff.bin"});
            clitest::RunResult r = clitest::runTool(args, kToolSeconds);
            ASSERT_TRUE(peer->wait(10))
                << p.receiver[0] << " did not finish; the tool ended with " << r.status << ":\n"
                << r.err;
            // The crash check comes before any look at the tool's status, since a peer that died
            // can make the tool fail as well.
            if (testsupport::peerCrashed(peer->status())) {
                peerCrashed = true;
                return;
            }
            EXPECT_EQ(peer->status(), 0) << peer->err();
            ASSERT_EQ(r.status, 0) << r.err;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing 60000 binary bytes.
            EXPECT_TRUE(readFile(dir / "in/one.bin") == readFile(dir / "one.bin"));
            EXPECT_TRUE(readFile(dir / "in/ff.bin") == readFile(dir / "ff.bin"));
        });
    }
}

TEST_P(ToolThroughSer2net, ReceivesABatchFromLrzsz) {
    for (const BatchProtocol& p : kBatchProtocols) {
        SCOPED_TRACE(p.name);
        REQUIRE_PEER(p.sender[0]);
        testsupport::runRetryingPeerCrashes([&](bool& peerCrashed) {
            clitest::TempDir dir;
            ServedLine line(dir);
            ASSERT_LINE_READY(line);
            ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
            clitest::writeFile(dir / "big.bin", clitest::sampleBytes(100000, 5));
            clitest::writeFile(dir / "ff.bin", std::string(2500, '\xFF'));
            auto peer = startPeer(line, p.sender, dir.path());
            std::vector<std::string> args = {"receive", "--device",  urlOf(line),
                                             "--dir",   dir / "out", "--quiet"};
            args.insert(args.end(), p.receiveOptions.begin(), p.receiveOptions.end());
            clitest::RunResult r = clitest::runTool(args, kToolSeconds);
            ASSERT_TRUE(peer->wait(10))
                << p.sender[0] << " did not finish; the tool ended with " << r.status << ":\n"
                << r.err;
            if (testsupport::peerCrashed(peer->status())) {
                peerCrashed = true;
                return;
            }
            EXPECT_EQ(peer->status(), 0) << peer->err();
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(readFile(dir / "out/big.bin") == readFile(dir / "big.bin"));
            EXPECT_TRUE(readFile(dir / "out/ff.bin") == readFile(dir / "ff.bin"));
        });
    }
}

TEST_P(ToolThroughSer2net, SendsTextToAsciiXfr) {
    REQUIRE_PEER("ascii-xfr");
    clitest::TempDir dir;
    ServedLine line(dir);
    ASSERT_LINE_READY(line);
    std::string text;
    for (int i = 0; i < 100; ++i) text += "row " + std::to_string(i) + "\n";
    clitest::writeFile(dir / "rows.txt", text);
    auto peer = startPeer(line, {"ascii-xfr", "-r", "-e", "got.txt"}, dir.path());
    clitest::RunResult r = clitest::runTool(
        {"text-send", "--device", urlOf(line), "--end-char", "^Z", "--quiet", dir / "rows.txt"},
        kToolSeconds);
    // The tool's status is checked first: if the send failed, the end character may not have gone
    // out, and waiting for the peer would only hide the cause.
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(peer->wait(10)) << "ascii-xfr did not see the end";
    EXPECT_EQ(readFile(dir / "got.txt"), text);
}

TEST_P(ToolThroughSer2net, CapturesTextFromAsciiXfr) {
    REQUIRE_PEER("ascii-xfr");
    clitest::TempDir dir;
    ServedLine line(dir);
    ASSERT_LINE_READY(line);
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of the captured text\n";
    clitest::writeFile(dir / "story.txt", text);
    // The capture runs as a Child rather than through runTool because the sender must be started
    // while it is still running.
    clitest::Child tool({clitest::toolPath(), "text-capture", "--device", urlOf(line),
                         "--first-wait", "10", dir / "captured.txt"});
    // The capture discards what came before it started: start the sender once it waits.
    for (int i = 0; i < 500 && tool.err().find("waiting for the first") == std::string::npos; ++i)
        clitest::run({"sleep", "0.01"}, 5);
    // The polling above is bounded: after 500 sleeps of 10 ms, about 5 s or more, the sender
    // starts even if the message was not seen.
    auto peer = startPeer(line, {"ascii-xfr", "-s", "-e", "story.txt"}, dir.path());
    ASSERT_TRUE(tool.wait(kToolSeconds)) << tool.err();
    ASSERT_TRUE(peer->wait(10));
    EXPECT_EQ(tool.status(), 0) << tool.err();
    std::string expected;
    for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(readFile(dir / "captured.txt") == expected)
        << readFile(dir / "captured.txt").size();
}

// ppp's chat plays the modem behind the server.
TEST_P(ToolThroughSer2net, DialsAModemBehindTheServer) {
    REQUIRE_PEER("chat");
    clitest::TempDir dir;
    ServedLine line(dir);
    ASSERT_LINE_READY(line);
    // chat's arguments alternate between text to expect and text to send, so it waits for ATZ,
    // answers OK, waits for ATDT5551234 and answers CONNECT 9600. The tool's list below is the
    // mirror image, sending first and then expecting.
    auto chat = startPeer(line, {"chat", "-t", "10", "ATZ", "OK", "ATDT5551234", "CONNECT 9600"},
                          dir.path());
    clitest::RunResult r =
        clitest::runTool({"dial", "--device", urlOf(line), "--timeout", "5", "ATZ!", "OK",
                          "ATDT5551234!", "CONNECT|BUSY|NO CARRIER"},
                         30);
    ASSERT_TRUE(chat->wait(15));
    EXPECT_EQ(chat->status(), 0);
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole answer line, speed included, as the modem sent it.
    EXPECT_EQ(r.out, "CONNECT 9600\n");
}

// A busy server: another client holds the raw accepter, so ser2net refuses
// a second client there and the telnet accepter (same device) alike, with a
// line of text before it closes. That text is the reason, never data.
TEST_P(ToolThroughSer2net, ABusyServersRefusalIsTheReasonNotData) {
    clitest::TempDir dir;
    ServedLine line(dir);
    ASSERT_LINE_READY(line);
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(line.server.rawPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // connect() can succeed once the kernel has finished the handshake, before ser2net has
    // accepted the client, which is why a pause follows.
    ASSERT_EQ(connect(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    usleep(200000);  // ser2net takes the device for the first client

    // The wording depends on what is taken: on the raw accepter the port itself has a client,
    // while the telnet port is free but shares the busy device.
    const std::string refusal = std::string(GetParam()) == "socket"
                                    ? "Port already in use"
                                    : "Port's device already in use";
    clitest::RunResult r = clitest::runTool(
        {"text-capture", "--device", urlOf(line), "--first-wait", "2", dir / "cap.txt"}, 20);
    // The holder stays connected for the tool's whole run, or the server could become free and
    // accept it.
    close(holder);
    EXPECT_EQ(r.status, 3) << r.err;
    // The expected text has the opening quote but no closing one, so anything the server adds
    // after this wording is still accepted.
    EXPECT_NE(r.err.find("cannot open " + urlOf(line) + ": the server refused: \"" + refusal),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(clitest::fileExists(dir / "cap.txt")) << readFile(dir / "cap.txt");
}

// These strings are also compared in urlOf and in the refusal test, so a renamed or added scheme
// has to be handled there too.
INSTANTIATE_TEST_SUITE_P(Schemes, ToolThroughSer2net, ::testing::Values("socket", "rfc2217"));

struct BadAddress {
    const char* device;  // "@free": a port nothing listens on
    const char* printed;
};

class ToolBadAddress : public ::testing::TestWithParam<BadAddress> {};

TEST_P(ToolBadAddress, ExitsWithDeviceStatusAndTheReason) {
    std::string device = GetParam().device;
    std::size_t at = device.find("@free");
    if (at != std::string::npos) device.replace(at, 5, std::to_string(testsupport::freeTcpPort()));
    clitest::TempDir dir;
    clitest::RunResult r =
        clitest::runTool({"receive", "--device", device, "--dir", dir.path(), "--quiet"}, 20);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot open " + device + ": " + GetParam().printed), std::string::npos)
        << r.err;
}

// The cases fail at different stages: two connections refused, over IPv4 and IPv6, a port above
// the 65535 limit, a name under the reserved .invalid domain that cannot resolve, and a scheme the
// tool does not accept.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ToolBadAddress,
    ::testing::Values(BadAddress{"socket://127.0.0.1:@free", "Connection refused (-113)"},
                      BadAddress{"rfc2217://[::1]:@free", "Connection refused (-113)"},
                      BadAddress{"rfc2217://127.0.0.1:99999", "Bad TCP port (-111)"},
                      BadAddress{"socket://no-such-host.invalid:7", "Unknown host (-112)"},
                      BadAddress{"ssh://127.0.0.1:22", "Bad network address (-110)"}));

}  // namespace
