// SPDX-License-Identifier: MIT
// The tool's check of received file names: what Windows cannot store or
// would take for a device is refused with a reason; ordinary names pass.
#include "cli/received_name.h"

#include <gtest/gtest.h>

#include "cli/os/files.h"
#include "tests/support/received_names.h"

namespace {

// Feeds names to two checks: cli::windowsNameProblem, which applies the Windows rules on whatever
// system the test runs, and cli::receivedNameProblem, which follows
// cli::os::namesFollowWindowsRules(). Both give an empty string for a name that passes and a
// reason for one that does not. The tests look for a fragment of the reason, so the wording around
// it may change freely.
TEST(ReceivedName, WindowsRefusesDevicesReservedCharactersAndTrailingDots) {
    struct Case {
        const char* name;
        const char* says;  // part of the reason; empty for a valid name
    };
    // The first eight are near misses that must pass: COM10 has a digit too many, and LPT0 a digit
    // outside 1 to 9. Device names count in either case and before the first dot, so Aux.tar.gz is
    // AUX, and the blank in "COM1 .txt" does not hide COM1. "\xC2\xB9" is a superscript one in
    // UTF-8.
    const Case cases[] = {
        {"report.txt", ""},
        {"grüße ñ.txt", ""},
        {"CONSOLE.log", ""},
        {"COM10", ""},
        {"LPT0.txt", ""},
        {"nul-ish", ""},
        {".hidden", ""},
        {"a..b", ""},
        {"CON", "device CON"},
        {"con", "device CON"},
        {"nul.txt", "device NUL"},
        {"Aux.tar.gz", "device AUX"},
        {"PRN", "device PRN"},
        {"COM1", "device COM1"},
        {"com9.log", "device COM9"},
        {"LPT3", "device LPT3"},
        {"COM1 .txt", "device COM1"},
        {"COM\xC2\xB9", "device COM"},
        {"CONIN$", "device CONIN$"},
        {"name.", "dot or blank"},
        {"name ", "dot or blank"},
        {"a<b", "'<'"},
        {"a:b", "':'"},
        {"what?", "'?'"},
        {"star*", "'*'"},
        {"pipe|", "'|'"},
        {"quote\"", "'\"'"},
        {"back\\slash", "'\\'"},
        {"tab\there", "control character"},
        {"", "empty"},
    };
    for (const Case& c : cases) {
        std::string problem = cli::windowsNameProblem(c.name);
        // Valid names need their own branch: find("") succeeds in any string, so the other branch
        // would let every reason through.
        if (c.says[0] == '\0') {
            EXPECT_EQ(problem, "") << c.name;
        } else {
            EXPECT_NE(problem.find(c.says), std::string::npos) << c.name << ": " << problem;
        }
    }
}

TEST(ReceivedName, TheWindowsRulesApplyWhereTheSystemHasThem) {
    for (const char* name : {"", ".", ".."})
        EXPECT_NE(cli::receivedNameProblem(name), "") << "'" << name << "'";
    EXPECT_NE(cli::receivedNameProblem("dir/file"), "");
    EXPECT_EQ(cli::receivedNameProblem("file.bin"), "");
    // One assertion serves both kinds of system: the name passes exactly where the Windows rules
    // do not hold.
    EXPECT_EQ(cli::receivedNameProblem("aux.txt").empty(), !cli::os::namesFollowWindowsRules());
    EXPECT_EQ(cli::receivedNameProblem("ends.").empty(), !cli::os::namesFollowWindowsRules());
}

// The shared table: the tool refuses exactly what the libraries refuse, and
// says why.
TEST(ReceivedName, AgreesWithTheLibrariesAndSaysWhy) {
    bool windows = cli::os::namesFollowWindowsRules();
    for (const testsupport::ReceivedNameCase& c : testsupport::kReceivedNames) {
        std::string underWindows = cli::windowsNameProblem(c.name);
        EXPECT_EQ(underWindows.empty(), c.windowsAccepts) << c.name << ": " << underWindows;
        std::string here = cli::receivedNameProblem(c.name);
        EXPECT_EQ(here.empty(), windows ? c.windowsAccepts : c.posixAccepts) << c.name;
        // Both reasons must contain the same fragment from the table.
        for (const std::string& problem : {underWindows, here}) {
            if (!problem.empty()) {
                EXPECT_NE(problem.find(c.says), std::string::npos) << c.name << ": " << problem;
            }
        }
    }
}

}  // namespace
