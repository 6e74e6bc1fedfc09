// SPDX-License-Identifier: MIT
// zmDriver: the entry gate of every transfer step. It checks the port,
// dispatches one step of the sending or receiving states and yields the time
// slice.
#include "platform/platform.h"
#include "zmodem/completion.h"
#include "zmodem/reporting.h"
#include "zmodem/states.h"
#include "zmodem/zm_port.h"
#include "zmodem/zmt64.h"

using namespace zmt;

extern "C" ZMT64_API int32_t zmDriver(int32_t port) {
    if (!portAcquired(port)) return kPortRange;
    ZmPort& record = recordOf(port);
    ++record.driverCalls;
    if (record.state == kStateIdle) return kStateIdle;
    uint32_t now = platform::tickCount();
    if (isSendState(record.state)) {
        runSendStep(port, record, now);
    } else if (isReceiveState(record.state)) {
        runReceiveStep(port, record, now);
    } else {
        ZMT_REPORT(record, "!COM%d: INTERNAL ERROR: Bad state = %d", port + 1, record.state);
        finishTransfer(port, kInternalError);
    }
    platform::sleepMs(0);
    return record.state;
}
