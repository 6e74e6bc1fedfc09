// SPDX-License-Identifier: MIT
#include "cli/received_name.h"

#include <cctype>
#include <cstdio>

#include "cli/os/files.h"
#include "transfer_common/received_name.h"

namespace cli {
namespace {

// Turns the verdict of the shared name check into a phrase that fits after "refused the received
// name". Both public functions run xfer::checkReceivedName and hand its result to describe, which
// picks the words by fault and adds the offending character or device where there is one. An empty
// text means the name is accepted, so callers test for emptiness. Nothing is stored between calls.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The device part of a name Windows takes for a device: what comes before
// the first dot, without the blanks at its end.
std::string devicePart(const std::string& name) {
    // Without a dot, find gives npos and substr takes the whole name. "nul .txt" gives the stem
    // "nul ", which becomes "NUL".
    std::string stem = name.substr(0, name.find('.'));
    size_t lastKept = stem.find_last_not_of(' ');
    return upper(lastKept == std::string::npos ? "" : stem.substr(0, lastKept + 1));
}

// The problem found by the one check of received names, in words.
std::string describe(const std::string& name, const xfer::NameCheck& check) {
    char code[16];
    switch (check.fault) {
        case xfer::NameFault::None:
            return "";
        case xfer::NameFault::Empty:
            return "it is empty (nothing is left once a directory part is dropped)";
        case xfer::NameFault::DotName:
            return "'" + name + "' names a directory, not a file";
        case xfer::NameFault::Separator:
            return "it holds a directory separator";
        case xfer::NameFault::ControlCharacter:
            // The character is shown as its code, since printing it could disturb the terminal: a
            // bell reads 0x07.
            std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(check.character));
            return std::string("it holds a control character (") + code + ")";
        case xfer::NameFault::HiddenControl:
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(check.character));
            return std::string("it holds the invisible control character ") + code +
                   ", which can make a name read as another";
        case xfer::NameFault::WindowsCharacter:
            return std::string("it holds '") + static_cast<char>(check.character) +
                   "', which Windows reserves";
        case xfer::NameFault::WindowsTrailing:
            return "it ends in a dot or blank, which Windows drops";
        case xfer::NameFault::WindowsDevice:
            return "it names the device " + devicePart(name) + " on Windows";
    }
    return "";
}

}  // namespace

std::string windowsNameProblem(const std::string& name) {
    // true applies the Windows rules on whatever system this runs.
    return describe(name, xfer::checkReceivedName(name.c_str(), true));
}

std::string receivedNameProblem(const std::string& name) {
    // Here the system decides: "aux.txt" is refused only where names follow the Windows rules.
    return describe(name, xfer::checkReceivedName(name.c_str(), os::namesFollowWindowsRules()));
}

}  // namespace cli
