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

// '1'..'9', or Latin-1 superscript one, two or three, which Windows also
// takes as a port number.
bool portDigit(char c) {
    auto u = static_cast<unsigned char>(c);
    return (c >= '1' && c <= '9') || u == 0xB9 || u == 0xB2 || u == 0xB3;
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
    return length == 4 && (sameLetters(name, 3, "COM") || sameLetters(name, 3, "LPT")) &&
           portDigit(name[3]);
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

bool acceptableReceivedName(const char* name) {
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        return false;
    }
    for (const char* p = name; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return false;
    }
    // On Windows such a name writes to the device and reports success.
    return !(platform::deviceNamesReserved() && windowsDeviceName(name));
}

}  // namespace xfer
