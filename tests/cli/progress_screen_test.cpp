// SPDX-License-Identifier: MIT
// Progress bars and the lasting per-file lines on one stream: in a real
// terminal (tmux, narrow and wide) the bars never eat a line, and without a
// terminal the lines come in the order things happened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/pty_link.h"
#include "tests/support/tmux_session.h"

namespace {

const char* const kNames[] = {"a.bin", "b.bin", "c.bin"};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The files, sent at a simulated 115200 baud so that the bars are drawn many
// times while they move.
std::vector<std::string> prepareReceive(const clitest::TempDir& dir) {
    clitest::run({"mkdir", dir / "out"}, 5);
    std::vector<std::string> args = {"receive", "--loopback", "--baud",
                                     "115200",  "--dir",      dir / "out"};
    for (const char* name : kNames) {
        clitest::writeFile(dir / name, clitest::sampleBytes(12000, 7));
        args.push_back("--source");
        args.push_back(dir / name);
    }
    return args;
}

// Checks that every file's "received" line is there once, whole, in order.
void expectReceivedLinesInOrder(const std::string& output, const clitest::TempDir& dir) {
    std::vector<std::string> lines = linesOf(output);
    size_t next = 0;
    for (const std::string& line : lines) {
        if (line.rfind("received ", 0) != 0 || line.rfind("received 3 files", 0) == 0) continue;
        ASSERT_LT(next, 3u) << "a line too many: " << line << "\n" << output;
        std::string name = kNames[next++];
        EXPECT_EQ(line.rfind("received " + name + " (", 0), 0u) << line << "\n" << output;
        EXPECT_NE(line.find("-> " + dir / ("out/" + name)), std::string::npos) << line;
    }
    EXPECT_EQ(next, 3u) << output;
}

class ProgressInATerminal : public ::testing::TestWithParam<int> {};

TEST_P(ProgressInATerminal, BarsNeverEatTheFileLines) {
    REQUIRE_PEER("tmux");
    clitest::TempDir dir;
    std::string command = clitest::toolPath();
    for (const std::string& arg : prepareReceive(dir)) command += " '" + arg + "'";
    clitest::TmuxSession term(command + "; echo status=$?; sleep 60", GetParam(), 40, dir.path());
    ASSERT_TRUE(term.ok());
    std::string screen = term.waitForScreen("status=", 60);
    ASSERT_NE(screen.find("status=0"), std::string::npos) << screen;
    std::string joined = term.screen(true);
    expectReceivedLinesInOrder(joined, dir);
    for (const std::string& line : linesOf(joined)) {
        EXPECT_NE(line.rfind("receive:", 0), 0u) << "a bar was left: " << line;
        EXPECT_NE(line.rfind("send:", 0), 0u) << "a bar was left: " << line;
    }
    // The saved paths come after the progress, one per line.
    size_t lastNote = joined.rfind("received c.bin");
    for (const char* name : kNames)
        EXPECT_NE(joined.find("\n" + dir / ("out/" + std::string(name)) + "\n", lastNote),
                  std::string::npos)
            << joined;
}

INSTANTIATE_TEST_SUITE_P(Widths, ProgressInATerminal, ::testing::Values(50, 120),
                         [](const auto& info) { return std::to_string(info.param) + "_columns"; });

TEST(ProgressWithoutATerminal, FileLinesComeInOrder) {
    clitest::TempDir dir;
    clitest::RunResult r = clitest::runTool(prepareReceive(dir), 60);
    ASSERT_EQ(r.status, 0) << r.err;
    expectReceivedLinesInOrder(r.err, dir);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "no terminal controls in a file";
}

// Progress into a file or pipe says what changed, not the same line again:
// a sender that waits 7 s for its receiver shows its state once.
TEST(ProgressWithoutATerminal, AnUnchangedLineIsNotRepeated) {
    REQUIRE_PEER("socat");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    clitest::writeFile(dir / "g.txt", "abc");
    clitest::RunResult r = clitest::runTool(
        {"send", "--device", link.toolEnd(), "--startup-timeout", "7", dir / "g.txt"}, 30);
    EXPECT_EQ(r.status, 6) << r.err;
    std::vector<std::string> lines = linesOf(r.err);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i], lines[i - 1]) << "repeated: " << lines[i] << "\n" << r.err;
}

}  // namespace

namespace {

// --echo on the terminal that also shows the bar: the echoed lines stay on
// the screen while the bar is redrawn below them.
TEST(ProgressInATerminal, EchoedTextIsNotErasedByTheBar) {
    REQUIRE_PEER("tmux");
    REQUIRE_PEER("socat");
    for (const char* command : {"text-capture", "text-send"}) {
        SCOPED_TRACE(command);
        clitest::TempDir dir;
        clitest::PtyLink link(dir.path());
        ASSERT_TRUE(link.ok());
        std::string text;
        for (int i = 1; i <= 6; ++i) text += "echoed line " + std::to_string(i) + "\n";
        bool sending = std::string(command) == "text-send";
        if (sending) clitest::writeFile(dir / "story.txt", text);
        std::string tool = clitest::toolPath() + " " + command + " --device " + link.toolEnd() +
                           " --echo " +
                           (sending ? "--pace 30 " + dir / "story.txt"
                                    : "--quiet-time 1 --first-wait 20 " + dir / "cap.txt");
        clitest::TmuxSession term(tool + "; echo status=$?; sleep 60", 100, 40, dir.path());
        ASSERT_TRUE(term.ok());
        if (!sending) {
            term.waitForScreen("waiting for the first character", 10);
            for (int i = 1; i <= 6; ++i) {
                link.writePeer("echoed line " + std::to_string(i) + "\n");
                usleep(200000);  // several redraws of the bar between lines
            }
        } else {
            link.readPeer(20, "echoed line 6\n");
        }
        std::string screen = term.waitForScreen("status=", 30);
        ASSERT_NE(screen.find("status=0"), std::string::npos) << screen;
        for (int i = 1; i <= 6; ++i)
            EXPECT_NE(screen.find("echoed line " + std::to_string(i) + "\n"), std::string::npos)
                << screen;
    }
}

}  // namespace
