// SPDX-License-Identifier: MIT
// The end of a transfer whose state neither state machine knows.
#include "zmodem/completion.h"
#include "zmodem/reporting.h"
#include "zmodem/states.h"

namespace zmt {

void failBadState(int32_t port, ZmPort& record) {
    ZMT_REPORT(record, "!COM%d: INTERNAL ERROR: Bad state = %d", port + 1, record.state);
    finishTransfer(port, kInternalError);
}

}  // namespace zmt
