/* SPDX-License-Identifier: MIT */
// File handles from the 16-bit-compatible file calls, for the file calls of
// platform.h and file_info.h.
#pragma once

#include <windows.h>

#include <cstdint>

namespace platform {

// Kernel handles are positive multiples of four; anything else (HFILE_ERROR)
// is no file: -1.
int32_t handleFrom(HFILE file);

}  // namespace platform
