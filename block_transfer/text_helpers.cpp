// SPDX-License-Identifier: MIT
// Text and file helpers.
#include "block_transfer/text_helpers.h"

#include <cstring>

#include "platform/platform.h"

namespace bkt {

char pathName[kPathNameSize];

int32_t copyText(char* destination, const char* source, int32_t max) {
    if (source == nullptr || max <= 0) {
        destination[0] = '\0';
        return 0;
    }
    for (int32_t i = 0; i < max; ++i) {
        destination[i] = source[i];
        // The terminator has been copied by now, so i is the length without it.
        if (source[i] == '\0') return i;
    }
    destination[max] = '\0';
    return max;
}

char* findChar(char* text, char ch) {
    for (char* p = text;; ++p) {
        if (*p == ch) return p;
        // Tested after the match, so that a search for 0 returns the terminator's address instead
        // of nullptr.
        if (*p == '\0') return nullptr;
    }
}

const char* findChar(const char* text, char ch) {
    return findChar(const_cast<char*>(text), ch);
}

int32_t baseName(char* destination, const char* name) {
    return xfer::lastNameComponent(destination, name, kMaxBaseNameChars);
}

namespace {

// Moves a cut position back to the start of a UTF-8 character.
std::size_t characterStart(const char* text, std::size_t at) {
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

}  // namespace

int32_t storedName(char* destination, const char* name) {
    char whole[kFileListSize];
    int32_t length = xfer::lastNameComponent(whole, name, kMaxFileListChars);
    if (length <= kMaxStoredNameChars) return copyText(destination, whole, length);
    auto limit = static_cast<std::size_t>(kMaxStoredNameChars);
    const char* dot = std::strrchr(whole, '.');
    // A dot in first place starts a hidden name such as ".profile", not an extension.
    std::size_t extension = dot != nullptr && dot != whole ? std::strlen(dot) : 0;
    // An "extension" that is most of the name is none.
    if (extension > limit / 2) extension = 0;
    // whole[limit - extension] is the first byte dropped from the stem. If it is a UTF-8
    // continuation byte, the cut would split a character, so it moves back to that character's
    // lead byte and the result may be a few bytes under the limit.
    std::size_t stem = characterStart(whole, limit - extension);
    std::memcpy(destination, whole, stem);
    std::memcpy(destination + stem, whole + std::strlen(whole) - extension, extension);
    destination[stem + extension] = '\0';
    return static_cast<int32_t>(stem + extension);
}

bool buildPathName(const PortTransfer& record) {
    constexpr int32_t kRoom = static_cast<int32_t>(kPathNameSize) - 1;
    const char* name = record.fileName != nullptr ? record.fileName : "";
    // The bounded scan returns kDirectorySize when the field holds no terminator, which the next
    // test refuses.
    std::size_t dirLength = strnlen(record.directory, kDirectorySize);
    std::size_t nameLength = strnlen(name, kPathNameSize);
    if (dirLength >= kDirectorySize || dirLength + nameLength > static_cast<std::size_t>(kRoom)) {
        pathName[0] = '\0';
        return false;
    }
    int32_t n = copyText(pathName, record.directory, kRoom);
    copyText(pathName + n, name, kRoom - n);
    return true;
}

int32_t parseDecimal(const char* text) {
    constexpr int32_t kMax = 2147483647;
    int32_t value = 0;
    if (text == nullptr) return 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        int32_t digit = *p - '0';
        // Tested before multiplying, because signed overflow is undefined. With value 214748364,
        // digit 7 passes (2147483640 / 10 = 214748364) and gives 2147483647; digit 8 lowers the
        // bound to 214748363 and is refused.
        if (value > (kMax - digit) / 10) return kDecimalTooLarge;
        value = value * 10 + digit;
    }
    return value;
}

int64_t fileLength(int32_t handle) {
    int64_t position = platform::fileSeek(handle, 0, platform::SeekFrom::Current);
    if (position < 0) return -1;
    int64_t length = platform::fileSeek(handle, 0, platform::SeekFrom::End);
    // The position is restored before length is looked at, so a failed seek to the end still puts
    // it back; its negative result is then returned.
    if (platform::fileSeek(handle, position, platform::SeekFrom::Start) < 0) return -1;
    return length;
}

}  // namespace bkt
