/* SPDX-License-Identifier: MIT */
// File handles from POSIX descriptors, for the file calls of platform.h and
// file_info.h.
#pragma once

#include <cstdint>

namespace platform {

// The handle for a descriptor just opened: -1 when fd is negative; descriptor
// 0, which callers would read as "no file", is moved up (and closed).
int32_t handleFrom(int fd);

}  // namespace platform
