/* SPDX-License-Identifier: MIT */
// The CRC-32 of a file's first bytes, as ZCRC compares them: read a bounded
// piece per driver call so that a large file does not hold up the line.
#pragma once

#include <cstdint>

#include "zmodem/zm_port.h"

namespace zmt {

// Begins checking the first count bytes of the file behind handle.
// False when it cannot seek to its start.
bool startFileCheck(ZmPort& record, int32_t handle, int64_t count);

enum class CheckProgress { More, Done, ReadError };

// Reads the next piece (at most kCheckBytesPerCall bytes). Done when all
// count bytes were read, or the file ended before them.
CheckProgress continueFileCheck(ZmPort& record, int32_t handle);

// The CRC-32 of the bytes read.
inline uint32_t fileCheckCrc(const ZmPort& record) {
    return ~record.checkRegister;
}

constexpr int32_t kCheckBytesPerCall = 65536;

}  // namespace zmt
