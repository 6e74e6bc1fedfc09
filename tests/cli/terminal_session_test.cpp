// SPDX-License-Identifier: MIT
// serialxfer terminal driven as a user drives it, in a tmux terminal, with a
// bash (and lrzsz) on the far end of a pty pair made by socat.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/fake_server.h"
#include "tests/support/pty_link.h"
#include "tests/support/tmux_session.h"

namespace {

using clitest::readFile;

// Runs the real tool in a tmux pane, sends it keys and judges it by the screen, the files moved
// and its exit status. Most tests call startFarShell, which makes the line at dir/line, then
// startTerminal, which opens it, then waitForPrompt; the BREAK test puts a fake server in the
// shell's place. Tool, shell and test run side by side, so a test waits for a text on the screen
// before it sends keys that depend on it. Most waits are followed by a search of the returned
// screen, which is what fails the test.
constexpr double kScreenSeconds = 20;
constexpr double kTransferSeconds = 60;

class Terminal : public ::testing::Test {
  protected:
    void SetUp() override {
        // The shell works in far and the tool in near, so a bare name such as up.bin means a
        // different file on each side.
        ASSERT_EQ(clitest::run({"mkdir", dir / "far", dir / "near"}, 5).status, 0);
        // A fixed prompt gives waitForPrompt a text it can rely on.
        clitest::writeFile(dir / "rc", "PS1='far$ '\n");
    }

    // bash on the far end of a new pty pair; the terminal's end is dir/line.
    void startFarShell() {
        // The first socat address makes the pty and its link dir/line. The second runs bash on a
        // pty of its own, where setsid and ctty give it a controlling terminal, as an interactive
        // shell needs. --noprofile and --rcfile keep the user's own start-up files out.
        far_ = std::make_unique<clitest::Child>(
            std::vector<std::string>{"socat", "pty,raw,echo=0,link=" + dir / "line",
                                     "exec:bash --noprofile --rcfile " + dir / "rc" +
                                         " -i,pty,setsid,ctty,stderr,echo=0"},
            clitest::ChildOptions{dir / "far", "", "", ""});
        // socat makes the link some time after it starts, so the loop looks for it for up to 5
        // seconds. A link left from an earlier shell would end the wait too early, which is why
        // callers that start a second shell remove it first.
        for (int i = 0; i < 100 && !clitest::fileExists(dir / "line"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(clitest::fileExists(dir / "line"));
    }

    // The terminal in tmux, between two records of the pane's settings; its
    // exit status is shown on the screen afterwards.
    std::unique_ptr<clitest::TmuxSession> startTerminal(const std::string& options,
                                                        const std::string& device = "") {
        // exec lets the tool take over the process id that sh has just written to tool.pid, so
        // signals sent to that id reach the tool itself. The status is echoed before the second
        // stty writes dir/after, and the final sleep keeps the pane open so that its screen can
        // still be read.
        std::string command =
            "stty -g > " + dir / "before" + "; sh -c 'echo $$ > " + dir / "tool.pid" + "; exec " +
            clitest::toolPath() + " terminal --device " + (device.empty() ? dir / "line" : device) +
            " " + options + "'; echo \"status=$?\"; stty -g > " + dir / "after" + "; sleep 60";
        auto term = std::make_unique<clitest::TmuxSession>(command, 100, 30, dir / "near");
        return term;
    }

    // Returns void because gtest's ASSERT macros can only be used in such functions.
    void waitForPrompt(clitest::TmuxSession& term) {
        std::string screen = term.waitForScreen("far$", kScreenSeconds);
        ASSERT_NE(screen.find("far$"), std::string::npos) << screen;
    }

    // The far side's output after `marker`, as the screen shows it.
    static std::string after(const std::string& screen, const std::string& marker) {
        // The last occurrence counts, so a prompt that stood above the marker is not taken for a
        // new one. Without the marker the result is empty, and the loops that poll with it go on.
        std::size_t at = screen.rfind(marker);
        return at == std::string::npos ? "" : screen.substr(at + marker.size());
    }

    // Needs tool.pid to be written already; the tests call it after the shell's prompt has come
    // through the tool.
    pid_t toolPid() { return static_cast<pid_t>(std::stol(readFile(dir / "tool.pid"))); }

    clitest::TempDir dir;
    // Declared after dir and therefore destroyed before it. Tests that loop over cases reset it to
    // end one shell before the next starts.
    std::unique_ptr<clitest::Child> far_;
};

TEST_F(Terminal, FarSideSzAndRzMoveFilesByThemselves) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("tmux");
    REQUIRE_PEER("sz");
    clitest::writeFile(dir / "far/down.bin", clitest::sampleBytes(200000, 3));
    clitest::writeFile(dir / "near/up.bin", clitest::sampleBytes(70001, 4));
    startFarShell();
    auto term = startTerminal("");
    ASSERT_TRUE(term->ok());
    waitForPrompt(*term);

    // No menu key is pressed here: the greeting that sz puts on the line is what must start the
    // receiving.
    term->type("sz down.bin");
    term->sendKeys({"Enter"});
    std::string screen = term->waitForScreen("receiving done", kTransferSeconds);
    ASSERT_NE(screen.find("receiving done"), std::string::npos) << screen;
    // Compared inside EXPECT_TRUE so that a failure does not print 200000 bytes.
    EXPECT_TRUE(readFile(dir / "near/down.bin") == readFile(dir / "far/down.bin"));
    // The console goes on: the shell's prompt comes back below the result.
    for (int i = 0;
         i < 100 && after(term->screen(), "receiving done").find("far$") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(after(term->screen(), "receiving done").find("far$"), std::string::npos)
        << term->screen();

    term->type("rz");
    term->sendKeys({"Enter"});
    screen = term->waitForScreen("files to send", kScreenSeconds);
    ASSERT_NE(screen.find("files to send"), std::string::npos) << screen;
    term->type("up.");
    // Tab can complete the name because near holds just one file that starts with "up.".
    term->sendKeys({"Tab", "Enter"});  // completed to up.bin
    screen = term->waitForScreen("sending done", kTransferSeconds);
    ASSERT_NE(screen.find("sending done"), std::string::npos) << screen;
    EXPECT_TRUE(readFile(dir / "far/up.bin") == readFile(dir / "near/up.bin"));
    for (int i = 0;
         i < 100 && after(term->screen(), "sending done").find("far$") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(after(term->screen(), "sending done").find("far$"), std::string::npos)
        << term->screen();
    // Nothing of the protocol is left on the screen.
    EXPECT_EQ(term->screen().find("B00"), std::string::npos) << term->screen();
    // B00 would be left from the greeting of sz, B01 from that of rz.
    EXPECT_EQ(term->screen().find("B01"), std::string::npos) << term->screen();
}

TEST_F(Terminal, MenuMovesFilesWithYmodem) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("tmux");
    REQUIRE_PEER("rb");
    clitest::writeFile(dir / "far/down.bin", clitest::sampleBytes(30000, 5));
    clitest::writeFile(dir / "near/up.bin", clitest::sampleBytes(20001, 6));
    startFarShell();
    auto term = startTerminal("");
    ASSERT_TRUE(term->ok());
    waitForPrompt(*term);

    term->type("rb");
    term->sendKeys({"Enter"});
    // Until rb is running, the bytes of a transfer would go to the shell.
    term->waitForScreen("rb waiting", kScreenSeconds);
    term->sendKeys({"C-t", "s"});
    term->waitForScreen("files to send:", kScreenSeconds);
    term->type("up.bin");
    term->sendKeys({"Enter"});
    term->waitForScreen("protocol", kScreenSeconds);
    // Ctrl-U empties the field first, so the typed word replaces a preset answer and is not added
    // to it.
    term->sendKeys({"C-u"});
    term->type("ymodem");
    term->sendKeys({"Enter"});
    std::string screen = term->waitForScreen("*** sending", kTransferSeconds);
    ASSERT_NE(screen.find("*** sending"), std::string::npos) << screen;
    EXPECT_TRUE(readFile(dir / "far/up.bin") == readFile(dir / "near/up.bin")) << screen;

    // The protocol asked for last time is offered again.
    term->type("sb down.bin");
    // No wait is needed before the menu keys: sb sends nothing of the file until the receiver asks
    // for it.
    term->sendKeys({"Enter"});
    term->sendKeys({"C-t", "r"});
    screen = term->waitForScreen("protocol", kScreenSeconds);
    term->sendKeys({"C-u"});
    term->type("ymodem");
    term->sendKeys({"Enter"});
    term->waitForScreen("receive into directory", kScreenSeconds);
    // Enter alone accepts the directory offered, which must be the tool's working directory near,
    // where the file is looked for below.
    term->sendKeys({"Enter"});
    screen = term->waitForScreen("*** receiving", kTransferSeconds);
    ASSERT_NE(screen.find("*** receiving"), std::string::npos) << screen;
    EXPECT_TRUE(readFile(dir / "near/down.bin") == readFile(dir / "far/down.bin")) << screen;
}

TEST_F(Terminal, EveryWayOutPutsTheTerminalSettingsBack) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("tmux");
    REQUIRE_PEER("sz");
    enum class Way { QuitKey, Sigterm, Sighup, LineLost, SigtermInTransfer, Crash };
    // A shell reports death by a signal as 128 plus its number: SIGTERM is 15 and gives 143,
    // SIGHUP is 1 and gives 129, SIGSEGV is 11 and gives 139. An empty said demands nothing, since
    // it is found in any screen.
    struct Case {
        const char* name;
        Way way;
        std::string status;
        std::string said;
    } cases[] = {
        {"quit key", Way::QuitKey, "status=0", "bye"},
        {"SIGTERM", Way::Sigterm, "status=143", ""},
        {"SIGHUP", Way::Sighup, "status=129", ""},
        {"line lost", Way::LineLost, "status=3", "went away"},
        {"SIGTERM during a transfer", Way::SigtermInTransfer, "status=143", "receiving failed"},
        {"crash", Way::Crash, "status=139", ""},
    };
    // Big enough to be still on its way when the signal comes.
    clitest::writeFile(dir / "far/big.bin", clitest::sampleBytes(16 << 20, 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings left from the previous case would satisfy the wait and the comparison at the
        // end of the loop.
        std::remove((dir / "after").c_str());
        std::remove((dir / "line").c_str());
        startFarShell();
        auto term = startTerminal("");
        ASSERT_TRUE(term->ok());
        waitForPrompt(*term);
        if (c.way == Way::QuitKey) term->sendKeys({"C-t", "q"});
        if (c.way == Way::Sigterm) kill(toolPid(), SIGTERM);
        if (c.way == Way::Sighup) kill(toolPid(), SIGHUP);
        if (c.way == Way::Crash) kill(toolPid(), SIGSEGV);
        if (c.way == Way::SigtermInTransfer) {
            term->type("sz big.bin");
            term->sendKeys({"Enter"});
            // The signal must arrive while the transfer is running, so it is held back until the
            // tool says that it has begun.
            term->waitForScreen("receiving with ZMODEM", kScreenSeconds);
            kill(toolPid(), SIGTERM);
        }
        if (c.way == Way::LineLost) {
            // Ending socat takes the pty away, which is how the tool loses its line.
            far_->signal(SIGTERM);
            far_->wait(10);
        }
        std::string screen = term->waitForScreen(c.status, kScreenSeconds);
        EXPECT_NE(screen.find(c.status), std::string::npos) << screen;
        EXPECT_NE(screen.find(c.said), std::string::npos) << screen;
        // The shell creates dir/after empty before stty fills it, and does so after the status is
        // shown. The loop therefore waits for content, for up to 5 seconds.
        for (int i = 0; i < 50 && readFile(dir / "after").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Two empty files would compare equal, so the first record must hold something.
        EXPECT_FALSE(readFile(dir / "before").empty());
        EXPECT_EQ(readFile(dir / "after"), readFile(dir / "before"));
        far_.reset();
    }
}

TEST_F(Terminal, ReconnectWaitsForTheLineToComeBack) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("tmux");
    startFarShell();
    auto term = startTerminal("--reconnect");
    ASSERT_TRUE(term->ok());
    waitForPrompt(*term);
    far_->signal(SIGTERM);
    far_->wait(10);
    std::string screen = term->waitForScreen("waiting for", kScreenSeconds);
    ASSERT_NE(screen.find("went away"), std::string::npos) << screen;
    // The old link has to go before the new shell starts, so that the one startFarShell waits for
    // belongs to the new pair.
    std::remove((dir / "line").c_str());
    startFarShell();
    screen = term->waitForScreen("is back", kScreenSeconds);
    ASSERT_NE(screen.find("is back"), std::string::npos) << screen;
    // The far shell works out the sum, so back-42 can only come from its output and not from the
    // echo of the typed command.
    term->type("echo back-$((40+2))");
    term->sendKeys({"Enter"});
    screen = term->waitForScreen("back-42", kScreenSeconds);
    EXPECT_NE(screen.find("back-42"), std::string::npos) << screen;
    term->sendKeys({"C-t", "q"});
    screen = term->waitForScreen("status=0", kScreenSeconds);
    EXPECT_NE(screen.find("status=0"), std::string::npos) << screen;
}

TEST_F(Terminal, KeysAndNewlinesAreSentAndShownAsAsked) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("tmux");
    // The far end is put in raw mode so that its own terminal handling does not alter the bytes:
    // cat -v shows Ctrl-T as ^T and CR as ^M. Ctrl-J is a LF, so "a^Mb" proves that the mapping
    // made it a CR.
    struct Case {
        const char* name;
        std::string options;
        std::string farCommand;  // run on the far side before the keys
        std::vector<std::string> keys;
        std::string expected;  // a row of the screen begins with it
    } cases[] = {
        // cat -v on a raw far end shows each control byte it gets.
        {"escape twice sends it", "", "stty raw -echo; cat -v", {"C-t", "C-t", "Z"}, "^TZ"},
        {"escape key changed", "--escape b", "stty raw -echo; cat -v", {"C-b", "C-b", "Y"}, "^BY"},
        {"LF sent as CR", "--omap lfcr", "stty raw -echo; cat -v", {"a", "C-j", "b"}, "a^Mb"},
        {"CR sent as it is", "", "stty raw -echo; cat -v", {"c", "Enter", "d"}, "c^Md"},
        // A bare LF from the line starts a new row only with the mapping.
        {"LF shown as CR LF",
         "--imap lfcrlf",
         "stty -opost; printf 'up\\ndown\\n'; stty opost",
         {},
         "down"},
        {"local echo", "--echo", "stty raw -echo; cat > /dev/null", {"h", "i", "!"}, "hi!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove((dir / "line").c_str());
        startFarShell();
        auto term = startTerminal(c.options);
        ASSERT_TRUE(term->ok());
        waitForPrompt(*term);
        term->type(c.farCommand);
        term->sendKeys({"Enter"});
        // Nothing on the screen tells when the far command is ready, so a fixed pause stands in;
        // keys sent too soon could still reach the shell.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (const std::string& key : c.keys) term->sendKeys({key});
        bool seen = false;
        std::string screen;
        for (int i = 0; i < 100 && !seen; ++i) {
            screen = term->screen();
            // The text must begin a row. For the LF case, "down" in the echoed command stands
            // behind the prompt and does not count, and without the mapping it would start below
            // the end of "up", two columns in.
            seen = screen.find("\n" + c.expected) != std::string::npos;
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(seen) << screen;
        far_.reset();
    }
}

TEST_F(Terminal, BaudChangesAndTheStatusAndHelpAreShown) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("tmux");
    startFarShell();
    auto term = startTerminal("--baud 9600");
    ASSERT_TRUE(term->ok());
    waitForPrompt(*term);
    term->sendKeys({"C-t", "B"});
    term->waitForScreen("baud rate:", kScreenSeconds);
    term->sendKeys({"C-u"});
    term->type("57600");
    term->sendKeys({"Enter"});
    std::string screen = term->waitForScreen("now at 57600 baud", kScreenSeconds);
    EXPECT_NE(screen.find("now at 57600 baud"), std::string::npos) << screen;
    term->sendKeys({"C-t", "v"});
    // The status line is worded differently from the message above, so that message cannot satisfy
    // this wait.
    screen = term->waitForScreen("57600 baud, CTS", kScreenSeconds);
    EXPECT_NE(screen.find("57600 baud, CTS"), std::string::npos) << screen;
    // The reopened line still carries the console.
    term->type("echo rate-$((5*5))");
    term->sendKeys({"Enter"});
    screen = term->waitForScreen("rate-25", kScreenSeconds);
    EXPECT_NE(screen.find("rate-25"), std::string::npos) << screen;
    term->sendKeys({"C-t", "h"});
    screen = term->waitForScreen("change the baud rate", kScreenSeconds);
    EXPECT_NE(screen.find("change the baud rate"), std::string::npos) << screen;
    // A key without a command must be answered with a message that names it.
    term->sendKeys({"C-t", "Z"});
    screen = term->waitForScreen("no command on", kScreenSeconds);
    EXPECT_NE(screen.find("no command on 'Z'"), std::string::npos) << screen;
}

TEST_F(Terminal, LogHoldsWhatTheLineShowed) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("tmux");
    startFarShell();
    auto term = startTerminal("--log " + dir / "session.log");
    ASSERT_TRUE(term->ok());
    waitForPrompt(*term);
    term->type("echo logged-$((6*7))");
    term->sendKeys({"Enter"});
    term->waitForScreen("logged-42", kScreenSeconds);
    // Stopped by the menu, then what follows is not logged.
    term->sendKeys({"C-t", "f"});
    // Waiting here makes sure the next output comes after the log was closed.
    term->waitForScreen("logging stopped", kScreenSeconds);
    term->type("echo unlogged-$((6*7))");
    term->sendKeys({"Enter"});
    term->waitForScreen("unlogged-42", kScreenSeconds);
    // The log is read only after the tool has exited, when nothing more can be written to it.
    term->sendKeys({"C-t", "q"});
    term->waitForScreen("status=0", kScreenSeconds);
    std::string log = readFile(dir / "session.log");
    EXPECT_NE(log.find("logged-42"), std::string::npos) << log;
    // "unlogged-42" contains "logged-42", so the check above proves something only together with
    // this one.
    EXPECT_EQ(log.find("unlogged-42"), std::string::npos) << log;
}

// A text file typed onto the line at the pace asked for: cat on the far
// side stores exactly the file.
TEST_F(Terminal, MenuSendsATextFilePaced) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("tmux");
    std::string text;
    // Numbered lines make a lost, doubled or swapped line show up in the comparison.
    for (int i = 0; i < 40; ++i) text += "setenv line" + std::to_string(i) + " value\n";
    clitest::writeFile(dir / "near/script.txt", text);
    startFarShell();
    auto term = startTerminal("");
    ASSERT_TRUE(term->ok());
    waitForPrompt(*term);
    term->type("cat > got.txt");
    term->sendKeys({"Enter"});
    term->sendKeys({"C-t", "t"});
    term->waitForScreen("text file to send", kScreenSeconds);
    term->type("script.txt");
    term->sendKeys({"Enter"});
    term->waitForScreen("pause per character", kScreenSeconds);
    term->sendKeys({"C-u"});
    term->type("1");
    term->sendKeys({"Enter"});
    std::string screen = term->waitForScreen("text sent", kTransferSeconds);
    ASSERT_NE(screen.find("text sent"), std::string::npos) << screen;
    // Ctrl-D ends cat only at the start of a line, which holds because the text ends with a
    // newline.
    term->sendKeys({"C-d"});
    // cat may still be writing when the tool reports the text as sent, so the file is read again
    // until it matches.
    for (int i = 0; i < 100 && readFile(dir / "far/got.txt") != text; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(readFile(dir / "far/got.txt"), text);
}

// BREAK: an rfc2217:// server is asked to hold the line at space and, a
// quarter second later, to let it go; a socket:// line cannot carry one and
// the terminal says so.
TEST_F(Terminal, BreakGoesToTheServerOrIsRefusedWhereTheLineCannotCarryIt) {
    REQUIRE_PEER("tmux");
    const std::string iac = "\xFF", sb = "\xFA", se = "\xF0", comPort = "\x2C";
    const std::string agree = iac + "\xFD" + comPort;  // DO COM-PORT-OPTION
    // A telnet subnegotiation: FF FA opens it, 2C names the COM port option, 05 05 sets BREAK on
    // and FF F0 closes it. breakOff differs only in its second value, 06.
    const std::string breakOn = iac + sb + comPort + "\x05\x05" + iac + se;
    const std::string breakOff = iac + sb + comPort + "\x05\x06" + iac + se;
    {
        testsupport::FakeServer server;
        ASSERT_TRUE(server.ok());
        // Set up before the tool starts, because the tool negotiates while this test is waiting
        // for its screen.
        server.answerOpening(agree);
        auto term = startTerminal("", server.url("rfc2217"));
        ASSERT_TRUE(term->ok());
        // No shell stands behind the server, so the tool's own opening line takes the place of the
        // prompt as the sign that it is ready.
        std::string screen = term->waitForScreen("h: help", kScreenSeconds);
        server.finishAnswer();
        ASSERT_NE(screen.find("h: help"), std::string::npos) << screen;
        term->sendKeys({"C-t", "b"});
        screen = term->waitForScreen("BREAK sent", kScreenSeconds);
        EXPECT_NE(screen.find("BREAK sent"), std::string::npos) << screen;
        std::string commands = server.receiveFor(500);
        std::size_t on = commands.find(breakOn);
        ASSERT_NE(on, std::string::npos) << "no BREAK ON among " << commands.size() << " bytes";
        // The search starts at the BREAK ON, so an OFF that came earlier would not count.
        EXPECT_NE(commands.find(breakOff, on), std::string::npos) << "the BREAK was not ended";
        term->sendKeys({"C-t", "q"});
        term->waitForScreen("status=0", kScreenSeconds);
    }
    {
        testsupport::FakeServer server;
        ASSERT_TRUE(server.ok());
        auto term = startTerminal("", server.url("socket"));
        ASSERT_TRUE(term->ok());
        ASSERT_TRUE(server.accept());
        term->waitForScreen("h: help", kScreenSeconds);
        term->sendKeys({"C-t", "b"});
        std::string screen = term->waitForScreen("cannot carry a BREAK", kScreenSeconds);
        EXPECT_NE(screen.find("cannot carry a BREAK"), std::string::npos) << screen;
        // On a raw connection every byte is data to the far side, so a refused BREAK must leave
        // nothing on it.
        EXPECT_EQ(server.receiveFor(200), "") << "a raw line gets no commands";
        term->sendKeys({"C-t", "q"});
        screen = term->waitForScreen("status=0", kScreenSeconds);
        EXPECT_NE(screen.find("status=0"), std::string::npos) << screen;
    }
}

}  // namespace
