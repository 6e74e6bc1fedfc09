// SPDX-License-Identifier: MIT
// Cutting paths to their last component and numbering names.
#include "zmodem/file_names.h"

#include <cstring>

#include "platform/platform.h"

namespace zmt {
namespace {

bool separates(char c) {
    if (c == '/') return true;
    // Windows also cuts at its own separator and at a drive's colon; on POSIX
    // both are ordinary characters of a name ("10:30 report.txt").
    return platform::directorySeparator() == '\\' && (c == '\\' || c == ':');
}

}  // namespace

int32_t lastPathComponent(char* destination, const char* name, int32_t max) {
    const char* start = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (separates(*p)) start = p + 1;
    }
    int32_t n = 0;
    while (n < max && start[n] != '\0') {
        destination[n] = start[n];
        ++n;
    }
    destination[n] = '\0';
    return n;
}

bool numberedName(char* destination, int32_t size, const char* name, int32_t number) {
    // Room for the dot, ten digits and the terminator, so the text is never cut.
    if (static_cast<int64_t>(std::strlen(name)) + 12 > size) return false;
    platform::formatText(destination, static_cast<std::size_t>(size), "%s.%d", name,
                         static_cast<int>(number));
    return true;
}

}  // namespace zmt
