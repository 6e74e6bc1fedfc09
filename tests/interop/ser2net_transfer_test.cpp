// SPDX-License-Identifier: MIT
// YMODEM batches through ser2net, the serial server: our end opens the server
// by its URL (socket:// raw, rfc2217:// telnet), the server sits on one end of
// a socat pty pair, lrzsz on the other. Files hold every byte value and long
// runs of 0xFF, the byte telnet escapes. Also: the rate asked over RFC 2217
// reaching the device, and the server going away in the middle.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "block_transfer/bkt64.h"
#include "serial_port/plk64.h"
#include "tests/interop/peer_port_test.h"
#include "tests/support/ser2net_server.h"

namespace interop {
namespace {

using testsupport::Ser2netServer;

constexpr int32_t kPort = 11;

enum class Server { Raw, Telnet };
enum class Direction { WeSend, WeReceive };

// Every byte value in turn, then runs of 0xFF of growing length (up to
// 2000, longer than a 1K block) between single other bytes; cut to size.
std::string byteValuesAndFfRuns(std::size_t size) {
    std::string out;
    for (int round = 0; out.size() < size; ++round) {
        for (int b = 0; b < 256; ++b) out += static_cast<char>(b);
        out += std::string(static_cast<std::size_t>(1 + round * 97 % 2000), '\xFF');
        out += static_cast<char>(round & 0x7F);
    }
    out.resize(size);
    return out;
}

struct BatchFile {
    std::string name;
    std::string content;
};

std::vector<BatchFile> batchFiles() {
    return {{"bytes_and_ff.bin", byteValuesAndFfRuns(150000)},
            {"all_ff.bin", std::string(5000, '\xFF')},
            {"random.bin", randomBytes(40000, 5)},
            {"one_ff.bin", std::string(1, '\xFF')}};
}

struct Ser2netCase {
    const char* name;
    Server server;
    Direction direction;
};

void PrintTo(const Ser2netCase& c, std::ostream* os) {
    *os << c.name;
}

bool havePeers(const char* program, std::string& why) {
    for (const char* needed : {program, "socat"}) {
        if (findProgram(needed).empty()) why = std::string(needed) + " is not installed";
    }
    if (Ser2netServer::findSer2net().empty()) why = "ser2net is not installed";
    return why.empty();
}

#define REQUIRE_PEERS(program)            \
    do {                                  \
        std::string why;                  \
        if (!havePeers(program, why)) {   \
            if (underCi()) FAIL() << why; \
            GTEST_SKIP() << why;          \
        }                                 \
    } while (0)

std::string urlOf(const Ser2netServer& server, Server kind) {
    return kind == Server::Raw ? server.rawUrl() : server.telnetUrl();
}

class Ser2netBatches : public PeerPortTest<Ser2netCase> {
  protected:
    Ser2netBatches() : PeerPortTest(kPort) {}
};

TEST_P(Ser2netBatches, ArriveByteForByte) {
    const Ser2netCase& c = GetParam();
    bool weSend = c.direction == Direction::WeSend;
    const char* program = weSend ? "rb" : "sb";
    REQUIRE_PEERS(program);
    testsupport::runRetryingPeerCrashes([&](bool& peerCrashed) {
        TempDir temp;
        std::string source = temp.sub("source"), target = temp.sub("target");
        std::vector<BatchFile> files = batchFiles();
        std::vector<std::string> argv{findProgram(program), "-q"};
        std::string list;
        for (const BatchFile& f : files) {
            writeFile(source + "/" + f.name, f.content);
            list += (list.empty() ? "" : ",") + f.name;
            if (!weSend) argv.push_back(f.name);
        }
        if (!weSend) argv.insert(argv.begin() + 1, "-k");

        // rb's last ACK would be lost on a pty it flushes as it exits.
        SocatPair pair(temp.path(), weSend ? PeerLine::Socket : PeerLine::Pty);
        ASSERT_TRUE(pair.ready()) << "socat gave no pty pair";
        Ser2netServer server(temp.path(), pair.ourEnd());
        ASSERT_TRUE(server.ready()) << server.log();
        ASSERT_EQ(OpenPort(kPort, urlOf(server, c.server).c_str(), 115200), 0);
        PeerProcess peer(argv, weSend ? target : source, pair, temp.path() + "/peer.log");
        ASSERT_TRUE(peer.started());

        ASSERT_GT(bkSetString(kPort, ':', (weSend ? source : target).c_str()), 1);
        if (weSend) {
            ASSERT_EQ(bkStartTx(kPort, list.c_str(), 1, 1), 1);
        } else {
            ASSERT_EQ(bkStartRx(kPort, nullptr, 'C', 1), 1);
        }
        peerCrashed = !finishRun(peer, temp.path() + "/peer.log");
        if (peerCrashed) return;
        for (const BatchFile& f : files) {
            std::string got = readFile(target + "/" + f.name);
            EXPECT_TRUE(got == f.content)
                << f.name << ": " << got.size() << " bytes of " << f.content.size();
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Interop, Ser2netBatches,
    ::testing::Values(Ser2netCase{"RawWeSend", Server::Raw, Direction::WeSend},
                      Ser2netCase{"RawWeReceive", Server::Raw, Direction::WeReceive},
                      Ser2netCase{"Rfc2217WeSend", Server::Telnet, Direction::WeSend},
                      Ser2netCase{"Rfc2217WeReceive", Server::Telnet, Direction::WeReceive}),
    [](const auto& info) { return std::string(info.param.name); });

// The rate the device has now, as stty reads it back.
std::string deviceSpeed(const std::string& device) {
    std::string command = "stty -F " + device + " speed 2>&1";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return "no stty";
    char line[64] = {};
    std::string text = fgets(line, sizeof line, out) != nullptr ? line : "";
    pclose(out);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

class Ser2netRates : public ::testing::TestWithParam<int32_t> {
  protected:
    void TearDown() override { ClosePort(kPort); }
};

// The rate goes to the server as a command nobody waits for: poll the device
// for it a while.
TEST_P(Ser2netRates, Rfc2217RateReachesTheDevice) {
    REQUIRE_PEERS("stty");
    TempDir temp;
    SocatPair pair(temp.path(), PeerLine::Pty);
    ASSERT_TRUE(pair.ready());
    Ser2netServer server(temp.path(), pair.ourEnd(), 115200);
    ASSERT_TRUE(server.ready()) << server.log();
    std::string wanted = std::to_string(GetParam());
    ASSERT_EQ(OpenPort(kPort, server.telnetUrl().c_str(), GetParam()), 0);
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string speed;
    do {
        RxQue(kPort);  // the port reads the server's answers as it is used
        speed = deviceSpeed(pair.ourEnd());
        if (speed == wanted) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < giveUp);
    EXPECT_EQ(speed, wanted);
    // A raw connection leaves the device's rate as the server has it.
    ASSERT_EQ(ClosePort(kPort), 0);
}

INSTANTIATE_TEST_SUITE_P(Interop, Ser2netRates, ::testing::Values(9600, 57600, 230400));

class Ser2netGoesAway : public PeerPortTest<Ser2netCase> {
  protected:
    Ser2netGoesAway() : PeerPortTest(kPort) {}
};

// ser2net is killed once a tenth of a large file has passed: our end must
// end with a line error, within its time limits, and never report success.
TEST_P(Ser2netGoesAway, MidTransferEndsInLineError) {
    const Ser2netCase& c = GetParam();
    bool weSend = c.direction == Direction::WeSend;
    const char* program = weSend ? "rb" : "sb";
    REQUIRE_PEERS(program);
    TempDir temp;
    std::string source = temp.sub("source"), target = temp.sub("target");
    constexpr std::size_t kSize = 2 * 1024 * 1024;
    writeFile(source + "/big.bin", randomBytes(kSize, 9));
    std::vector<std::string> argv{findProgram(program), "-q"};
    if (!weSend) argv.insert(argv.end(), {"-k", "big.bin"});

    SocatPair pair(temp.path(), weSend ? PeerLine::Socket : PeerLine::Pty);
    ASSERT_TRUE(pair.ready());
    Ser2netServer server(temp.path(), pair.ourEnd());
    ASSERT_TRUE(server.ready()) << server.log();
    ASSERT_EQ(OpenPort(kPort, urlOf(server, c.server).c_str(), 115200), 0);
    PeerProcess peer(argv, weSend ? target : source, pair, temp.path() + "/peer.log");
    ASSERT_TRUE(peer.started());
    ASSERT_GT(bkSetString(kPort, ':', (weSend ? source : target).c_str()), 1);
    if (weSend) {
        ASSERT_EQ(bkStartTx(kPort, "big.bin", 1, 1), 1);
    } else {
        ASSERT_EQ(bkStartRx(kPort, nullptr, 'C', 1), 1);
    }

    auto giveUp = std::chrono::steady_clock::now() + kTransferLimit;
    int32_t result = 1;
    bool killed = false;
    while (result > 0 && std::chrono::steady_clock::now() < giveUp) {
        result = bkDriver(kPort);
        int32_t moved = bkGetParameter(kPort, weSend ? BK_GET_TX_BYTES : BK_GET_RX_BYTES);
        if (!killed && moved > static_cast<int32_t>(kSize / 10)) {
            server.kill();
            killed = true;
        }
        if (RxQue(kPort) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::string texts = lastMessages(kPort);
    ASSERT_TRUE(killed) << "the transfer never got going:\n" << texts;
    EXPECT_LE(result, 0) << "still running when the limit passed:\n" << texts;
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_RESULT), PLK_IO_ERROR) << texts;
    EXPECT_EQ(GetChar(kPort), PLK_IO_ERROR);
    EXPECT_EQ(PutChar(kPort, 'x'), PLK_IO_ERROR);
    peer.waitFor(std::chrono::seconds(1));  // the peer waits in vain: stopped, not judged
}

INSTANTIATE_TEST_SUITE_P(
    Interop, Ser2netGoesAway,
    ::testing::Values(Ser2netCase{"RawWeSend", Server::Raw, Direction::WeSend},
                      Ser2netCase{"RawWeReceive", Server::Raw, Direction::WeReceive},
                      Ser2netCase{"Rfc2217WeSend", Server::Telnet, Direction::WeSend},
                      Ser2netCase{"Rfc2217WeReceive", Server::Telnet, Direction::WeReceive}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace interop
