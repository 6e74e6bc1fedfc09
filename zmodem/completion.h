/* SPDX-License-Identifier: MIT */
// The one way a transfer ends: finishTransfer records the code, reports the
// outcome, tells the other end with the CAN sequence on a failure, closes the
// file and leaves the port idle.
#pragma once

#include <cstdint>

#include "zmodem/zm_port.h"

namespace zmt {

// Ends the port's transfer with code (0 success, negative failure) and
// returns code.
int32_t finishTransfer(int32_t port, int32_t code);

// Closes the transfer file without a report.
void closeFileQuietly(ZmPort& record);

// The text of a result code, or nullptr.
const char* errorText(int32_t code);

}  // namespace zmt
