// SPDX-License-Identifier: MIT
// Character I/O of the transfer states.
#include "block_transfer/line_io.h"

#include "block_transfer/completion.h"
#include "block_transfer/port_transfer.h"
#include "block_transfer/reporting.h"
#include "serial_port/plk64.h"

namespace bkt {

int32_t putLineChar(int32_t port, int32_t ch) {
    // The mask turns a sign-extended character into its byte: -1 is sent as 255.
    int32_t result = PutChar(port, ch & 0xFF);
    PortTransfer& record = recordOf(port);
    // finishTransfer has set the state to idle by the time this returns, so the calling step must
    // stop and not set a new state.
    if (result < 0) {
        BKT_REPORT(record, "PutChar error %d", result);
        return finishTransfer(port, result);
    }
    record.lastTxChar = static_cast<uint8_t>(result & 0xFF);
    return result;
}

int32_t getLineChar(int32_t port) {
    PortTransfer& record = recordOf(port);
    int32_t result;
    if (record.pushedChar > 0) {
        result = record.pushedChar;
        // Cleared at once so that the held character is delivered only once.
        record.pushedChar = -1;
    } else {
        result = GetChar(port);
    }
    if (result >= 0) {
        record.lastRxChar = static_cast<uint8_t>(result & 0xFF);
        return result;
    }
    // An empty queue is no failure: the transfer goes on and lastRxChar keeps the previous
    // character.
    if (result == kNoData) return result;
    BKT_REPORT(record, "GetChar error %d", result);
    return finishTransfer(port, result);
}

}  // namespace bkt
