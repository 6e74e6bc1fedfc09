/* SPDX-License-Identifier: MIT */
// Single characters on the line, with failure handling and a one-character
// hold for the next read.
#pragma once

#include <cstdint>

namespace bkt {

// Sends the low 8 bits of ch. Returns the PutChar result; on a negative
// result the failure is reported and the transfer is already finished.
int32_t putLineChar(int32_t port, int32_t ch);

// Returns the held character if one is held (pushedChar above 0), else the
// next received one: 0..255; -100 when nothing waits; any other negative
// value is a failure after which the transfer is already finished.
int32_t getLineChar(int32_t port);

}  // namespace bkt
