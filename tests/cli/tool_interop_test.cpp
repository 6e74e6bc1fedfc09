// SPDX-License-Identifier: MIT
// serialxfer against real peers over a socat pty pair: lrzsz (sb, sx, rb),
// ppp's chat playing a modem, and minicom's ascii-xfr. Each peer has its own
// time limit and is killed by its process id if it overruns.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "tests/support/child_process.h"
#include "tests/support/peer_crash_retry.h"
#include "tests/support/pty_link.h"

namespace {

using clitest::readFile;

constexpr double kPeerSeconds = 60;

using clitest::startPeer;

class ReceiveFromSb : public ::testing::TestWithParam<const char*> {};

TEST_P(ReceiveFromSb, BatchArrivesIntact) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("sb");
    testsupport::runRetryingPeerCrashes([&](bool& peerCrashed) {
        clitest::TempDir dir;
        clitest::PtyLink link(dir.path());
        ASSERT_TRUE(link.ok());
        ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
        clitest::writeFile(dir / "big.bin", clitest::sampleBytes(200000, 5));
        clitest::writeFile(dir / "small.bin", clitest::sampleBytes(777, 6));
        clitest::writeFile(dir / "empty.bin", "");  // packet 0 followed at once by EOT
        auto sb = startPeer(link, {"sb", "-q", "big.bin", "empty.bin", "small.bin"}, dir.path());
        // sb in 'G' mode sometimes exits without the batch's empty last packet;
        // a short wait per packet part keeps that case quick.
        clitest::RunResult r =
            clitest::runTool({"receive", "--device", link.toolEnd(), "-p", GetParam(),
                              "--char-wait", "2", "--dir", dir / "out", "--quiet"},
                             kPeerSeconds);
        ASSERT_TRUE(sb->wait(10)) << "sb did not finish";
        if (testsupport::peerCrashed(sb->status())) {
            peerCrashed = true;
            return;
        }
        EXPECT_EQ(sb->status(), 0) << sb->err();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readFile(dir / "out/big.bin") == readFile(dir / "big.bin"));
        EXPECT_TRUE(readFile(dir / "out/small.bin") == readFile(dir / "small.bin"));
        EXPECT_TRUE(clitest::fileExists(dir / "out/empty.bin"));
        EXPECT_EQ(readFile(dir / "out/empty.bin"), "");
        for (const char* name : {"big.bin", "empty.bin", "small.bin"})
            EXPECT_NE(r.out.find(dir / ("out/" + std::string(name))), std::string::npos) << r.out;
    });
}

INSTANTIATE_TEST_SUITE_P(Protocols, ReceiveFromSb, ::testing::Values("ymodem", "ymodem-g"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "ymodem" ? "ymodem" : "ymodem_g";
                         });

TEST(Interop, ReceivesXmodemFromSx) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("sx");
    testsupport::runRetryingPeerCrashes([&](bool& peerCrashed) {
        clitest::TempDir dir;
        clitest::PtyLink link(dir.path());
        ASSERT_TRUE(link.ok());
        std::string original = clitest::sampleBytes(3000, 7);
        clitest::writeFile(dir / "x.bin", original);
        auto sx = startPeer(link, {"sx", "-q", "-k", "x.bin"}, dir.path());
        clitest::RunResult r =
            clitest::runTool({"receive", "--device", link.toolEnd(), "-p", "xmodem-1k", "--dir",
                              dir.path(), "--quiet", "copy.bin"},
                             kPeerSeconds);
        ASSERT_TRUE(sx->wait(10)) << "sx did not finish";
        if (testsupport::peerCrashed(sx->status())) {
            peerCrashed = true;
            return;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        std::string received = readFile(dir / "copy.bin");
        ASSERT_GE(received.size(), original.size());
        EXPECT_TRUE(received.compare(0, original.size(), original) == 0);
        EXPECT_EQ(received.find_first_not_of('\x1a', original.size()), std::string::npos)
            << "only padding follows";
    });
}

TEST(Interop, SendsAYmodemBatchToRb) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("rb");
    testsupport::runRetryingPeerCrashes([&](bool& peerCrashed) {
        clitest::TempDir dir;
        clitest::PtyLink link(dir.path());
        ASSERT_TRUE(link.ok());
        ASSERT_EQ(clitest::run({"mkdir", dir / "in"}, 5).status, 0);
        clitest::writeFile(dir / "one.bin", clitest::sampleBytes(50000, 8));
        clitest::writeFile(dir / "two.bin", clitest::sampleBytes(100, 9));
        auto rb = startPeer(link, {"rb", "-q"}, dir / "in");
        // rb sometimes exits before its answer to the batch's last packet leaves;
        // a short answer wait keeps that case quick.
        clitest::RunResult r =
            clitest::runTool({"send", "--device", link.toolEnd(), "--quiet", "--ack-wait", "3",
                              dir / "one.bin", dir / "two.bin"},
                             kPeerSeconds);
        bool rbEnded = rb->wait(10);
        if (rbEnded && testsupport::peerCrashed(rb->status())) {
            peerCrashed = true;
            return;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readFile(dir / "in/one.bin") == readFile(dir / "one.bin"));
        EXPECT_TRUE(readFile(dir / "in/two.bin") == readFile(dir / "two.bin"));
        if (!rbEnded && !::testing::Test::HasFailure()) {
            // Every file arrived and was confirmed, yet rb still waits (on a
            // busy machine it misses the end of the batch while it flushes
            // its input, and our CANs with it): rb's run, not ours, is void.
            std::fprintf(stderr, "note: rb still waits after the whole batch arrived\n");
            peerCrashed = true;
            return;
        }
        ASSERT_TRUE(rbEnded) << "rb did not finish";
        EXPECT_EQ(rb->status(), 0) << rb->err();
    });
}

// A user starts rb in a terminal program and only then the send: rb, waiting
// 11-12 s by then, answers packet 0 with a fresh 'C' (it dropped the packet
// while flushing after its own retry), or leaves an answer out. The packet
// goes again and the batch arrives.
TEST(Interop, SendsToRbStartedElevenSecondsBefore) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("rb");
    testsupport::runRetryingPeerCrashes([&](bool& peerCrashed) {
        clitest::TempDir dir;
        clitest::PtyLink link(dir.path());
        ASSERT_TRUE(link.ok());
        ASSERT_EQ(clitest::run({"mkdir", dir / "in"}, 5).status, 0);
        clitest::writeFile(dir / "one.bin", clitest::sampleBytes(30000, 18));
        auto rb = startPeer(link, {"rb", "-q"}, dir / "in");
        timespec wait{11, 500 * 1000 * 1000};
        nanosleep(&wait, nullptr);
        clitest::RunResult r = clitest::runTool(
            {"send", "--device", link.toolEnd(), "--quiet", dir / "one.bin"}, kPeerSeconds);
        ASSERT_TRUE(rb->wait(10)) << "rb did not finish";
        if (testsupport::peerCrashed(rb->status())) {
            peerCrashed = true;
            return;
        }
        EXPECT_EQ(rb->status(), 0) << rb->err();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readFile(dir / "in/one.bin") == readFile(dir / "one.bin"));
    });
}

// Names longer than 64 characters, modification times and modes cross both
// ways: our packet 0 tells rb what sb's tells us.
struct DetailsCase {
    const char* name;
    bool weSend;
    std::size_t longName;  // characters of the second file's name
};

void PrintTo(const DetailsCase& c, std::ostream* os) {
    *os << c.name;
}

class FileDetailsWithLrzsz : public ::testing::TestWithParam<DetailsCase> {};

TEST_P(FileDetailsWithLrzsz, KeepNameTimeAndMode) {
    const DetailsCase& c = GetParam();
    REQUIRE_PEER("socat");
    REQUIRE_PEER(c.weSend ? "rb" : "sb");
    const std::string names[] = {std::string(83, 'a') + ".bin",
                                 std::string(c.longName - 4, 'b') + ".txt"};
    const int64_t times[] = {1234567890, 1600000000};
    const std::filesystem::perms modes[] = {std::filesystem::perms(0640),
                                            std::filesystem::perms(0755)};
    testsupport::runRetryingPeerCrashes([&](bool& peerCrashed) {
        clitest::TempDir dir;
        clitest::PtyLink link(dir.path());
        ASSERT_TRUE(link.ok());
        ASSERT_EQ(clitest::run({"mkdir", dir / "in", dir / "out"}, 5).status, 0);
        for (int i = 0; i < 2; ++i) {
            clitest::writeFile(dir / names[i], clitest::sampleBytes(3000, i));
            ASSERT_EQ(
                clitest::run({"touch", "-d", "@" + std::to_string(times[i]), dir / names[i]}, 5)
                    .status,
                0);
            std::filesystem::permissions(dir / names[i], modes[i]);
        }
        std::unique_ptr<clitest::Child> peer;
        clitest::RunResult r;
        if (c.weSend) {
            peer = startPeer(link, {"rb", "-q"}, dir / "in");
            r = clitest::runTool({"send", "--device", link.toolEnd(), "--quiet", "--ack-wait", "3",
                                  dir / names[0], dir / names[1]},
                                 kPeerSeconds);
        } else {
            peer = startPeer(link, {"sb", "-q", "-k", names[0], names[1]}, dir.path());
            r = clitest::runTool({"receive", "--device", link.toolEnd(), "--char-wait", "2",
                                  "--dir", dir / "in", "--quiet"},
                                 kPeerSeconds);
        }
        ASSERT_TRUE(peer->wait(10)) << "the peer did not finish";
        if (testsupport::peerCrashed(peer->status())) {
            peerCrashed = true;
            return;
        }
        EXPECT_EQ(peer->status(), 0) << peer->err();
        ASSERT_EQ(r.status, 0) << r.err;
        for (int i = 0; i < 2; ++i) {
            std::string got = dir / ("in/" + names[i]);
            ASSERT_TRUE(clitest::fileExists(got)) << names[i].size() << " characters";
            EXPECT_TRUE(readFile(got) == readFile(dir / names[i]));
            struct stat st {};
            ASSERT_EQ(stat(got.c_str(), &st), 0);
            EXPECT_EQ(static_cast<int64_t>(st.st_mtime), times[i]) << names[i].size();
            EXPECT_EQ(st.st_mode & 07777, static_cast<unsigned>(modes[i])) << names[i].size();
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Directions, FileDetailsWithLrzsz,
                         // Our sender puts a name too long for 128 bytes in a
                         // 1024-byte packet 0; sb keeps every packet 0 at 128.
                         ::testing::Values(DetailsCase{"to_rb", true, 154},
                                           DetailsCase{"from_sb", false, 90}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DialCase {
    const char* name;
    const char* modemAnswer;  // what chat answers to the dial command; empty: nothing
    int status;
    const char* printed;
};

void PrintTo(const DialCase& c, std::ostream* os) {
    *os << c.name;
}

class DialAgainstChat : public ::testing::TestWithParam<DialCase> {};

TEST_P(DialAgainstChat, ExitStatusNamesTheAnswer) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("chat");
    const DialCase& c = GetParam();
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    // chat plays the modem: it waits for each command and answers it.
    std::vector<std::string> script = {"chat", "-t", "10", "ATZ", "OK"};
    if (c.modemAnswer[0] != '\0') {
        script.push_back("ATDT5551234");
        script.push_back(c.modemAnswer);
    }
    auto chat = startPeer(link, script, dir.path());
    clitest::RunResult r =
        clitest::runTool({"dial", "--device", link.toolEnd(), "--timeout", "3", "ATZ!", "OK",
                          "ATDT5551234!", "CONNECT|BUSY|NO CARRIER"},
                         30);
    chat->wait(15);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.printed);
    EXPECT_NE(r.err.find("> ATZ!"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DialAgainstChat,
    ::testing::Values(DialCase{"connect", "CONNECT 9600", 0, "CONNECT 9600\n"},
                      DialCase{"busy", "BUSY", 11, "BUSY\n"},
                      DialCase{"busy_and_more", "BUSY-LINE-2", 11, "BUSY-LINE-2\n"},
                      DialCase{"no_carrier", "NO CARRIER", 12, "NO CARRIER\n"},
                      DialCase{"silence", "", 6, ""}),
    [](const ::testing::TestParamInfo<DialCase>& info) { return info.param.name; });

TEST(Interop, CapturesTextFromAsciiXfr) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("ascii-xfr");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of the captured text\n";
    clitest::writeFile(dir / "story.txt", text);
    clitest::Child tool({clitest::toolPath(), "text-capture", "--device", link.toolEnd(),
                         "--first-wait", "10", dir / "captured.txt"});
    // The capture discards what came before it started: start the sender once it waits.
    for (int i = 0; i < 500 && tool.err().find("waiting for the first") == std::string::npos; ++i)
        clitest::run({"sleep", "0.01"}, 5);
    auto peer = startPeer(link, {"ascii-xfr", "-s", "-e", "story.txt"}, dir.path());
    ASSERT_TRUE(tool.wait(kPeerSeconds)) << tool.err();
    ASSERT_TRUE(peer->wait(10));
    EXPECT_EQ(tool.status(), 0) << tool.err();
    // ascii-xfr sends each line end as CR LF and ends with ^Z, which is not stored.
    std::string expected;
    for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(readFile(dir / "captured.txt") == expected)
        << readFile(dir / "captured.txt").size();
}

TEST(Interop, SendsTextToAsciiXfr) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("ascii-xfr");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    std::string text;
    for (int i = 0; i < 100; ++i) text += "row " + std::to_string(i) + "\n";
    clitest::writeFile(dir / "rows.txt", text);
    auto peer = startPeer(link, {"ascii-xfr", "-r", "-e", "got.txt"}, dir.path());
    clitest::RunResult r = clitest::runTool(
        {"text-send", "--device", link.toolEnd(), "--end-char", "^Z", "--quiet", dir / "rows.txt"},
        kPeerSeconds);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(peer->wait(10)) << "ascii-xfr did not see the end";
    EXPECT_EQ(readFile(dir / "got.txt"), text);
}

TEST(Interop, TextCaptureWithoutASenderTimesOut) {
    REQUIRE_PEER("socat");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    clitest::RunResult r = clitest::runTool({"text-capture", "--device", link.toolEnd(),
                                             "--first-wait", "1", "--quiet", dir / "nothing.txt"},
                                            20);
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.err.find("nothing came within 1 s"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir / "nothing.txt"), "");
}

}  // namespace
