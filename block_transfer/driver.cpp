// bkDriver: the entry gate of every transfer step. It checks the port,
// applies the port's hold and deadline while a transfer runs, dispatches one
// step of the sending or receiving states and yields the time slice (unless
// the application turned that off: it sleeps in WaitPorts instead).
#include "block_transfer/bkt64.h"
#include "block_transfer/completion.h"
#include "block_transfer/port_transfer.h"
#include "block_transfer/receive_states.h"
#include "block_transfer/reporting.h"
#include "block_transfer/send_states.h"
#include "platform/platform.h"
#include "serial_port/plk64.h"

using namespace bkt;

extern "C" BKT64_API int32_t bkDriver(int32_t port) {
    if (!portAcquired(port)) return kPortRange;
    PortTransfer& record = recordOf(port);
    addWrapping(record.driverCalls, 1);
    uint32_t now = platform::tickCount();

    // Hold and deadline matter only while a transfer runs.
    if (record.state == kStateIdle) return kStateIdle;
    if (record.holdUntil != 0 && platform::tickIsBefore(now, record.holdUntil)) return kHoldResult;
    if (record.deadline != 0 && platform::tickIsAfter(now, record.deadline)) {
        if (isReceiveState(record.state) && endBatchAtDeadline(port, record)) {
            record.deadline = 0;
            return kStateIdle;
        }
        int32_t rxQueued = RxQue(port);
        int32_t txQueued = TxQue(port);
        int32_t cts = CTS(port);
        BKT_REPORT(record, "COM%d: RxQue=%d, TxQue=%d CTS=%d", port + 1, rxQueued, txQueued, cts);
        finishTransfer(port, kTimedOut);
        record.deadline = 0;
        return kTimedOut;
    }

    if (isSendState(record.state)) {
        runSendStep(port, record, now);
    } else if (isReceiveState(record.state)) {
        runReceiveStep(port, record, now);
    } else {
        failBadState(port, record);
    }
    if (settings.stepYield) platform::sleepMs(0);
    return record.state;
}
