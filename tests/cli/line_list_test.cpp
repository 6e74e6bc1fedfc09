// SPDX-License-Identifier: MIT
// The lines of a run over many lines: which words choose it, the --devices
// file, and each line's directory name.
#include "cli/many_lines/line_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_error.h"

namespace {

// Checks how a run over several device lines is set up from plain words and strings.
// namesManyLines judges the raw words, parseDeviceList turns list text into device names, and
// lineName and lineDirectories turn device names into directory names. The tests share no state,
// and the tables of cases print the failing input.
TEST(LineList, WordsThatChooseManyLines) {
    struct Case {
        cli::Args words;
        bool many;
    };
    const Case cases[] = {
        {{"--device", "/dev/ttyS0", "a.bin"}, false},
        {{"--device", "/dev/ttyS0", "--device=/dev/ttyS1"}, true},
        {{"--devices", "rack.txt"}, true},
        {{"--device", "/dev/ttyS0", "--json"}, true},
        {{"--device", "/dev/ttyS0", "--dir-per-line={n}"}, true},
        // After "--" the words are file names.
        {{"--device", "/dev/ttyS0", "--", "--device", "--json"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::namesManyLines(c.words), c.many) << c.words.back();
}

TEST(LineList, DeviceListSkipsCommentsAndBlankLines) {
    // A # opens a comment only at the start of a line or after white space, so /dev/tty#9 stays
    // whole. The \r of a CRLF ending goes with the other blanks.
    std::string text =
        "# rack A\n/dev/ttyUSB0  # board 1\n/dev/tty#9\n\n   /dev/ttyUSB1  \r\n\t# "
        "spare\nsocket://host:4001\n/dev/pts/7";
    std::vector<std::string> expected = {"/dev/ttyUSB0", "/dev/tty#9", "/dev/ttyUSB1",
                                         "socket://host:4001", "/dev/pts/7"};
    EXPECT_EQ(cli::parseDeviceList(text), expected);
    EXPECT_TRUE(cli::parseDeviceList("# nothing\n\n").empty());
}

TEST(LineList, LineNamesComeFromTheDevice) {
    struct Case {
        const char* device;
        const char* name;
    };
    // What follows /dev/ is kept with its slashes as underscores. A name with nothing usable left,
    // such as "..", becomes "line".
    const Case cases[] = {
        {"/dev/ttyUSB3", "ttyUSB3"},
        {"/dev/pts/4", "pts_4"},
        {"socket://host:4001", "host_4001"},
        {"rfc2217://10.0.0.7:2217", "10.0.0.7_2217"},
        {"socket://[::1]:2000", "1_2000"},
        {"COM3", "COM3"},
        {"\\\\.\\COM12", "COM12"},
        {"../../etc", "etc"},
        {"..", "line"},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::lineName(c.device), c.name) << c.device;
}

TEST(LineList, DirectoriesNeverMeetNorLeaveTheReceiveDirectory) {
    std::vector<std::string> devices = {"/dev/ttyUSB0", "/dev/serial/ttyUSB0", "/dev/ttyUSB1"};
    EXPECT_EQ(cli::lineDirectories(devices, ""),
              (std::vector<std::string>{"ttyUSB0", "serial_ttyUSB0", "ttyUSB1"}));
    // A clash is first settled by taking in the parent directories, then by a number: the third
    // device comes out as ttyUSB0_2.
    EXPECT_EQ(cli::lineDirectories({"/dev/ttyUSB0", "/dev/x/../ttyUSB0", "/dev/ttyUSB0_"}, ""),
              (std::vector<std::string>{"ttyUSB0", "x_.._ttyUSB0", "ttyUSB0_2"}));
    EXPECT_EQ(
        cli::lineDirectories(devices, "rack/{n}-{line}"),
        (std::vector<std::string>{"rack/1-ttyUSB0", "rack/2-serial_ttyUSB0", "rack/3-ttyUSB1"}));
    // Refused are patterns that climb out, are absolute or name a drive, give all three devices
    // one directory ("fixed"), or hold an empty path part.
    for (const char* refused :
         {"../{line}", "a/../../{n}", "/srv/{line}", "C:{n}", "fixed", "a//{n}"})
        EXPECT_THROW(cli::lineDirectories(devices, refused), cli::UsageError) << refused;
}

}  // namespace
