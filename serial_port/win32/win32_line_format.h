/* SPDX-License-Identifier: MIT */
// Framing and flow control of a Windows communications device, shared by the
// COM port backend and the backend on the application's handles.
#pragma once

#include <windows.h>

#include <cstdint>

namespace plk {

// SetLineFormat on handle (arguments already checked): 0 or PLK_IO_ERROR.
int32_t setCommLineFormat(HANDLE handle, int32_t dataBits, int32_t parity, int32_t stopBits,
                          int32_t flow);

}  // namespace plk
