/* SPDX-License-Identifier: MIT */
// The text of a batch's packet 0: the file's name, a zero byte, its size in
// decimal and, each after a blank, the modification time (seconds since
// 1970-01-01 UTC) and the mode (POSIX file type and permission bits), both
// in octal, as lrzsz's sb writes them; zero bytes fill the rest of the block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bkt {

// What packet 0 may say about a file besides its name and size.
struct FileDetails {
    int64_t modified = -1;  // seconds; -1: not told
    int64_t mode = -1;      // file type and permission bits; -1: not told
};

// Writes "size", or "size modified mode" when both details are known, into
// text (capacity bytes). Returns the length of the whole text.
int32_t formatSizeFields(char* text, std::size_t capacity, int32_t size,
                         const FileDetails& details);

// Lays packet 0 out in block (at least 1024 bytes) and returns its data size:
// 128, or 1024 when longAllowed and the name with all fields needs more than
// 128 bytes. name is the file's last path component; fields the text of
// formatSizeFields, of which the first sizeLength characters are the size.
// The whole name and fields go in when they fit, else the name and size
// alone in a 128-byte block; a name too long even for that is cut.
int32_t layOutHeaderPacket(uint8_t* block, const char* name, const char* fields, int32_t sizeLength,
                           bool longAllowed);

// Reads the modification time and mode that may follow the size (text
// starts at the size). A field that is missing, is no octal number, or runs
// into anything but a blank or the end of the text is not told (-1), nor is
// the mode after a time that is not.
FileDetails parseSizeFields(const char* text);

}  // namespace bkt
