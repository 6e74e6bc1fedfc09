/* SPDX-License-Identifier: MIT */
// The Windows serial-port backend: a COM port (or any communications device)
// opened with CreateFileA and driven with overlapped reads and writes, so that
// no call waits for the line. It is opened through openDevicePort
// (device_port.h).
#pragma once

#include <string>

namespace plk {

// The name to hand to CreateFileA: a bare "COMn" gets the "\\.\" prefix that
// ports from COM10 up need; any other name is used as given.
std::string win32DevicePath(const char* device);

}  // namespace plk
