// The tty backend: a serial port or pseudo-terminal opened raw and
// non-blocking through termios.
#pragma once

#include <cstdint>

namespace plk {

// Opens device on port at baud. Results as OpenPort.
int32_t openTtyPort(int32_t port, const char* device, int32_t baud);

}  // namespace plk
