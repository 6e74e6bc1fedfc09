// SPDX-License-Identifier: MIT
// Linux: termios2 with BOTHER carries the rate as a number. Its header
// clashes with <termios.h>, so this file includes nothing else of termios.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "serial_port/tty/tty_rate.h"

namespace plk {

bool setAnyTtyRate(int fd, int32_t baud) {
    if (baud <= 0) return false;
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return false;
    settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = static_cast<speed_t>(baud);
    settings.c_ospeed = static_cast<speed_t>(baud);
    if (ioctl(fd, TCSETS2, &settings) != 0) return false;
    // A driver may round to the rate it can make; refuse one far from the ask.
    termios2 taken{};
    if (ioctl(fd, TCGETS2, &taken) != 0) return false;
    long difference = static_cast<long>(taken.c_ospeed) - static_cast<long>(baud);
    if (difference < 0) difference = -difference;
    return difference * 50 <= static_cast<long>(baud);  // within 2 %
}

}  // namespace plk
