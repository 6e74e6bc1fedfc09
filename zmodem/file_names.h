/* SPDX-License-Identifier: MIT */
// Names of files as ZMODEM carries them: the last component of a path, cut
// only at the separators of the platform we run on.
#pragma once

#include <cstdint>

namespace zmt {

// Copies the part of name after its last directory separator (only '/' on
// POSIX; also '\' and ':' on Windows), at most max characters, into
// destination (max + 1 bytes). Returns its length.
int32_t lastPathComponent(char* destination, const char* name, int32_t max);

// Writes name with ".N" appended (N = number) into destination (size bytes).
// False when it does not fit.
bool numberedName(char* destination, int32_t size, const char* name, int32_t number);

}  // namespace zmt
