/* SPDX-License-Identifier: MIT */
// A way to sleep until a serial device has characters to read, beside the
// port that PLK64 keeps to itself. Where there is none (Windows: a COM port
// opens only once) the tool simply sleeps between rounds, which is slower,
// not wrong.
#pragma once

#include <cstdint>
#include <string>

namespace cli {
namespace os {

// A second, read-only handle on the device, only ever waited on; -1 when
// there is none.
int openDeviceWatch(const std::string& device);
void closeDeviceWatch(int watch);
// Waits up to micros microseconds for input on watch. Returns false when it
// did not wait (no watch, characters already waiting, or a line that has
// hung up): the caller then sleeps instead.
bool waitOnDeviceWatch(int watch, int micros);
// Sets whether the last close of the device that watch is open on hangs up
// the line (HUPCL). False when it cannot be set.
bool setHangupOnClose(int watch, bool hangup);
// True when the device behind watch has hung up (a USB adapter unplugged, a
// pty whose other side closed); false while it is there, and without a watch.
bool deviceWatchHungUp(int watch);
// Why device cannot be a serial line, or an empty text when it may be one.
std::string serialDeviceProblem(const std::string& device);

// Whether standard input and output can carry the line: each a terminal, a
// pipe or a socket (on Windows a console, pipe or communications handle).
bool standardStreamsCanCarryLine();
// The handles OpenPortOnHandles takes for standard input and output.
intptr_t standardInputHandle();
intptr_t standardOutputHandle();
// A watch on standard input, as openDeviceWatch gives for a device.
int openStandardInputWatch();

}  // namespace os
}  // namespace cli
