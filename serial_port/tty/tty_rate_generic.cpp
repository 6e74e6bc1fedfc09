// SPDX-License-Identifier: MIT
// Systems without a way to set a rate by number: only the termios list.
#include "serial_port/tty/tty_rate.h"

namespace plk {

bool setAnyTtyRate(int, int32_t) {
    return false;
}

}  // namespace plk
