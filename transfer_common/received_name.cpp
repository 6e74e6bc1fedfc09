// SPDX-License-Identifier: MIT
// The confinement of received names.
#include "transfer_common/received_name.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "platform/platform.h"

namespace xfer {
namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameLetters(const char* text, std::size_t length, const char* word) {
    if (std::strlen(word) != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (upper(text[i]) != word[i]) return false;
    }
    return true;
}

bool superscriptDigit(unsigned char c) {
    return c == 0xB9 || c == 0xB2 || c == 0xB3;
}

// The port number after COM or LPT: '1'..'9', or superscript one, two or
// three, which Windows also takes as one; as a Latin-1 byte or in UTF-8.
bool portNumber(const char* text, std::size_t length) {
    auto u0 = static_cast<unsigned char>(text[0]);
    if (length == 1) return (text[0] >= '1' && text[0] <= '9') || superscriptDigit(u0);
    return length == 2 && u0 == 0xC2 && superscriptDigit(static_cast<unsigned char>(text[1]));
}

// The code point of a UTF-8 sequence of two or three bytes at p that is a
// C1 control (U+0080..U+009F) or a bidirectional control (U+061C, U+200E,
// U+200F, U+202A..U+202E, U+2066..U+2069); 0 for anything else.
uint32_t hiddenControlAt(const unsigned char* p) {
    if (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) return p[1];
    if (p[0] == 0xD8 && p[1] == 0x9C) return 0x061C;
    if (p[0] != 0xE2 || p[1] == 0 || p[2] == 0) return 0;
    uint32_t code = 0x2000 | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    if (p[1] != 0x80 && p[1] != 0x81) return 0;
    bool bidi = code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
                (code >= 0x2066 && code <= 0x2069);
    return bidi ? code : 0;
}

}  // namespace

bool windowsDeviceName(const char* name) {
    // Windows looks only at the part before the first dot, and ignores the
    // blanks at its end.
    std::size_t length = std::strcspn(name, ".");
    while (length > 0 && name[length - 1] == ' ') --length;
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (sameLetters(name, length, device)) return true;
    }
    return length >= 4 && (sameLetters(name, 3, "COM") || sameLetters(name, 3, "LPT")) &&
           portNumber(name + 3, length - 3);
}

int32_t lastNameComponent(char* destination, const char* name, int32_t max) {
    const char* start = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == ':' || *p == '/' || *p == '\\') start = p + 1;
    }
    int32_t n = 0;
    while (n < max && start[n] != '\0') {
        destination[n] = start[n];
        ++n;
    }
    destination[n] = '\0';
    return n;
}

NameCheck checkReceivedName(const char* name, bool windowsRules) {
    NameCheck check;
    if (name[0] == '\0') {
        check.fault = NameFault::Empty;
        return check;
    }
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        check.fault = NameFault::DotName;
        return check;
    }
    for (const char* p = name; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        check.character = c;
        if (c < 0x20 || c == 0x7F) {
            check.fault = NameFault::ControlCharacter;
            return check;
        }
        if (c == '/') {
            check.fault = NameFault::Separator;
            return check;
        }
        if (uint32_t hidden = hiddenControlAt(reinterpret_cast<const unsigned char*>(p))) {
            check.fault = NameFault::HiddenControl;
            check.character = hidden;
            return check;
        }
        if (windowsRules && std::strchr("<>:\"\\|?*", c) != nullptr) {
            check.fault = NameFault::WindowsCharacter;
            return check;
        }
    }
    check.character = 0;
    if (!windowsRules) return check;
    char last = name[std::strlen(name) - 1];
    if (last == '.' || last == ' ') {
        check.fault = NameFault::WindowsTrailing;
    } else if (windowsDeviceName(name)) {
        // On Windows such a name writes to the device and reports success.
        check.fault = NameFault::WindowsDevice;
    }
    return check;
}

bool acceptableReceivedName(const char* name) {
    return checkReceivedName(name, platform::deviceNamesReserved()).fault == NameFault::None;
}

}  // namespace xfer
