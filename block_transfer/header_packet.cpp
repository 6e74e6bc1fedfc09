// SPDX-License-Identifier: MIT
// Building and reading the text of packet 0.
#include "block_transfer/header_packet.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "block_transfer/port_transfer.h"
#include "platform/platform.h"

namespace bkt {
namespace {

// Octal digits that still fit a signed 64-bit value (2^63 - 1 has 21).
constexpr int kMostOctalDigits = 21;

// Bytes that name, a zero byte, fields and a terminating zero take.
std::size_t needed(std::size_t nameLength, std::size_t fieldsLength) {
    return nameLength + 1 + fieldsLength + 1;
}

// An octal number at *p followed by a blank or the end; -1 when there is none.
int64_t octalField(const char*& p) {
    int64_t value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '7'; ++p) {
        if (++digits > kMostOctalDigits) return -1;
        value = value * 8 + (*p - '0');
    }
    if (digits == 0 || (*p != ' ' && *p != '\0')) return -1;
    return value;
}

}  // namespace

int32_t formatSizeFields(char* text, std::size_t capacity, int32_t size,
                         const FileDetails& details) {
    int32_t length = platform::formatText(text, capacity, "%d", size);
    if (details.modified < 0 || details.mode < 0) return length;
    for (int64_t value : {details.modified, details.mode}) {
        char digits[kMostOctalDigits + 2];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + (value & 7));
            value >>= 3;
        } while (value != 0);
        digits[count++] = ' ';
        // Whole fields only: a cut one would say something else.
        if (static_cast<std::size_t>(length) + static_cast<std::size_t>(count) >= capacity) break;
        while (count > 0) text[length++] = digits[--count];
        text[length] = '\0';
    }
    return length;
}

int32_t layOutHeaderPacket(uint8_t* block, const char* name, const char* fields, int32_t sizeLength,
                           bool longAllowed) {
    std::size_t nameLength = std::strlen(name);
    std::size_t fieldsLength = std::strlen(fields);
    auto shortBlock = static_cast<std::size_t>(kShortBlock);
    int32_t blockSize = kShortBlock;
    if (needed(nameLength, fieldsLength) > shortBlock) {
        if (longAllowed &&
            needed(nameLength, fieldsLength) <= static_cast<std::size_t>(kLongBlock)) {
            blockSize = kLongBlock;
        } else {
            // The size alone, and as much of the name as fits beside it.
            fieldsLength = static_cast<std::size_t>(sizeLength);
            std::size_t room = shortBlock - needed(0, fieldsLength);
            if (nameLength > room) nameLength = room;
        }
    }
    std::memset(block, 0, static_cast<std::size_t>(blockSize));
    // The zeroed block ends the name and the fields.
    std::copy_n(name, nameLength, block);
    std::copy_n(fields, fieldsLength, block + nameLength + 1);
    return blockSize;
}

FileDetails parseSizeFields(const char* text) {
    FileDetails details;
    const char* p = text;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == text || *p != ' ') return details;
    ++p;
    details.modified = octalField(p);
    if (details.modified < 0 || *p != ' ') return details;
    ++p;
    details.mode = octalField(p);
    return details;
}

}  // namespace bkt
