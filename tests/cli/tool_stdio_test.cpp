// SPDX-License-Identifier: MIT
// serialxfer on its own standard input and output (--device -), as socat's
// EXEC and terminal programs run it: transfers with lrzsz over a socketpair
// and over a pipe pair, every byte it wrote recorded and checked to be
// protocol bytes only; what it does with a terminal's settings; and what it
// says when its standard streams cannot be a line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "tests/cli/protocol_bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_link.h"

namespace {

using clitest::readFile;

constexpr double kRunSeconds = 60;

struct StreamCase {
    const char* name;
    const char* socatOption;  // "" for a socketpair, ",pipes" for two pipes
};

class StdioPair : public ::testing::TestWithParam<StreamCase> {
  protected:
    // socat runs serialxfer (left, its bytes recorded in toolBytes) against
    // peer (right, recorded in peerBytes).
    clitest::RunResult runPair(const std::string& toolArgs, const std::string& peer) {
        std::string option = GetParam().socatOption;
        // socat appends to its recordings: each run starts them afresh.
        clitest::run({"rm", "-f", dir / "tool.rec", dir / "peer.rec"}, 5);
        return clitest::run(
            {"socat", "-r", dir / "tool.rec", "-R", dir / "peer.rec",
             "EXEC:" + clitest::toolPath() + " " + toolArgs + option, "SYSTEM:" + peer + option},
            kRunSeconds);
    }
    std::string toolBytes() const { return readFile(dir / "tool.rec"); }
    clitest::TempDir dir;
};

TEST_P(StdioPair, SendsABatchToRb) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("rb");
    ASSERT_EQ(clitest::run({"mkdir", dir / "in"}, 5).status, 0);
    clitest::writeFile(dir / "one.bin", clitest::sampleBytes(40000, 3));
    clitest::writeFile(dir / "two.txt", "two\n");
    clitest::RunResult r = runPair("send --device - " + dir / "one.bin" + " " + dir / "two.txt",
                                   "cd " + dir / "in" + " && rb -q");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir / "in/one.bin") == readFile(dir / "one.bin"));
    EXPECT_EQ(readFile(dir / "in/two.txt"), "two\n");
    EXPECT_EQ(clitest::senderStreamFault(toolBytes()), "");
    EXPECT_NE(r.err.find("sent 2 files"), std::string::npos) << "results go to stderr: " << r.err;
}

TEST_P(StdioPair, ReceivesABatchFromSb) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("sb");
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    clitest::writeFile(dir / "one.bin", clitest::sampleBytes(40000, 4));
    clitest::writeFile(dir / "two.txt", "two\n");
    clitest::RunResult r = runPair("receive --device - --dir " + dir / "out",
                                   "cd " + dir.path() + " && sb -q one.bin two.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir / "out/one.bin") == readFile(dir / "one.bin"));
    EXPECT_EQ(readFile(dir / "out/two.txt"), "two\n");
    // The saved paths, printed on stdout when that is not the line, must not
    // have gone onto it.
    EXPECT_EQ(clitest::receiverStreamFault(toolBytes()), "");
    EXPECT_NE(r.err.find(dir / "out/two.txt"), std::string::npos) << r.err;
}

TEST_P(StdioPair, ZmodemSendsABatchToRz) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("rz");
    ASSERT_EQ(clitest::run({"mkdir", dir / "in"}, 5).status, 0);
    clitest::writeFile(dir / "one.bin", clitest::sampleBytes(70000, 6));
    clitest::writeFile(dir / "two.txt", "two\n");
    clitest::RunResult r =
        runPair("send -p zmodem --device - " + dir / "one.bin" + " " + dir / "two.txt",
                "cd " + dir / "in" + " && rz -q");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir / "in/one.bin") == readFile(dir / "one.bin"));
    EXPECT_EQ(readFile(dir / "in/two.txt"), "two\n");
    EXPECT_EQ(clitest::zmodemStreamFault(toolBytes()), "");
    EXPECT_NE(r.err.find("sent 2 files"), std::string::npos) << "results go to stderr: " << r.err;
}

TEST_P(StdioPair, ZmodemReceivesABatchFromSz) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("sz");
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    clitest::writeFile(dir / "one.bin", clitest::sampleBytes(70000, 7));
    clitest::writeFile(dir / "two.txt", "two\n");
    clitest::RunResult r = runPair("receive -p zmodem --device - --dir " + dir / "out",
                                   "cd " + dir.path() + " && sz -q one.bin two.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir / "out/one.bin") == readFile(dir / "one.bin"));
    EXPECT_EQ(readFile(dir / "out/two.txt"), "two\n");
    // The saved paths and the library's messages must not have gone onto the line.
    EXPECT_EQ(clitest::zmodemStreamFault(toolBytes()), "");
    EXPECT_NE(r.err.find(dir / "out/two.txt"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("received 2 files"), std::string::npos) << r.err;
}

// The ZMODEM stream check itself, on rz's well-known greeting (a hex ZRINIT).
TEST(ZmodemStreamCheck, FindsWhatIsNotProtocol) {
    // A hex header's start (ZPAD ZPAD ZDLE 'B'), and rz's greeting after it.
    const std::string hex = std::string("**\x18") + 'B';
    const std::string greeting = hex + "0100000023be50\r\x8a\x11";
    // ZDATA at position 0 with a CRC-32 header, as ZMT64 and sz send it.
    const std::string zdata =
        std::string("*\x18") + 'C' + std::string("\x0a\0\0\0\0", 5) + "\xbc\xef\x92\x8c";
    struct {
        const char* name;
        std::string bytes;
        bool fault;
    } const cases[] = {
        {"greeting", greeting, false},
        {"greeting_twice_and_oo", greeting + greeting + "OO", false},
        {"path_after", greeting + "/tmp/out/a.bin\n", true},
        {"text_before", "received 1 file\n" + greeting, true},
        {"bad_crc", hex + "0100000023be51\r\x8a\x11", true},
        {"cut_short", hex + "01000000", true},
        // A ZDATA frame (binary CRC-32 header, position 0) abandoned at once for
        // a new header is protocol; a header that does not check out is not.
        {"abandoned_frame", zdata + "ab" + greeting, false},
        {"abandoned_for_a_bad_header", zdata + "ab" + hex + "0100000023be51\r\x8a", true},
        {"unfinished_frame", zdata + "ab", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clitest::zmodemStreamFault(c.bytes).empty(), !c.fault)
            << c.name << ": " << clitest::zmodemStreamFault(c.bytes);
}

TEST_P(StdioPair, XmodemBothWays) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("rx");
    REQUIRE_PEER("sx");
    std::string data = clitest::sampleBytes(5000, 5);
    clitest::writeFile(dir / "x.bin", data);
    clitest::RunResult sent = runPair("send -p xmodem-1k --device - " + dir / "x.bin",
                                      "cd " + dir.path() + " && rx -q -c got.bin");
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(readFile(dir / "got.bin").compare(0, data.size(), data), 0);
    EXPECT_EQ(clitest::senderStreamFault(toolBytes()), "");

    clitest::RunResult received =
        runPair("receive -p xmodem-crc --device - --dir " + dir.path() + " back.bin",
                "cd " + dir.path() + " && sx -q x.bin");
    ASSERT_EQ(received.status, 0) << received.err;
    EXPECT_EQ(readFile(dir / "back.bin").compare(0, data.size(), data), 0);
    EXPECT_EQ(clitest::receiverStreamFault(toolBytes()), "");
}

TEST_P(StdioPair, TextSendAndCaptureCarryOnlyTheText) {
    REQUIRE_PEER("socat");
    std::string text = "line one\r\nline two\r\n";
    clitest::writeFile(dir / "t.txt", text);
    clitest::RunResult sent =
        runPair("text-send --echo --device - " + dir / "t.txt", "cat > " + dir / "got.txt");
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(toolBytes(), text) << "nothing but the text, the echo on stderr";
    EXPECT_EQ(readFile(dir / "got.txt"), text);
    EXPECT_NE(sent.err.find("line two"), std::string::npos) << sent.err;

    // socat hands SYSTEM its text without quotes or backslashes: a plain end character.
    clitest::RunResult captured =
        runPair("text-capture --end-char @ --quiet-time 1 --device - " + dir / "c.txt",
                "printf captured-text@; sleep 2");
    ASSERT_EQ(captured.status, 0) << captured.err;
    EXPECT_EQ(readFile(dir / "c.txt"), "captured-text");
    EXPECT_EQ(toolBytes(), "") << "a capture without --flow sends nothing";
}

INSTANTIATE_TEST_SUITE_P(Streams, StdioPair,
                         ::testing::Values(StreamCase{"socketpair", ""},
                                           StreamCase{"pipes", ",pipes"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StdioLine, StreamsThatCannotBeALineAreRefused) {
    clitest::TempDir dir;
    clitest::writeFile(dir / "f", "x");
    clitest::RunResult fromNull = clitest::runTool({"receive", "--device", "-", "--quiet"}, 10);
    EXPECT_EQ(fromNull.status, 3) << fromNull.err;
    EXPECT_NE(fromNull.err.find("not a terminal device"), std::string::npos) << fromNull.err;

    clitest::RunResult nullDevice =
        clitest::runTool({"send", "--device", "/dev/null", dir / "f"}, 10);
    EXPECT_EQ(nullDevice.status, 3) << nullDevice.err;
    EXPECT_NE(nullDevice.err.find("/dev/null: not a terminal device"), std::string::npos)
        << nullDevice.err;
}

// A line on pipes whose reading end goes away (the program at the other end
// quit): the send ends at once with the line's error, neither silently by
// SIGPIPE nor after the reply wait as if the receiver were only slow.
TEST(StdioLine, AReaderThatGoesAwayEndsTheSendWithAReportedError) {
    clitest::TempDir dir;
    clitest::writeFile(dir / "f.bin", clitest::sampleBytes(3000, 5));
    ASSERT_EQ(clitest::run({"mkfifo", dir / "in", dir / "out"}, 5).status, 0);
    // Both ends held here first (and not by the tool), so that its opens do
    // not block.
    int lineOut = open((dir / "out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int lineIn = open((dir / "in").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lineOut, 0);
    ASSERT_GE(lineIn, 0);
    clitest::ChildOptions options;
    options.stdinPath = dir / "in";
    options.stdoutPath = dir / "out";
    clitest::Child tool({clitest::toolPath(), "send", "--device", "-", "--quiet", dir / "f.bin"},
                        options);
    ASSERT_FALSE(tool.wait(1)) << "the sender waits for its receiver: " << tool.err();
    close(lineOut);  // the reader is gone before the first packet is written
    ASSERT_EQ(write(lineIn, "C", 1), 1);
    ASSERT_TRUE(tool.wait(20)) << tool.err();
    close(lineIn);
    EXPECT_EQ(tool.status(), 1) << "ended by exit, not by a signal: " << tool.err();
    EXPECT_NE(tool.err().find("send failed: I/O Error (-9)"), std::string::npos) << tool.err();
}

// The terminal's settings, as `stty -a` shows them, with the line's end.
std::string sttyOf(const std::string& device) {
    return clitest::run({"stty", "-F", device, "-a"}, 5).out;
}

bool showsWord(const std::string& stty, const std::string& word) {
    return (" " + stty + " ").find(" " + word + " ") != std::string::npos ||
           stty.find(" " + word + "\n") != std::string::npos ||
           stty.find(" " + word + ";") != std::string::npos;
}

struct RestoreCase {
    const char* name;
    bool onStandardStreams;  // --device - with the pty as stdin and stdout
    int signal;              // 0: the run ends by its startup time-out
    bool twice;              // a second signal follows at once, which ends the run at once
};

class TerminalSettings : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(TerminalSettings, AreKeptWhileRunningAndPutBackAfterwards) {
    REQUIRE_PEER("socat");
    const RestoreCase& c = GetParam();
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    ASSERT_EQ(
        clitest::run({"stty", "-F", link.toolEnd(), "9600", "crtscts", "icanon", "echo"}, 5).status,
        0);
    std::string before = sttyOf(link.toolEnd());
    ASSERT_TRUE(showsWord(before, "icanon")) << before;

    clitest::ChildOptions options;
    std::vector<std::string> argv = {
        clitest::toolPath(), "receive", "--startup-timeout", "3", "--dir",
        dir.path(),          "--quiet", "--device"};
    if (c.onStandardStreams) {
        argv.push_back("-");
        options.stdinPath = options.stdoutPath = link.toolEnd();
    } else {
        argv.push_back(link.toolEnd());
    }
    clitest::Child tool(argv, options);
    ASSERT_NE(link.readPeer(5, "C").find('C'), std::string::npos) << "the receiver started";
    std::string during = sttyOf(link.toolEnd());
    EXPECT_TRUE(showsWord(during, "-icanon")) << during;
    // A terminal program's line keeps its rate unless --baud asks otherwise.
    EXPECT_EQ(during.find("speed 9600 baud") != std::string::npos, c.onStandardStreams) << during;
    if (c.signal != 0) tool.signal(c.signal);
    // A second, different signal (a repeated one may merge with the first).
    if (c.twice) tool.signal(c.signal == SIGINT ? SIGTERM : SIGINT);
    ASSERT_TRUE(tool.wait(15));
    if (c.signal == 0) {
        EXPECT_EQ(tool.status(), 6) << tool.err();
    } else if (!c.twice) {
        EXPECT_EQ(tool.status(), 128 + c.signal) << tool.err();
    } else {
        // Whichever came last found the first one's clean-up done or not.
        int second = c.signal == SIGINT ? SIGTERM : SIGINT;
        EXPECT_TRUE(tool.status() == 128 + c.signal || tool.status() == 128 + second)
            << tool.status();
    }
    EXPECT_EQ(sttyOf(link.toolEnd()), before);
}

INSTANTIATE_TEST_SUITE_P(Ends, TerminalSettings,
                         ::testing::Values(RestoreCase{"device_timeout", false, 0, false},
                                           RestoreCase{"device_sigterm", false, SIGTERM, false},
                                           RestoreCase{"device_sigterm_twice", false, SIGTERM,
                                                       true},
                                           RestoreCase{"stdio_timeout", true, 0, false},
                                           RestoreCase{"stdio_ctrl_c", true, SIGINT, false},
                                           RestoreCase{"stdio_ctrl_c_twice", true, SIGINT, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A send typed at a shell with --device - has the user's own terminal as its
// line: Ctrl-C arrives there as the character 0x03 and stops the wait for
// the receiver; Ctrl-X typed a few times is the CAN sequence a receiver
// cancels with. On a device, or on the serial port a terminal program hands
// over (a terminal, but not the tool's own), 0x03 is only a character.
struct TypedCase {
    const char* name;
    bool onStandardStreams;
    bool ownTerminal;  // the pty is the tool's controlling terminal
    const char* keys;
    int status;
    const char* says;
};

class TypedAtTheTerminal : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedAtTheTerminal, StopsTheWaitingSend) {
    REQUIRE_PEER("socat");
    const TypedCase& c = GetParam();
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    clitest::writeFile(dir / "file.txt", "hello\n");
    clitest::ChildOptions options;
    // setsid -c makes the pty the tool's controlling terminal, as a shell's
    // terminal is: a terminal program's serial port never is.
    std::vector<std::string> argv = {clitest::toolPath(), "send", "--startup-timeout", "8",
                                     "--device"};
    if (c.ownTerminal) argv.insert(argv.begin(), {"setsid", "-w", "-c"});
    if (c.onStandardStreams) {
        argv.push_back("-");
        options.stdinPath = options.stdoutPath = link.toolEnd();
    } else {
        argv.push_back(link.toolEnd());
    }
    argv.push_back(dir / "file.txt");
    clitest::Child tool(argv, options);
    // The sender is up once its terminal is raw: give it a moment, then type.
    EXPECT_FALSE(tool.wait(1.5)) << tool.err();
    link.writePeer(c.keys);
    ASSERT_TRUE(tool.wait(20));
    EXPECT_EQ(tool.status(), c.status) << tool.err();
    EXPECT_NE(tool.err().find(c.says), std::string::npos) << tool.err();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TypedAtTheTerminal,
    ::testing::Values(TypedCase{"ctrl_c", true, true, "\x03", 130, "interrupted by Ctrl-C"},
                      TypedCase{"ctrl_x_five_times", true, true, "\x18\x18\x18\x18\x18", 1,
                                "Cancelled by other end (-309)"},
                      TypedCase{"ctrl_c_on_a_device_is_a_character", false, false, "\x03", 6,
                                "(-304)"},
                      TypedCase{"ctrl_c_from_a_terminal_programs_port_is_a_character", true, false,
                                "\x03", 6, "(-304)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
