// SPDX-License-Identifier: MIT
// Transfers that end early: the peer cancels with CAN, or the user presses
// Ctrl-C. The tool must say so, exit with the documented status, tell the
// peer, and leave a partial file marked as such.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/child_process.h"
#include "tests/support/pty_link.h"

namespace {

// Runs the tool as a child process and cuts its transfers short from outside, then judges the
// result by exit status, error text and what is left on disk or on the line. The signal cases send
// over the tool's own loopback. The others use a pty link on which the test itself plays the peer,
// byte by byte. Where a test interrupts, it first waits for proof that the transfer has got far
// enough.
constexpr char kCan = 0x18;

struct StopSignalCase {
    const char* name;
    int signalNumber;
    // 128 plus the signal number, as shells report it: SIGINT is 2 and gives 130, SIGTERM 15 gives
    // 143, SIGHUP 1 gives 129.
    int exitStatus;
};

// Ctrl-C, a kill, and the terminal program or session that started the tool
// going away all stop a transfer the same way.
class StopSignal : public ::testing::TestWithParam<StopSignalCase> {};

TEST_P(StopSignal, DuringATransferCancelsAndKeepsAPartFile) {
    clitest::TempDir dir;
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    // Size and second argument must match the comparison at the end, which generates the expected
    // bytes anew.
    clitest::writeFile(dir / "long.bin", clitest::sampleBytes(60000, 9));
    // 9600 baud: about 60 s for the whole file, so Ctrl-C lands mid-file.
    clitest::Child tool({clitest::toolPath(), "send", "--loopback", "--baud", "9600", "--dir",
                         dir / "out", "--quiet", dir / "long.bin"});
    // A false result means the tool still runs after 4 s. At roughly 1000 bytes a second about
    // 4000 of the 60000 bytes have gone by then, enough for a part file that is neither empty nor
    // whole.
    ASSERT_FALSE(tool.wait(4)) << tool.err();
    tool.signal(GetParam().signalNumber);
    ASSERT_TRUE(tool.wait(10));
    EXPECT_EQ(tool.status(), GetParam().exitStatus);
    EXPECT_NE(tool.err().find("interrupted"), std::string::npos) << tool.err();
    EXPECT_FALSE(clitest::fileExists(dir / "out/long.bin"));
    std::string part = clitest::readFile(dir / "out/long.bin.part");
    // Without this check an empty part file would pass the prefix comparison below.
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), 60000u);
    EXPECT_TRUE(clitest::sampleBytes(60000, 9).compare(0, part.size(), part) == 0);
    EXPECT_NE(tool.err().find("long.bin.part"), std::string::npos) << tool.err();
}

INSTANTIATE_TEST_SUITE_P(Cancel, StopSignal,
                         ::testing::Values(StopSignalCase{"CtrlC", SIGINT, 130},
                                           StopSignalCase{"Terminate", SIGTERM, 143},
                                           StopSignalCase{"HangUp", SIGHUP, 129}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Cancel, CtrlCWhileWaitingForASenderTellsThePeer) {
    REQUIRE_PEER("socat");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    clitest::Child tool({clitest::toolPath(), "receive", "--device", link.toolEnd(), "--dir",
                         dir.path(), "--quiet"});
    // The 'C' proves the receiver is up and waiting; a signal sent before that could strike during
    // startup.
    std::string asked = link.readPeer(5, "C");
    ASSERT_NE(asked.find('C'), std::string::npos) << "the receiver asks with 'C'";
    tool.signal(SIGINT);
    ASSERT_TRUE(tool.wait(10));
    EXPECT_EQ(tool.status(), 130);
    // Count first, then character: swapped, the arguments would give 24 bytes of value 2.
    std::string after = link.readPeer(1, std::string(2, kCan));
    EXPECT_NE(after.find(std::string(2, kCan)), std::string::npos) << "CAN CAN reaches the peer";
}

TEST(Cancel, ThePeerCancellingASendIsReportedInWords) {
    REQUIRE_PEER("socat");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    clitest::writeFile(dir / "data.bin", clitest::sampleBytes(4000, 4));
    clitest::Child tool(
        {clitest::toolPath(), "send", "--device", link.toolEnd(), "--quiet", dir / "data.bin"});
    // The test acts as the receiver here, and its 'C' asks the sender to begin.
    link.writePeer("C");
    std::string packet0 = link.readPeer(5, "data.bin");
    ASSERT_NE(packet0.find("data.bin"), std::string::npos) << "packet 0 names the file";
    link.readPeer(0.3);  // the rest of packet 0
    // The CANs come where the sender expects its answer to packet 0.
    link.writePeer(std::string(2, kCan));
    ASSERT_TRUE(tool.wait(20)) << tool.err();
    EXPECT_EQ(tool.status(), 1);
    EXPECT_NE(tool.err().find("Cancelled by other end (-309)"), std::string::npos) << tool.err();
    EXPECT_EQ(tool.err().find("sent 1 file"), std::string::npos) << tool.err();
}

TEST(Cancel, ThePeerCancellingAReceiveIsReportedInWords) {
    REQUIRE_PEER("socat");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    clitest::Child tool({clitest::toolPath(), "receive", "--device", link.toolEnd(), "--dir",
                         dir.path(), "--quiet"});
    ASSERT_NE(link.readPeer(5, "C").find('C'), std::string::npos);
    // Here the cancel arrives before any packet has been sent.
    link.writePeer(std::string(2, kCan));
    ASSERT_TRUE(tool.wait(20)) << tool.err();
    EXPECT_EQ(tool.status(), 1);
    EXPECT_NE(tool.err().find("Cancelled by other end (-309)"), std::string::npos) << tool.err();
}

TEST(Cancel, AReceiverWithoutASenderGivesUpAfterTheStartupTimeout) {
    REQUIRE_PEER("socat");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    // The 20 s limit is far above the 1 s timeout, so the tool has time to give up by itself.
    clitest::RunResult r = clitest::runTool({"receive", "--device", link.toolEnd(), "--dir",
                                             dir.path(), "--quiet", "--startup-timeout", "1"},
                                            20);
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.err.find("no sender started within 1 s"), std::string::npos) << r.err;
}

}  // namespace
