/* SPDX-License-Identifier: MIT */
// Reads a terminal's output rate as a number, also a rate outside the
// termios speed list.
#pragma once

namespace testsupport {

// The output rate of the terminal fd in characters per second, -1 on failure.
long ttyOutputRate(int fd);

}  // namespace testsupport
