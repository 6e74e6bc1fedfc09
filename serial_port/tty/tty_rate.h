/* SPDX-License-Identifier: MIT */
// Line rates outside the termios speed list (1000000, 3000000, any rate a
// UART's divisor can make), set through the platform's own means.
#pragma once

#include <cstdint>

namespace plk {

// Sets both directions of the terminal fd to baud characters per second;
// false when the system or the device does not take that rate.
bool setAnyTtyRate(int fd, int32_t baud);

}  // namespace plk
