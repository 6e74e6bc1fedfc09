// SPDX-License-Identifier: MIT
// serialxfer as the transfer command of picocom and minicom, driven as a user
// drives them (keys into a tmux terminal, the screen read back), against
// lrzsz on the other end of a pty pair. The bytes that reach lrzsz's side
// are recorded on the way and must be protocol bytes only.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "tests/cli/protocol_bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_link.h"
#include "tests/support/tmux_session.h"

namespace {

using clitest::readFile;

constexpr double kTransferSeconds = 60;
constexpr double kScreenSeconds = 20;

enum class Program { Picocom, Minicom };
enum class Direction { Send, Receive };
enum class Protocol { Ymodem, Zmodem };

struct TerminalCase {
    const char* name;
    Program program;
    Direction direction;
    Protocol protocol;
};

void PrintTo(const TerminalCase& c, std::ostream* os) {
    *os << c.name;
}

class TerminalProgram : public ::testing::TestWithParam<TerminalCase> {
  protected:
    void SetUp() override {
        ASSERT_EQ(clitest::run({"mkdir", dir / "in", dir / "out", dir / "home"}, 5).status, 0);
        clitest::writeFile(dir / "f1.bin", clitest::sampleBytes(40000, 11));
        clitest::writeFile(dir / "f2.txt", "second file\n");
    }

    bool zmodem() const { return GetParam().protocol == Protocol::Zmodem; }

    // The terminal program on the link's tool end, set up as the README
    // says: one upload and one download command for YMODEM and ZMODEM alike.
    std::string terminalCommand(const clitest::PtyLink& link) {
        std::string readme = readFile(SERIALXFER_README);
        if (GetParam().program == Program::Picocom) {
            std::string send = withTestPaths(quotedAfter(readme, "--send-cmd '"));
            std::string receive = withTestPaths(quotedAfter(readme, "--receive-cmd '"));
            EXPECT_FALSE(send.empty() || receive.empty()) << "picocom's set-up in the README";
            return "picocom -q --send-cmd '" + send + "' --receive-cmd '" + receive + "' " +
                   link.toolEnd();
        }
        // minicom's "pu pname"/"pu pprog" lines as they stand in the README,
        // and where this test keeps its files.
        std::string minirc;
        std::istringstream lines(readme);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("pu pname", 0) == 0 || line.rfind("pu pprog", 0) == 0)
                minirc += withTestPaths(line) + "\n";
        EXPECT_NE(minirc.find("pu pprog"), std::string::npos) << "minicom's set-up in the README";
        clitest::writeFile(dir / "home/.minirc.dfl", minirc + "pu fselw     No\n" +
                                                         "pu updir     " + dir.path() + "\n" +
                                                         "pu downdir   " + dir / "out" + "\n");
        return "HOME=" + dir / "home" + " TERM=xterm minicom -o -D " + link.toolEnd();
    }

    // The text from after start up to the next single quote.
    static std::string quotedAfter(const std::string& text, const std::string& start) {
        size_t from = text.find(start);
        if (from == std::string::npos) return "";
        from += start.size();
        return text.substr(from, text.find('\'', from) - from);
    }

    // A README command with the tool under test for serialxfer and the
    // test's download directory for the README's example one.
    std::string withTestPaths(std::string command) const {
        for (const char* installed : {"/usr/bin/serialxfer", "serialxfer "}) {
            size_t at = command.find(installed);
            if (at == std::string::npos) continue;
            std::string rest = installed[0] == '/' ? "" : " ";
            command.replace(at, std::strlen(installed), clitest::toolPath() + rest);
            break;
        }
        const std::string example = "/home/me/downloads";
        size_t at = command.find(example);
        if (at != std::string::npos) command.replace(at, example.size(), dir / "out");
        return command;
    }

    // lrzsz behind a relay on the peer end that records what arrives from
    // the terminal program's side.
    std::unique_ptr<clitest::Child> startLrzsz(const clitest::PtyLink& link,
                                               const std::string& command) {
        return std::make_unique<clitest::Child>(std::vector<std::string>{
            "socat", "-r", dir / "line.rec", "FILE:" + link.peerEnd() + ",raw,echo=0",
            "SYSTEM:" + command});
    }

    void startTransferByKeys(clitest::TmuxSession& term) {
        bool picocom = GetParam().program == Program::Picocom;
        bool send = GetParam().direction == Direction::Send;
        if (picocom) {
            term.waitForScreen("Terminal ready", 5);
            term.sendKeys({"C-a", send ? "C-s" : "C-r"});
            term.waitForScreen("*** file:", 5);
            if (send) term.type(dir / "f1.bin" + " " + dir / "f2.txt");
            term.sendKeys({"Enter"});
            return;
        }
        term.waitForScreen("CTRL-A Z for help", 5);
        // minicom starts a ZMODEM download by itself when the sender's
        // greeting arrives, with its download entry named zmodem.
        if (!send && zmodem()) return;
        term.sendKeys({"C-a", send ? "s" : "r"});
        term.waitForScreen(send ? "[Upload]" : "[Download]", 5);
        term.sendKeys({"Enter"});
        if (send) {
            term.waitForScreen("Please enter file names", 5);
            term.type("f1.bin f2.txt");
            term.sendKeys({"Enter"});
        }
    }

    clitest::TempDir dir;
};

TEST_P(TerminalProgram, MovesTheFilesIntactWithOnlyProtocolBytesOnTheLine) {
    const TerminalCase& c = GetParam();
    REQUIRE_PEER("socat");
    REQUIRE_PEER("tmux");
    REQUIRE_PEER(c.program == Program::Picocom ? "picocom" : "minicom");
    bool zmodem = c.protocol == Protocol::Zmodem;
    const char* receiver = zmodem ? "rz" : "rb";
    const char* sender = zmodem ? "sz" : "sb";
    REQUIRE_PEER(c.direction == Direction::Send ? receiver : sender);
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    bool send = c.direction == Direction::Send;

    std::unique_ptr<clitest::Child> peer;
    // A sender waits for the receiver's 'C'; a receiver started before the
    // transfer command would have its first 'C' eaten by the terminal.
    if (!send) peer = startLrzsz(link, "cd " + dir.path() + " && " + sender + " -q f1.bin f2.txt");
    clitest::TmuxSession term(terminalCommand(link), 120, 30, dir.path());
    ASSERT_TRUE(term.ok());
    startTransferByKeys(term);
    if (send) peer = startLrzsz(link, "cd " + dir / "in" + " && " + receiver + " -q");

    ASSERT_TRUE(peer->wait(kTransferSeconds)) << term.screen();
    std::string summary = send ? "sent 2 files" : "received 2 files";
    std::string screen = term.waitForScreen(summary, kScreenSeconds);
    EXPECT_NE(screen.find(summary), std::string::npos) << screen;
    std::string arrived = send ? dir / "in" : dir / "out";
    EXPECT_TRUE(readFile(arrived + "/f1.bin") == readFile(dir / "f1.bin")) << screen;
    EXPECT_EQ(readFile(arrived + "/f2.txt"), "second file\n");
    std::string line = readFile(dir / "line.rec");
    EXPECT_FALSE(line.empty());
    if (send) {
        EXPECT_EQ(zmodem ? clitest::zmodemStreamFault(line) : clitest::senderStreamFault(line), "");
    } else {
        // The receiver asks for YMODEM until a ZMODEM greeting comes; sz
        // that meets its 'C' first (the terminal program took the greeting)
        // goes on with YMODEM: either stream is right.
        std::string asZmodem = clitest::zmodemStreamFault(line);
        std::string asYmodem = clitest::receiverStreamFault(line);
        EXPECT_TRUE(asYmodem.empty() || (zmodem && asZmodem.empty()))
            << asYmodem << "; " << asZmodem;
    }
    // picocom shows the transfer command's stderr, where the saved paths go
    // when stdout is the line: each once.
    if (!send && c.program == Program::Picocom) {
        std::string path = dir / "out/f2.txt";
        term.waitForScreen(path, kScreenSeconds);
        std::string joined = term.screen(true);
        size_t first = joined.find(path);
        EXPECT_NE(first, std::string::npos) << joined;
        if (first != std::string::npos) {
            EXPECT_EQ(joined.find(path, first + path.size()), std::string::npos)
                << "shown twice: " << joined;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, TerminalProgram,
    ::testing::Values(
        TerminalCase{"picocom_send", Program::Picocom, Direction::Send, Protocol::Ymodem},
        TerminalCase{"picocom_receive", Program::Picocom, Direction::Receive, Protocol::Ymodem},
        TerminalCase{"minicom_send", Program::Minicom, Direction::Send, Protocol::Ymodem},
        TerminalCase{"minicom_receive", Program::Minicom, Direction::Receive, Protocol::Ymodem},
        TerminalCase{"picocom_zmodem_send", Program::Picocom, Direction::Send, Protocol::Zmodem},
        TerminalCase{"picocom_zmodem_receive", Program::Picocom, Direction::Receive,
                     Protocol::Zmodem},
        TerminalCase{"minicom_zmodem_send", Program::Minicom, Direction::Send, Protocol::Zmodem},
        TerminalCase{"minicom_zmodem_receive", Program::Minicom, Direction::Receive,
                     Protocol::Zmodem}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
