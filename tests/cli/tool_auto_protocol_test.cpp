// SPDX-License-Identifier: MIT
// -p auto: one setting for both protocol families. A receiver takes a YMODEM
// or a ZMODEM sender alike, a sender follows the receiver's greeting; lrzsz
// plays the other end over a socat pty pair.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/peer_crash_retry.h"
#include "tests/support/pty_link.h"

namespace {

constexpr double kPeerSeconds = 60;

struct AutoCase {
    const char* name;
    const char* peer;    // lrzsz program, run with -q
    bool weSend;         // the tool sends (the peer receives)
    bool protocolGiven;  // -p auto given; otherwise receive's default
    // "ZMODEM": the tool says it went on with ZMODEM; "YMODEM": it does not;
    // "either": sz falls back to YMODEM when the receiver's 'C' reaches it
    // before its greeting is seen, and both ways are right.
    const char* family;
};

void PrintTo(const AutoCase& c, std::ostream* os) {
    *os << c.name;
}

class AutoProtocol : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoProtocol, TheOtherEndsFamilyIsTakenAndTheFilesArriveIntact) {
    const AutoCase& c = GetParam();
    REQUIRE_PEER("socat");
    REQUIRE_PEER(c.peer);
    testsupport::runRetryingPeerCrashes([&](bool& peerCrashed) {
        clitest::TempDir dir;
        clitest::PtyLink link(dir.path());
        ASSERT_TRUE(link.ok());
        ASSERT_EQ(clitest::run({"mkdir", dir / "in"}, 5).status, 0);
        clitest::writeFile(dir / "one.bin", clitest::sampleBytes(70000, 3));
        clitest::writeFile(dir / "two.txt", "second file\n");

        std::vector<std::string> peerArgs = {c.peer, "-q"};
        if (!c.weSend) peerArgs.insert(peerArgs.end(), {"one.bin", "two.txt"});
        auto peer = clitest::startPeer(link, peerArgs, c.weSend ? dir / "in" : dir.path());

        std::vector<std::string> args = {c.weSend ? "send" : "receive", "--device", link.toolEnd()};
        if (c.protocolGiven) args.insert(args.end(), {"-p", "auto"});
        // rb may exit before its last answer leaves: a short answer wait keeps that quick.
        if (c.weSend) {
            args.insert(args.end(), {"--ack-wait", "3", dir / "one.bin", dir / "two.txt"});
        } else {
            args.insert(args.end(), {"--char-wait", "2", "--dir", dir / "in"});
        }
        clitest::RunResult r = clitest::runTool(args, kPeerSeconds);
        ASSERT_TRUE(peer->wait(15)) << c.peer << " did not finish";
        if (testsupport::peerCrashed(peer->status())) {
            peerCrashed = true;
            return;
        }
        EXPECT_EQ(peer->status(), 0) << peer->err();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(clitest::readFile(dir / "in/one.bin") == clitest::readFile(dir / "one.bin"));
        EXPECT_EQ(clitest::readFile(dir / "in/two.txt"), "second file\n");
        bool saidZmodem = r.err.find("the other end speaks ZMODEM") != std::string::npos;
        if (std::string(c.family) != "either") {
            EXPECT_EQ(saidZmodem, std::string(c.family) == "ZMODEM") << r.err;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Peers, AutoProtocol,
    ::testing::Values(AutoCase{"send_to_rz", "rz", true, true, "ZMODEM"},
                      AutoCase{"send_to_rb", "rb", true, true, "YMODEM"},
                      AutoCase{"receive_from_sz", "sz", false, true, "either"},
                      AutoCase{"receive_from_sb", "sb", false, true, "YMODEM"},
                      AutoCase{"receive_by_default_from_sz", "sz", false, false, "either"}),
    [](const ::testing::TestParamInfo<AutoCase>& info) { return std::string(info.param.name); });

}  // namespace
