/* SPDX-License-Identifier: MIT */
// WaitPorts inside PLK64 (arguments not yet checked).
#pragma once

#include <cstdint>

namespace plk {

// Results as WaitPorts; ready, when not null, as WaitPortsReady.
int32_t waitPorts(const int32_t* ports, int32_t count, int32_t events, int32_t timeoutMs,
                  int32_t* ready);

}  // namespace plk
