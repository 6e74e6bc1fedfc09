// SPDX-License-Identifier: MIT
// termios2 carries the rate as a number; its header clashes with
// <termios.h>, so it stays alone in this file.
#include "tests/serial_port/tty_rate_probe.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace testsupport {

long ttyOutputRate(int fd) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return -1;
    return static_cast<long>(settings.c_ospeed);
}

}  // namespace testsupport
