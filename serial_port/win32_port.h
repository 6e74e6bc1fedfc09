// The Windows serial-port backend: a COM port (or any communications device)
// opened with CreateFileA and driven with overlapped reads and writes, so that
// no call waits for the line.
#pragma once

#include <cstdint>
#include <string>

namespace plk {

// Opens device on port at baud. Results as OpenPort.
int32_t openWin32Port(int32_t port, const char* device, int32_t baud);

// The name to hand to CreateFileA: a bare "COMn" gets the "\\.\" prefix that
// ports from COM10 up need; any other name is used as given.
std::string win32DevicePath(const char* device);

}  // namespace plk
