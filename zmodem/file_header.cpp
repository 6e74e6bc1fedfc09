// SPDX-License-Identifier: MIT
// Building and reading the ZFILE subpacket.
#include "zmodem/file_header.h"

#include <cstring>

#include "platform/platform.h"

namespace zmt {
namespace {

// Digits in base from p on; blanks before them are skipped. Returns false
// when there are none. Values beyond 2^62 stop growing.
bool readNumber(const char*& p, int base, int64_t& value) {
    while (*p == ' ') ++p;
    const char* start = p;
    value = 0;
    while (*p >= '0' && *p < '0' + base) {
        // Tested before multiplying: a value below 2^58 times 10 plus a digit still fits 64 signed
        // bits. Later digits are passed over without counting.
        if (value < (int64_t{1} << 58)) value = value * base + (*p - '0');
        ++p;
    }
    return p != start;
}

}  // namespace

int32_t buildFileHeader(uint8_t* buffer, int32_t capacity, const char* name, int64_t size,
                        int64_t modified, uint32_t mode) {
    auto nameLength = static_cast<int32_t>(std::strlen(name));
    if (nameLength + 1 >= capacity) return -1;
    std::memcpy(buffer, name, static_cast<std::size_t>(nameLength) + 1);
    char* fields = reinterpret_cast<char*>(buffer) + nameLength + 1;
    std::size_t room = static_cast<std::size_t>(capacity - nameLength - 1);
    int32_t n = platform::formatText(fields, room, "%lld %llo %o 0", static_cast<long long>(size),
                                     static_cast<unsigned long long>(modified < 0 ? 0 : modified),
                                     static_cast<unsigned>(mode));
    // Also refuses n = room - 1, the length that a text cut to the room would have.
    if (static_cast<std::size_t>(n) + 1 >= room) return -1;
    // Both zero bytes count: "a.txt" with the fields "100 0 0 0" gives 5 + 1 + 9 + 1 = 16.
    return nameLength + 1 + n + 1;
}

bool parseFileHeader(uint8_t* buffer, int32_t length, FileHeader& header) {
    buffer[length] = 0;
    auto* text = reinterpret_cast<const char*>(buffer);
    auto nameLength = static_cast<int32_t>(std::strlen(text));
    // The zero just written stops strlen at length at the latest, so reaching length means the
    // subpacket had no zero of its own. An empty name passes.
    if (nameLength >= length) return false;
    header.name = text;
    header.size = -1;
    header.modified = 0;
    header.mode = 0;
    const char* p = text + nameLength + 1;
    int64_t value = 0;
    // The first field missing ends the reading without failing, and those after it keep their
    // defaults: "100 14" gives size 100, modified 12 (octal 14) and mode 0.
    if (!readNumber(p, 10, value)) return true;
    header.size = value;
    if (!readNumber(p, 8, value)) return true;
    header.modified = value;
    if (!readNumber(p, 8, value)) return true;
    header.mode = static_cast<uint32_t>(value & 0xFFFFFFFF);
    return true;
}

}  // namespace zmt
