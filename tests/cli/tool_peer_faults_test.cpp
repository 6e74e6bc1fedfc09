// Faults a new user met against lrzsz: our end failing on its own (a full
// disk) must stop the peer at once, and a ZMODEM receiver must be named as
// such at once instead of after the whole startup time-out.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/cli/child_process.h"
#include "tests/cli/pty_link.h"

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<clitest::Child> startPeer(const clitest::PtyLink& link,
                                          std::vector<std::string> argv,
                                          const std::string& workDir) {
    argv[0] = clitest::peerCommand(argv[0]);
    clitest::ChildOptions options;
    options.stdinPath = link.peerEnd();
    options.stdoutPath = link.peerEnd();
    options.workDir = workDir;
    return std::make_unique<clitest::Child>(argv, options);
}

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

TEST(PeerFaults, SendingToAZmodemReceiverSaysSoAtOnce) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("rz");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    clitest::writeFile(dir / "f.txt", "for a ymodem receiver\n");
    auto rz = startPeer(link, {"rz"}, dir.path());
    Clock::time_point started = Clock::now();
    clitest::RunResult r =
        clitest::runTool({"send", "--device", link.toolEnd(), "--quiet", dir / "f.txt"}, 60);
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("the other end is waiting for a ZMODEM transfer"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("rb, or rz --ymodem"), std::string::npos) << r.err;
    EXPECT_LT(seconds, 10.0) << "not after the 60 s startup time-out";
    EXPECT_TRUE(rz->wait(15)) << "rz was told to stop";
}

}  // namespace
