// SPDX-License-Identifier: MIT
// The tool's argument parsing and its dialogue scripts.
#include "cli/options.h"

#include <gtest/gtest.h>

#include "cli/cli_error.h"
#include "cli/dial/dial_script.h"

namespace {

using cli::OptionSpec;
using cli::parseArgs;

// Feeds word lists to the option, character and dialogue script parsers and checks the values that
// come out or the UsageError thrown. The option tests share this table, whose entries give a long
// name, a short letter or 0, and whether a value follows. Parsed values stay text until integer()
// converts them, so a bad number passes parseArgs and fails only when it is asked for.
const std::vector<OptionSpec> kSpecs = {
    {"baud", 0, true}, {"quiet", 'q', false}, {"protocol", 'p', true}, {"source", 0, true}};

TEST(Options, ValuesFlagsAndPositionalsInAnyOrder) {
    cli::ParsedArgs args =
        parseArgs({"a.bin", "--baud", "9600", "-q", "--protocol=ymodem-g", "b.bin", "--source", "x",
                   "--source", "y", "--", "--not-an-option"},
                  kSpecs);
    EXPECT_EQ(args.integer("baud", 1, 1000000, 0), 9600);
    EXPECT_TRUE(args.has("quiet"));
    EXPECT_EQ(args.text("protocol"), "ymodem-g");
    EXPECT_EQ(args.all("source"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(args.positionals(), (std::vector<std::string>{"a.bin", "b.bin", "--not-an-option"}));
    // The arguments after the name are the lowest value, the highest and the fallback, so an
    // option not given yields 7.
    EXPECT_EQ(args.integer("missing", 0, 10, 7), 7);
}

TEST(Options, MistakesAreUsageErrors) {
    // In order: unknown long name, unknown short letter, missing value, value given to a flag,
    // missing value after a short letter.
    const std::vector<std::vector<std::string>> mistakes = {
        {"--bogus"}, {"-x"}, {"--baud"}, {"--quiet=yes"}, {"-p"},
    };
    for (const auto& words : mistakes) {
        EXPECT_THROW(parseArgs(words, kSpecs), cli::UsageError) << words[0];
    }
    cli::ParsedArgs args = parseArgs({"--baud", "fast"}, kSpecs);
    EXPECT_THROW(args.integer("baud", 1, 1000000, 0), cli::UsageError);
    // 0 is below the minimum of 1 but equals the fallback, so it has to throw rather than pass for
    // an option not given.
    args = parseArgs({"--baud", "0"}, kSpecs);
    EXPECT_THROW(args.integer("baud", 1, 1000000, 0), cli::UsageError);
    args = parseArgs({"--baud", "12x"}, kSpecs);
    EXPECT_THROW(args.integer("baud", 1, 1000000, 0), cli::UsageError);
}

TEST(Options, CharactersByNumberCaretOrThemselves) {
    struct Case {
        const char* text;
        int value;
    };
    // A caret takes 64 off the upper-case character's code: Z is 90, so ^Z is 26. "none" gives -1,
    // which no byte from 0 to 255 can be.
    const Case cases[] = {{"26", 26}, {"0x1a", 26}, {"^Z", 26},   {"^z", 26},  {"^[", 27},
                          {"^@", 0},  {"#", '#'},   {"none", -1}, {"255", 255}};
    for (const Case& c : cases)
        EXPECT_EQ(cli::parseCharacter(c.text, "--end-char", true), c.value) << c.text;
    for (const char* bad : {"256", "-1", "^1", "ab", ""})
        EXPECT_THROW(cli::parseCharacter(bad, "--end-char", true), cli::UsageError) << bad;
    // The last argument says whether "none" is allowed.
    EXPECT_THROW(cli::parseCharacter("none", "--end-char", false), cli::UsageError);
}

TEST(DialScript, PairsOfTextAndAnswersWithKeywords) {
    // TIMEOUT counts in seconds, QUIET in milliseconds. TIMEOUT makes no step of its own but sets
    // the limit of later answers, so these nine words give six steps, with limits of 45000 before
    // it and 60000 after.
    std::vector<cli::DialStep> steps =
        cli::parseDialScript({"ATZ!", "OK", "TIMEOUT", "60", "QUIET", "500", "ATDT5551234!",
                              "CONNECT|BUSY|NO CARRIER", "ATH!"},
                             45000);
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].kind, cli::DialStep::Kind::Send);
    EXPECT_EQ(steps[0].text, "ATZ!");
    EXPECT_EQ(steps[1].kind, cli::DialStep::Kind::Expect);
    EXPECT_EQ(steps[1].limitMs, 45000);
    EXPECT_EQ(steps[2].kind, cli::DialStep::Kind::Quiet);
    EXPECT_EQ(steps[2].limitMs, 500);
    EXPECT_EQ(steps[4].text, "CONNECT|BUSY|NO CARRIER");
    EXPECT_EQ(steps[4].limitMs, 60000);
    EXPECT_EQ(steps[5].kind, cli::DialStep::Kind::Send);  // a last text without answers
}

TEST(DialScript, EmptyAnswersStepExpectsNothing) {
    // The empty answer keeps the pairing of text and answer intact but adds no step: Send, Send,
    // Expect.
    std::vector<cli::DialStep> steps = cli::parseDialScript({"ATZ!", "", "ATI!", "OK"}, 1000);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].kind, cli::DialStep::Kind::Send);
}

TEST(DialScript, ScriptsTheLibraryCannotCarryOutAreRefused) {
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"ATZ!", "OK||ERROR"},
        {"ATZ!", "|OK"},
        {"ATZ!", "A|B|C|D|E|F|G|H|I"},
        {std::string(257, 'A'), "OK"},
        {"TIMEOUT"},
        {"TIMEOUT", "soon", "ATZ!", "OK"},
        {"QUIET", "0"},
    };
    for (const auto& words : refused)
        EXPECT_THROW(cli::parseDialScript(words, 1000), cli::UsageError);
    EXPECT_EQ(cli::splitAnswers("CONNECT|BUSY"), (std::vector<std::string>{"CONNECT", "BUSY"}));
}

}  // namespace
