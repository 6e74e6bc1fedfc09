/* SPDX-License-Identifier: MIT */
// The one way a transfer ends: finishTransfer records the code, reports the
// outcome, cancels towards the other end where that helps, closes the file
// and leaves the port idle.
#pragma once

#include <cstdint>

#include "block_transfer/port_transfer.h"

namespace bkt {

// Ends the port's transfer with code (0 success, negative failure) and
// returns code. Afterwards the state is 0, the file is closed and, on a
// failure, errorState holds the state that failed.
int32_t finishTransfer(int32_t port, int32_t code);

// Closes the port's transfer file if one is open and reports the result at
// debug level 1. The result: 0, or -1 when the close failed (a received
// file's last gathered writes may have failed with it).
int32_t closeTransferFile(int32_t port);

// Closes the transfer file without a report (the record is about to go).
void closeTransferFileQuietly(PortTransfer& record);

// The text of a result code from the library's, the serial library's or the
// port codes' table, or nullptr when the code has none.
const char* errorText(int32_t code);

// Reports a state that has no step and finishes the transfer with -308.
void failBadState(int32_t port, PortTransfer& record);

}  // namespace bkt
