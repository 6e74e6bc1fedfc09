// SPDX-License-Identifier: MIT
#include "serial_port/tty/descriptor_state.h"

#include <fcntl.h>
#include <unistd.h>

namespace plk {

bool DescriptorState::save(int fd) {
    fd_ = fd;
    flags_ = fcntl(fd, F_GETFL);
    terminal_ = isatty(fd) != 0 && tcgetattr(fd, &settings_) == 0;
    return flags_ >= 0;
}

void DescriptorState::restore() const {
    if (fd_ < 0) return;
    // At once, not after the output drained: a line held back by flow
    // control would otherwise keep the close waiting for ever. Callers that
    // care let the transmit queue empty first.
    if (terminal_) (void)tcsetattr(fd_, TCSANOW, &settings_);
    if (flags_ >= 0) (void)fcntl(fd_, F_SETFL, flags_);
}

}  // namespace plk
