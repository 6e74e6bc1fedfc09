// SPDX-License-Identifier: MIT
// serialxfer as a user meets it: help, bad arguments, files it cannot send,
// devices it cannot open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

using clitest::runTool;

// A help line that an 80-column terminal would wrap, or a text broken off
// inside a parenthesis well before the margin (the next line's first word
// would have fitted with room to spare).
std::string badHelpLine(const std::string& help) {
    // Works on whole lines held in memory because the wrap rule needs to look one line ahead. The
    // first offending line is returned with its reason, so an empty result means the help passed.
    std::istringstream lines(help);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& line = all[i];
        if (line.size() > 80) return "too long: " + line;
        // The last line has no follower to pull a word from, so only the length rule applies to
        // it.
        if (i + 1 == all.size()) continue;
        // Parentheses are counted per line; one opened on an earlier line is not carried over.
        size_t opened = std::count(line.begin(), line.end(), '(');
        size_t closed = std::count(line.begin(), line.end(), ')');
        std::istringstream next(all[i + 1]);
        std::string word;
        next >> word;
        // With an open parenthesis, a line of 50 characters followed by "default" gives 50 + 1 + 7
        // = 58, so the word would have fitted and the line is reported. At 66 characters the sum
        // is 74 and the break is accepted. A blank next line yields an empty word and is never
        // reported.
        if (opened > closed && !word.empty() && line.size() + 1 + word.size() <= 72)
            return "broken wrap: " + line;
    }
    return "";
}

TEST(ToolUsage, HelpForEveryCommandExitsZero) {
    for (const char* command :
         {"send", "receive", "text-send", "text-capture", "dial", "demo", "terminal"}) {
        clitest::RunResult r = runTool({command, "--help"}, 10);
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.out.find("Usage: serialxfer " + std::string(command)), std::string::npos)
            << command;
        // Comparing with the empty string, rather than testing a flag, makes a failure print the
        // offending line.
        EXPECT_EQ(badHelpLine(r.out), "") << command;
    }
    clitest::RunResult overview = runTool({"--help"}, 10);
    EXPECT_EQ(overview.status, 0);
    EXPECT_NE(overview.out.find("Exit status"), std::string::npos);
}

// The long options on the option lines of a help text (lines whose first
// character after the blanks is '-'), each with whether it stands below the
// paragraph that begins "ZMODEM (-p zmodem)" and so belongs to that protocol.
struct ListedOption {
    // Keeps the leading dashes, so it can be passed to the tool as it stands.
    std::string name;
    bool zmodem;
};

// Walks the text line by line and collects names in order, without removing duplicates. The zmodem
// flag is never cleared, so every option after that heading counts as belonging to the protocol,
// down to the end of the text.
std::vector<ListedOption> listedOptions(const std::string& help) {
    std::vector<ListedOption> found;
    bool zmodem = false;
    size_t start = 0;
    while (start < help.size()) {
        size_t end = help.find('\n', start);
        // A last line without a newline runs to the end of the text; start then moves past the
        // size and the loop ends.
        if (end == std::string::npos) end = help.size();
        std::string line = help.substr(start, end - start);
        start = end + 1;
        if (line.rfind("ZMODEM (-p zmodem)", 0) == 0) zmodem = true;
        size_t first = line.find_first_not_of(' ');
        // Skips blank lines, lines that start in the first column, such as headings, and indented
        // lines of running text.
        if (first == std::string::npos || first == 0 || line[first] != '-') continue;
        // One line may name several options, and any named in its description is taken too. Single
        // hyphens inside a name do not start a new match, so "--data-bits" stays whole.
        for (size_t at = line.find("--"); at != std::string::npos; at = line.find("--", at + 2)) {
            size_t stop = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", at + 2);
            // When the name ends the line, stop is npos, and passing that as the count takes the
            // rest of the line.
            std::string name = line.substr(at, stop == std::string::npos ? stop : stop - at);
            // A bare "--" has size 2 and names no option.
            if (name.size() > 2) found.push_back({name, zmodem});
        }
    }
    return found;
}

// Takes the options from the tool's own help, so an option added to the help is tried here without
// touching the test. A new command does need a row in the table.
TEST(ToolUsage, EveryOptionTheHelpListsIsTakenByItsCommand) {
    clitest::TempDir dir;
    struct Case {
        const char* command;
        bool usesDevice;
        bool hasZmodem;  // the help has a ZMODEM paragraph with options of its own
    };
    const Case cases[] = {
        {"send", true, true},          {"receive", true, true}, {"text-send", true, false},
        {"text-capture", true, false}, {"dial", true, false},   {"demo", false, false},
        {"terminal", true, false},
    };
    for (const Case& c : cases) {
        std::vector<ListedOption> options = listedOptions(runTool({c.command, "--help"}, 10).out);
        // An empty list would let the loop below pass without trying anything.
        EXPECT_FALSE(options.empty()) << c.command;
        bool sawZmodem = false;
        for (const ListedOption& option : options) {
            if (option.name == "--help") continue;
            sawZmodem = sawZmodem || option.zmodem;
            // The option with a value and a word after it: whatever else is
            // wrong (no such device, a bad value, a stray argument) ends the
            // run before the line is used, but the option must be known.
            std::vector<std::string> args = {c.command};
            if (option.zmodem) args.insert(args.end(), {"-p", "zmodem"});
            // The directory is new and nothing creates this name in it, so the run has no device
            // to open.
            if (c.usesDevice) args.insert(args.end(), {"--device", dir / "no-such-tty"});
            args.insert(args.end(), {option.name, "1", dir / "missing.bin"});
            clitest::RunResult r = runTool(args, 20);
            std::string shown =
                std::string(c.command) + (option.zmodem ? " -p zmodem " : " ") + option.name;
            EXPECT_FALSE(r.timedOut) << shown;
            // The exit status is left unchecked because these runs may end for different reasons;
            // only a complaint about the option itself counts.
            EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << shown << ": " << r.err;
        }
        // Guards the heading match in listedOptions: if the heading were reworded, ZMODEM options
        // would be tried without "-p zmodem" and nothing else here would say why.
        EXPECT_EQ(sawZmodem, c.hasZmodem) << c.command;
    }
}

TEST(ToolUsage, BadArgumentsGiveUsageAndStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* says;  // part of the error text
    };
    // Each row should break one rule only, since the text looked for belongs to that rule.
    const Case cases[] = {
        {{}, "name a command"},
        {{"frobnicate"}, "unknown command"},
        {{"send", "a.bin"}, "--device"},
        {{"send", "--loopback"}, "at least one file"},
        {{"send", "--loopback", "--bogus", "a.bin"}, "unknown option '--bogus'"},
        {{"send", "--loopback", "--protocol", "kermit", "a.bin"},
         "unknown protocol 'kermit' (use auto, xmodem, xmodem-crc, xmodem-1k, ymodem, ymodem-g "
         "or zmodem)"},
        {{"send", "--loopback", "--baud", "fast", "a.bin"}, "--baud wants a whole number"},
        {{"send", "--device", "/dev/null", "--loopback", "a.bin"}, "not both"},
        {{"send", "--loopback", "--retry-factor", "11", "a.bin"}, "--retry-factor"},
        {{"receive", "--loopback"}, "--source"},
        {{"receive", "--device", "/dev/null", "name.bin"}, "takes the names from the sender"},
        {{"receive", "--device", "/dev/null", "-p", "xmodem"}, "one FILE"},
        {{"text-send", "--device", "/dev/null"}, "name one FILE"},
        {{"text-capture", "--device", "/dev/null", "--end-char", "300", "x.txt"}, "--end-char"},
        {{"dial", "--device", "/dev/null"}, "give the dialogue"},
        {{"dial", "--device", "/dev/null", "ATZ!", "OK||ERROR"}, "empty one"},
        {{"demo", "extra"}, "no arguments"},
    };
    for (const Case& c : cases) {
        clitest::RunResult r = runTool(c.args, 10);
        // An empty argument list has no first element to show.
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        // Status 2 also shows the order of checks: /dev/null as a device gives status 3 once the
        // arguments are in order, so here they were judged before the device was opened.
        EXPECT_EQ(r.status, 2) << shown << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << ": " << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << shown;
    }
}

TEST(ToolUsage, FilesThatCannotBeSentAreRefusedBeforeTheLineIsUsed) {
    clitest::TempDir dir;
    struct Case {
        std::string path;
        std::string says;
    };
    // Run as a user without rights to the locked file (root reads whatever
    // the permissions say), who may look into the directory.
    chmod(dir.path().c_str(), 0755);
    clitest::writeFile(dir / "locked.bin", "secret");
    // The mode is cleared only after the content is written, because opening the file for writing
    // needs the permission.
    chmod((dir / "locked.bin").c_str(), 0);
    // The / operator binds tighter than +, so the full path is built before it is joined to the
    // message.
    std::vector<Case> cases = {
        {dir / "missing.bin", "No such file or directory"},
        {dir.path(), "not a regular file"},
        {dir / "locked.bin", "cannot read " + dir / "locked.bin" + ": Permission denied"},
    };
    for (const Case& c : cases) {
        // The tool's path is spelled out because asUnprivilegedUser is given the whole command
        // line, which runTool would otherwise build.
        clitest::RunResult r =
            clitest::run(clitest::asUnprivilegedUser({clitest::toolPath(), "send", "--loopback",
                                                      "--baud", "0", "-p", "ymodem", c.path}),
                         10, clitest::ChildOptions{"/tmp", "", "", ""});
        EXPECT_EQ(r.status, 4) << c.path;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("sent"), std::string::npos)
            << "no success text for a refused file: " << r.err;
    }
}

TEST(ToolUsage, AnExistingXmodemFileIsNotReplacedWithoutOverwrite) {
    clitest::TempDir dir;
    clitest::writeFile(dir / "keep.bin", "precious");
    clitest::writeFile(dir / "src.bin", "data");
    clitest::RunResult r = runTool({"receive", "--loopback", "--baud", "0", "-p", "xmodem-crc",
                                    "--dir", dir.path(), "--source", dir / "src.bin", "keep.bin"},
                                   10);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("exists"), std::string::npos) << r.err;
    // The content is checked besides the status, since a run could truncate the file first and
    // still report a refusal.
    EXPECT_EQ(clitest::readFile(dir / "keep.bin"), "precious");
}

TEST(ToolUsage, ADeviceThatCannotBeOpenedGivesStatusThree) {
    clitest::TempDir dir;
    clitest::writeFile(dir / "plain.txt", "not a tty");
    for (const std::string& device : {dir / "no-such-tty", dir / "plain.txt"}) {
        clitest::RunResult r = runTool({"receive", "--device", device, "--quiet"}, 10);
        EXPECT_EQ(r.status, 3) << device;
        EXPECT_NE(r.err.find("cannot open " + device), std::string::npos) << r.err;
    }
    // A terminal this user may not open: the cause in words, not as an I/O error.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // grantpt sets the slave's owner and mode, and unlockpt must come before the slave can be
    // opened, so both precede the chmod below, which would otherwise be undone.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname returns a pointer to a static buffer, so the name is copied at once.
    std::string slave = ptsname(master);
    chmod(slave.c_str(), 0);
    for (const char* command : {"receive", "dial"}) {
        std::vector<std::string> args = {clitest::toolPath(), command, "--device", slave, "-q"};
        // Without a dialogue, dial would stop at its arguments with status 2 and never reach the
        // device.
        if (std::string(command) == "dial") args.insert(args.end(), {"AT!", "OK"});
        clitest::RunResult r = clitest::run(clitest::asUnprivilegedUser(args), 10,
                                            clitest::ChildOptions{"/tmp", "", "", ""});
        EXPECT_EQ(r.status, 3) << command << ": " << r.err;
        EXPECT_NE(r.err.find("cannot open " + slave + ": Permission denied"), std::string::npos)
            << r.err;
    }
    // The master stays open until both commands have run, because the slave's device node goes
    // away with it and the error would no longer be about permission.
    close(master);
    // A character device that is no terminal: said in words, not as an I/O error.
    for (const char* command : {"receive", "text-capture", "dial"}) {
        std::vector<std::string> args = {command, "--device", "/dev/null"};
        if (std::string(command) == "dial") {
            args.insert(args.end(), {"AT!", "OK"});
        } else if (std::string(command) == "text-capture") {
            args.push_back(dir / "x.txt");
        }
        clitest::RunResult r = runTool(args, 10);
        EXPECT_EQ(r.status, 3) << command << ": " << r.err;
        EXPECT_NE(r.err.find("cannot open /dev/null: not a terminal device"), std::string::npos)
            << r.err;
    }
}

TEST(ToolUsage, BlockTransfersRefuseFramingsOtherThanEightBitsWithoutParity) {
    struct {
        const char* protocol;
        const char* refusal;
    } const protocols[] = {{"ymodem", "XMODEM and YMODEM move 8-bit bytes"},
                           {"zmodem", "ZMODEM transfers move 8-bit bytes"}};
    for (const auto& p : protocols) {
        for (const char* command : {"send", "receive"}) {
            // The first element spells out its type so that the element type of the braced list
            // can be deduced; the second pair is then converted to it.
            for (std::vector<std::string> option :
                 {std::vector<std::string>{"--data-bits", "7"}, {"--parity", "even"}}) {
                // --device - too: a terminal program's line is refused the same way.
                for (const char* device : {"/dev/null", "-"}) {
                    std::vector<std::string> args = {command, "-p", p.protocol, "--device", device};
                    args.insert(args.end(), option.begin(), option.end());
                    // A send without a file is also refused with status 2, but for that reason and
                    // not for the framing.
                    if (std::string(command) == "send") args.push_back("a.bin");
                    clitest::RunResult r = runTool(args, 10);
                    // Status 2 rather than 3 for /dev/null means the framing was refused before
                    // the device was opened.
                    EXPECT_EQ(r.status, 2)
                        << p.protocol << " " << command << " " << option[0] << ": " << r.err;
                    EXPECT_NE(r.err.find(p.refusal), std::string::npos) << r.err;
                }
            }
        }
    }
    // Here the parity name itself is unknown, so the value is refused whatever the command does
    // with framings.
    clitest::RunResult badParity =
        runTool({"text-send", "--device", "/dev/null", "--parity", "mark", "a.txt"}, 10);
    EXPECT_EQ(badParity.status, 2);
    EXPECT_NE(badParity.err.find("--parity wants none, even or odd"), std::string::npos);
}

}  // namespace
