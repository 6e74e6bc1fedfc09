/* SPDX-License-Identifier: MIT */
// The virtual null-modem cable: two ports joined in memory, optionally at a
// limited line rate timed by the platform clock and with simulated faults.
#pragma once

#include <cstdint>

namespace plk {

// Opens portA and portB as the two ends of one cable. charsPerSecond 0 means
// that what one end writes reaches the other at once. Results as ConnectPorts.
int32_t connectNullModem(int32_t portA, int32_t portB, int32_t charsPerSecond);

}  // namespace plk
