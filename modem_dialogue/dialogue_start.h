/* SPDX-License-Identifier: MIT */
// The start calls: each fills the port's slot for its operation and returns
// at once; dlDriver then runs the operation step by step. A start call writes
// only the fields its operation uses.
#pragma once

#include <cstdint>

namespace dlr {

// 1 when started, 0 (nothing changed) for a bad port or a busy slot.
int32_t startSend(int32_t port, int32_t pace, const char* text);
int32_t startQuiet(int32_t port, int32_t ms);
// The number of expected answers (1..8) when started, else 0.
int32_t startWait(int32_t port, int32_t limit, const char* answers);

}  // namespace dlr
