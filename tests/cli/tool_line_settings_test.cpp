// SPDX-License-Identifier: MIT
// The line settings serialxfer sets on a pty: rates outside the old list,
// hardware flow control and stop bits while it runs, the device's own
// settings afterwards, and a framing the device cannot make.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/pty_link.h"

namespace {

std::string sttyOf(const std::string& device) {
    return clitest::run({"stty", "-F", device, "-a"}, 5).out;
}

class HighRates : public ::testing::TestWithParam<const char*> {};

TEST_P(HighRates, TheDeviceTakesTheRateAndTheTextArrives) {
    REQUIRE_PEER("socat");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    clitest::writeFile(dir / "t.txt", "rate check\n");
    clitest::RunResult r = clitest::runTool(
        {"text-send", "--device", link.toolEnd(), "--baud", GetParam(), "--quiet", dir / "t.txt"},
        20);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(link.readPeer(5, "\n"), "rate check\n");
}

INSTANTIATE_TEST_SUITE_P(Rates, HighRates,
                         ::testing::Values("1000000", "3000000", "4000000", "250000", "31250"));

TEST(LineSettings, FlowControlAndStopBitsHoldWhileRunningAndTheOldSettingsReturn) {
    REQUIRE_PEER("socat");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    ASSERT_EQ(clitest::run({"stty", "-F", link.toolEnd(), "9600", "-crtscts", "-cstopb"}, 5).status,
              0);
    std::string before = sttyOf(link.toolEnd());
    clitest::Child tool({clitest::toolPath(), "text-capture", "--device", link.toolEnd(),
                         "--rtscts", "--stop-bits", "2", "--first-wait", "2", "--quiet",
                         dir / "c.txt"});
    std::string during;
    for (int i = 0; i < 100 && during.find(" crtscts") == std::string::npos; ++i) {
        clitest::run({"sleep", "0.02"}, 5);
        during = sttyOf(link.toolEnd());
    }
    EXPECT_NE(during.find(" crtscts"), std::string::npos) << during;
    EXPECT_NE(during.find(" cstopb"), std::string::npos) << during;
    EXPECT_NE(during.find("speed 115200 baud"), std::string::npos) << during;
    ASSERT_TRUE(tool.wait(15));
    EXPECT_EQ(tool.status(), 6) << tool.err();
    EXPECT_EQ(sttyOf(link.toolEnd()), before);
}

TEST(LineSettings, AFramingTheDeviceCannotMakeIsReported) {
    REQUIRE_PEER("socat");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    // A pseudo-terminal keeps only 8 data bits without parity.
    clitest::RunResult r = clitest::runTool(
        {"dial", "--device", link.toolEnd(), "--data-bits", "7", "--parity", "even", "AT!", "OK"},
        10);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("cannot set 7E1 on " + link.toolEnd() + ": the device does not take it"),
              std::string::npos)
        << r.err;
}

}  // namespace

namespace {

// A dial leaves the modem connected for the transfer that a second command
// makes (HUPCL cleared, so closing the line does not drop DTR), unless
// --hangup asks for the line to be hung up at the end.
TEST(LineSettings, DialKeepsTheLineUpAfterItUnlessAskedToHangUp) {
    REQUIRE_PEER("socat");
    struct Case {
        bool hangup;
        const char* flag;  // as stty shows HUPCL afterwards
    };
    for (const Case& c : {Case{false, " -hupcl"}, Case{true, " hupcl"}}) {
        clitest::TempDir dir;
        clitest::PtyLink link(dir.path());
        ASSERT_TRUE(link.ok());
        ASSERT_EQ(clitest::run({"stty", "-F", link.toolEnd(), "hupcl"}, 5).status, 0);
        std::vector<std::string> args = {
            clitest::toolPath(), "dial", "--device", link.toolEnd(), "-q", "ATD123!", "CONNECT"};
        if (c.hangup) args.push_back("--hangup");
        clitest::Child dial(args);
        EXPECT_NE(link.readPeer(5, "\r").find("ATD123"), std::string::npos);
        link.writePeer("CONNECT 9600\r\n");
        ASSERT_TRUE(dial.wait(20));
        EXPECT_EQ(dial.status(), 0) << dial.err();
        EXPECT_NE(sttyOf(link.toolEnd()).find(c.flag), std::string::npos)
            << "hangup " << c.hangup << ": " << sttyOf(link.toolEnd());
    }
}

}  // namespace
