/* SPDX-License-Identifier: MIT */
// The subpacket of a ZFILE frame: the file's name, a zero byte, then its
// size in decimal, modification time (seconds since 1970) and mode in octal,
// separated by blanks, and a closing zero byte.
#pragma once

#include <cstdint>

namespace zmt {

struct FileHeader {
    const char* name;  // points into the subpacket
    int64_t size;      // -1 when not given
    int64_t modified;  // 0 when not given
    uint32_t mode;     // 0 when not given
};

// Writes the subpacket into buffer (capacity bytes). Returns its length, or
// -1 when it does not fit.
int32_t buildFileHeader(uint8_t* buffer, int32_t capacity, const char* name, int64_t size,
                        int64_t modified, uint32_t mode);

// Reads a received subpacket of length bytes (the buffer must have room for
// one more byte, which becomes a terminator). False when it holds no name
// ending in a zero byte.
bool parseFileHeader(uint8_t* buffer, int32_t length, FileHeader& header);

}  // namespace zmt
