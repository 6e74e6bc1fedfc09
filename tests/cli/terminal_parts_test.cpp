// SPDX-License-Identifier: MIT
// The terminal's parts that decide about bytes: the escape key and command
// keys, the CR/LF mappings, the ZMODEM greeting spotter, the status text and
// path completion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/terminal/terminal_autozmodem.h"
#include "cli/terminal/terminal_console.h"
#include "cli/terminal/terminal_keys.h"
#include "cli/terminal/terminal_status.h"
#include "tests/support/child_process.h"

namespace {

using cli::GreetingSpotter;
using cli::KeySplitter;
using cli::NewlineMap;
using Seen = cli::ZmodemWatch::Seen;

// Calls the terminal's byte handling directly, with no console or line behind it. KeySplitter and
// GreetingSpotter carry state from one call to the next, so their tests feed input in chunks, cut
// sequences between two reads and start each case with a new object. The key, newline and status
// functions are checked by plain input and output, and path completion runs on real files in a
// temporary directory.
const std::string kZrqinit =
    "**\x18"
    "B0000000000000000\r\x8a\x11";
// The literal is broken after \x18 because a hex escape takes in every hex digit that follows, and
// B is one.
const std::string kZrinit =
    "**\x18"
    "B0100000023be50\r\x8a\x11";

TEST(TerminalKeys, EscapeKeyIsReadInEveryForm) {
    // A letter stands for its control code, its place in the alphabet: t is the 20th letter, hence
    // 0x14. Bare numbers are decimal, so "29" and "0x1d" are the same key.
    struct Case {
        const char* text;
        int key;
    } cases[] = {{"t", 0x14},  {"a", 0x01},    {"C-t", 0x14}, {"c-a", 0x01},
                 {"^T", 0x14}, {"0x1d", 0x1d}, {"29", 29}};
    for (const Case& c : cases) EXPECT_EQ(cli::parseEscapeKey(c.text), c.key) << c.text;
    EXPECT_THROW(cli::parseEscapeKey("Ctrl-T"), cli::UsageError);
}

TEST(TerminalKeys, EscapeKeySplitsCommandsAndTwiceSendsItself) {
    struct Case {
        std::vector<std::string> chunks;  // typed in these reads
        std::string toLine;               // everything sent, in order
        std::vector<int> commands;
    } cases[] = {
        {{"ls\r"}, "ls\r", {}},
        {{"a\x14q"}, "a", {'q'}},
        {{"\x14\x14x"}, "\x14x", {}},
        // The escape key as the last byte of one read and its command in the next.
        {{"ab\x14", "sz"}, "abz", {'s'}},
        {{"\x14", "\x14", "y"}, "\x14y", {}},
        {{"1\x14h2\x14?3"}, "123", {'h', '?'}},
    };
    for (const Case& c : cases) {
        // One splitter serves all chunks of a case, since it has to remember an escape key that
        // ended a read. With "ab\x14" and then "sz", the s becomes a command and only z goes to
        // the line.
        KeySplitter splitter(0x14);
        std::string sent;
        std::vector<int> commands;
        for (const std::string& chunk : c.chunks) {
            for (const KeySplitter::Piece& piece : splitter.split(chunk)) {
                sent += piece.toLine;
                // A negative commandKey marks a piece that carries no command.
                if (piece.commandKey >= 0) commands.push_back(piece.commandKey);
            }
        }
        EXPECT_EQ(sent, c.toLine) << c.chunks.front();
        EXPECT_EQ(commands, c.commands) << c.chunks.front();
    }
}

TEST(TerminalKeys, CommandLettersFollowTheUsualTerminals) {
    struct Case {
        int key;
        cli::TerminalCommand command;
    } cases[] = {{'q', cli::TerminalCommand::Quit},       {0x18, cli::TerminalCommand::Quit},
                 {'s', cli::TerminalCommand::SendFiles},  {'r', cli::TerminalCommand::ReceiveFiles},
                 {0x1c, cli::TerminalCommand::SendBreak}, {0x03, cli::TerminalCommand::ToggleEcho},
                 {'B', cli::TerminalCommand::ChangeBaud}, {'f', cli::TerminalCommand::ToggleLog},
                 {'?', cli::TerminalCommand::Help},       {'Z', cli::TerminalCommand::None}};
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(cli::commandForKey(c.key)), static_cast<int>(c.command))
            << c.key;
}

TEST(TerminalKeys, NewlineMapsChangeOnlyCrAndLf) {
    // The input has a lone CR, a lone LF and a CR LF pair. Mapping goes byte by byte and does not
    // treat the pair as one newline: crlf turns it into two LFs, and crcrlf into CR LF LF.
    struct Case {
        const char* map;
        std::string out;
    } cases[] = {{"none", "a\rb\nc\r\n"},       {"crlf", "a\nb\nc\n\n"},
                 {"crcrlf", "a\r\nb\nc\r\n\n"}, {"lfcr", "a\rb\rc\r\r"},
                 {"lfcrlf", "a\rb\r\nc\r\r\n"}, {"igncr", "ab\nc\n"},
                 {"ignlf", "a\rbc\r"}};
    for (const Case& c : cases) {
        NewlineMap map = cli::parseNewlineMap(c.map);
        EXPECT_EQ(cli::applyNewlineMap("a\rb\nc\r\n", map), c.out) << c.map;
        // The name must lead back to the text that was parsed.
        EXPECT_STREQ(cli::newlineMapName(map), c.map);
    }
    EXPECT_THROW(cli::parseNewlineMap("cr"), cli::UsageError);
    // Stepping through every mapping comes back to none.
    NewlineMap map = cli::nextNewlineMap(NewlineMap::None);
    int steps = 1;
    // The limit of 20 ends the loop if the cycle never returns to None. Counting starts at 1 for
    // the call above, so six other mappings and the return to None make 7.
    for (; map != NewlineMap::None && steps < 20; ++steps) map = cli::nextNewlineMap(map);
    EXPECT_EQ(steps, 7);
}

TEST(TerminalGreetingSpotter, ShowsConsoleTextAndStopsAtAGreeting) {
    // In "sz in one read" the text before the greeting is 11 bytes and the first star is shown
    // too, so 12 bytes are consumed and the rest stays queued for the transfer. When the bytes
    // have already been taken from the queue (leftInQueue false), the whole last chunk counts as
    // consumed, here 5.
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        bool leftInQueue;
        std::string shown;     // everything shown, in order
        Seen seen;             // in the last chunk
        std::size_t consumed;  // of the last chunk
    } cases[] = {
        {"plain text",
         {"login: ", "root\r\n** stars **"},
         true,
         "login: root\r\n** stars **",
         Seen::Nothing,
         17},
        {"sz in one read",
         {"$ sz f\r\nrz\r" + kZrqinit},
         true,
         "$ sz f\r\nrz\r*",
         Seen::ZmodemSender,
         12},
        {"rz after text",
         {"rz waiting\r\n" + kZrinit},
         true,
         "rz waiting\r\n*",
         Seen::ZmodemReceiver,
         13},
        {"greeting split over reads",
         {"ok *", "*\x18", "B00000"},
         true,
         "ok **",
         Seen::ZmodemSender,
         0},
        {"split, line read already",
         {"ok **\x18"
          "B",
          "00000"},
         false,
         "ok **",
         Seen::ZmodemSender,
         5},
        {"CAN without greeting", {"a*\x18", "x"}, true, "a*\x18x", Seen::Nothing, 1},
        {"other hex header",
         {"**\x18"
          "B0400"},
         true,
         "**\x18"
         "B0400",
         Seen::Nothing,
         8},
    };
    for (const Case& c : cases) {
        GreetingSpotter spotter;
        std::string shown;
        GreetingSpotter::Decision d;
        for (const std::string& chunk : c.chunks) {
            // Each call replaces d, so seen and consume describe the last chunk, while the shown
            // text is added up over all of them.
            d = spotter.decide(chunk, c.leftInQueue);
            shown += d.show;
        }
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(static_cast<int>(d.seen), static_cast<int>(c.seen)) << c.name;
        EXPECT_EQ(d.consume, c.consumed) << c.name;
    }
}

TEST(TerminalGreetingSpotter, HeldBytesAreShownWhenNothingFollows) {
    GreetingSpotter spotter;
    // The CAN and the B could be the start of a greeting, so they are held back and only "x*" is
    // shown.
    EXPECT_EQ(spotter
                  .decide("x*\x18"
                          "B",
                          true)
                  .show,
              "x*");
    EXPECT_TRUE(spotter.holding());
    EXPECT_EQ(spotter.release(),
              "\x18"
              "B");
    EXPECT_FALSE(spotter.holding());
    // After release() the spotter starts afresh: this 0 is plain text and does not continue the B
    // given out before.
    EXPECT_EQ(spotter.decide("0", true).show, "0");
}

TEST(TerminalStatus, TextGivesPercentRateAndTimeLeft) {
    // 50000 bytes in 2 seconds are 25.0 kB/s, with 1000 bytes to the kB, and the other 50000 need
    // 2 seconds more.
    EXPECT_EQ(cli::transferStatusText("f.bin", 50000, 100000, 2.0),
              "f.bin   50%  25.0 kB/s  0:02 left");
    // With no time elapsed there is no rate to work out, so rate and time left are omitted.
    EXPECT_EQ(cli::transferStatusText("f.bin", 0, 100000, 0), "f.bin    0%");
    // A total of 0 means the size is not known: the byte count takes the place of the percentage.
    EXPECT_EQ(cli::transferStatusText("g", 3000, 0, 1.0), "g  3000 bytes  3.0 kB/s");
}

TEST(TerminalPathCompletion, CompletesAsFarAsTheNamesAgree) {
    clitest::TempDir dir;
    clitest::writeFile(dir / "alpha.bin", "1");
    clitest::writeFile(dir / "alpine.txt", "2");
    clitest::writeFile(dir / "beta.txt", "3");
    std::string candidates;
    // A single matching file is completed to its end, and a blank closes the name.
    EXPECT_EQ(cli::pathCompletion(dir / "b", &candidates), "eta.txt ");
    EXPECT_EQ(cli::pathCompletion(dir / "a", &candidates), "lp");
    // After "alp" the names differ, h against i, so nothing can be added and the candidates are
    // listed instead.
    EXPECT_EQ(cli::pathCompletion(dir / "alp", &candidates), "");
    EXPECT_EQ(candidates, "alpha.bin  alpine.txt  ");
    ASSERT_EQ(clitest::run({"mkdir", dir / "sub"}, 5).status, 0);
    clitest::writeFile(dir / "sub/inner.bin", "4");
    // A directory gets a slash and no blank, so that typing can go on inside it.
    EXPECT_EQ(cli::pathCompletion(dir / "s", &candidates), "ub/");
    EXPECT_EQ(cli::pathCompletion(dir / "sub/", &candidates), "inner.bin ");
    EXPECT_EQ(cli::pathCompletion(dir / "z", &candidates), "");
    EXPECT_EQ(candidates, "");
}

}  // namespace
