/* SPDX-License-Identifier: MIT */
// Ports on this system's own devices and handles: one body per system (the
// tty backend in tty_port.cpp on POSIX; win32_port.cpp and
// win32_handle_port.cpp on Windows).
#pragma once

#include <cstdint>

namespace plk {

// Opens device (a name the system knows) on port at baud. Results as OpenPort.
int32_t openDevicePort(int32_t port, const char* device, int32_t baud);

// Opens port on handles the application holds (descriptors on POSIX). Results
// as OpenPortOnHandles.
int32_t openHandlesPort(int32_t port, intptr_t readHandle, intptr_t writeHandle, int32_t baud);

}  // namespace plk
