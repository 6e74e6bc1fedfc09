/* SPDX-License-Identifier: MIT */
// One table of received file names for every test of the name check: the
// libraries' verdict and the tool's reason must agree on each row.
#pragma once

namespace testsupport {

struct ReceivedNameCase {
    const char* name;
    bool posixAccepts;
    bool windowsAccepts;
    const char* says;  // part of the tool's reason wherever the name is refused
};

inline constexpr ReceivedNameCase kReceivedNames[] = {
    {"report.txt", true, true, ""},
    {"gr\xC3\xBC\xC3\x9F"
     "e \xC3\xB1.txt",
     true, true, ""},
    {"caf\xC3\xA9", true, true, ""},  // continuation bytes 0xA9 are no C1 control
    {"dash\xE2\x80\x90"
     "ok",
     true, true, ""},  // U+2010 HYPHEN: not a bidirectional control
    {".hidden", true, true, ""},
    {"a..b", true, true, ""},
    {"CONSOLE.log", true, true, ""},
    {"COM10", true, true, ""},
    {"LPT0.txt", true, true, ""},
    {"", false, false, "empty"},
    {".", false, false, "names a directory"},
    {"..", false, false, "names a directory"},
    {"dir/file", false, false, "directory separator"},
    {"tab\there", false, false, "control character (0x09)"},
    {"del\x7F", false, false, "control character (0x7F)"},
    {"c1\xC2\x85"
     "next",
     false, false, "U+0085"},
    {"invoice\xE2\x80\xAE"
     "fdp.exe",
     false, false, "U+202E"},
    {"isolate\xE2\x81\xA6"
     "x",
     false, false, "U+2066"},
    {"mark\xE2\x80\x8F", false, false, "U+200F"},
    {"arabic\xD8\x9C"
     "mark",
     false, false, "U+061C"},
    {"a:b", true, false, "':'"},
    {"a<b", true, false, "'<'"},
    {"back\\slash", true, false, "'\\'"},
    {"name.", true, false, "dot or blank"},
    {"name ", true, false, "dot or blank"},
    {"CON", true, false, "device CON"},
    {"nul.txt", true, false, "device NUL"},
    {"COM1 .txt", true, false, "device COM1"},
    {"COM\xB9", true, false, "device COM"},      // superscript one as a Latin-1 byte
    {"COM\xC2\xB9", true, false, "device COM"},  // and in UTF-8
    {"lpt\xC2\xB2.log", true, false, "device LPT"},
};

}  // namespace testsupport
