// SPDX-License-Identifier: MIT
// Faults a new user met against lrzsz: our end failing on its own (a full
// disk) must stop the peer at once, and a ZMODEM receiver must be named as
// such at once instead of after the whole startup time-out.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/child_process.h"
#include "tests/support/pty_link.h"

namespace {

using Clock = std::chrono::steady_clock;

using clitest::startPeer;

TEST(PeerFaults, ADiskWriteErrorOfOursStopsTheSenderAtOnce) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("sb");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    clitest::writeFile(dir / "big.bin", clitest::sampleBytes(300000, 3));
    auto sb = startPeer(link, {"sb", "-q", "big.bin"}, dir.path());
    // A file size limit of 20 KiB plays the full disk: writes past it fail.
    clitest::RunResult r = clitest::run(
        {"bash", "-c",
         "ulimit -f 20; trap '' XFSZ; exec \"$0\" receive --device \"$1\" --dir \"$2\" --quiet",
         clitest::toolPath(), link.toolEnd(), dir / "out"},
        60);
    Clock::time_point failedAt = Clock::now();
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("Disk write error (-317)"), std::string::npos) << r.err;
    // Without a cancel sb retries each packet for minutes.
    ASSERT_TRUE(sb->wait(15)) << "sb was not told to stop";
    EXPECT_NE(sb->status(), 0);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - failedAt).count(), 15.0);
}

struct ZmodemCase {
    const char* name;
    const char* command;  // ours: send or receive
    const char* peer;     // lrzsz's ZMODEM end
    const char* says;
    const char* advice;
};

void PrintTo(const ZmodemCase& c, std::ostream* os) {
    *os << c.name;
}

class ZmodemPeer : public ::testing::TestWithParam<ZmodemCase> {};

TEST_P(ZmodemPeer, IsNamedAtOnceWithHowToStartItInAnotherMode) {
    const ZmodemCase& c = GetParam();
    REQUIRE_PEER("socat");
    REQUIRE_PEER(c.peer);
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    clitest::writeFile(dir / "f.txt", "for a ymodem end\n");
    std::vector<std::string> peerArgs = {c.peer};
    if (std::string(c.peer) == "sz") peerArgs.push_back("f.txt");
    auto peer = startPeer(link, peerArgs, dir.path());
    // Told to use YMODEM (-p auto would go on with ZMODEM).
    std::vector<std::string> args = {c.command,  "-p",           "ymodem",
                                     "--device", link.toolEnd(), "--quiet"};
    if (std::string(c.command) == "send") {
        args.push_back(dir / "f.txt");
    } else {
        args.insert(args.end(), {"--dir", dir / "out"});
        ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    }
    Clock::time_point started = Clock::now();
    clitest::RunResult r = clitest::runTool(args, 60);
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.advice), std::string::npos) << r.err;
    EXPECT_LT(seconds, 10.0) << "not after the 60 s startup time-out";
    EXPECT_TRUE(peer->wait(15)) << c.peer << " was told to stop";
}

INSTANTIATE_TEST_SUITE_P(
    Directions, ZmodemPeer,
    ::testing::Values(
        ZmodemCase{
            "send_to_rz", "send", "rz", "the other end is waiting for a ZMODEM transfer",
            "send again with -p zmodem, or start the receiver in YMODEM mode (rb, or rz --ymodem)"},
        ZmodemCase{"receive_from_sz", "receive", "sz", "the other end is sending with ZMODEM",
                   "receive again with -p zmodem, or start the sender in YMODEM mode (sb, or sz "
                   "--ymodem)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
