// SPDX-License-Identifier: MIT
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

namespace {

// Characters waiting to be read: the receive queue and a held character.
int32_t charactersWaiting(int32_t port, const PortTransfer& record) {
    return RxQue(port) + (record.pushedChar > 0 ? 1 : 0);
}

// A deadline has passed: but when this process was stalled (stopped, or the
// machine busy) the answer may have come in time and be waiting unread. The
// characters waiting when the deadline is first found passed are read and
// judged by the state before the deadline counts as missed; characters that
// come later do not put it off.
bool lateCharactersToJudge(int32_t port, PortTransfer& record) {
    bool reads = isSendState(record.state) ? sendStateReadsLine(record.state)
                                           : receiveStateReadsLine(record.state);
    if (!reads) return false;
    if (record.lateDeadline != record.deadline) {
        record.lateDeadline = record.deadline;
        record.lateChars = charactersWaiting(port, record);
    }
    return record.lateChars > 0 && charactersWaiting(port, record) > 0;
}

void runStep(int32_t port, PortTransfer& record, uint32_t now) {
    if (isSendState(record.state)) {
        runSendStep(port, record, now);
    } else if (isReceiveState(record.state)) {
        runReceiveStep(port, record, now);
    } else {
        failBadState(port, record);
    }
}

// One step on the late characters. A step that read none of them (a block
// not yet whole, or more arriving as fast as they are read) cannot judge
// them: the deadline then counts at the next call.
void judgeLateCharacters(int32_t port, PortTransfer& record, uint32_t now) {
    int32_t before = charactersWaiting(port, record);
    int32_t stateBefore = record.state;
    uint32_t deadlineBefore = record.deadline;
    runStep(port, record, now);
    // What was awaited came in time: the passed deadline no longer applies
    // (the next wait arms its own), or the next step would fail on it.
    if (record.state != kStateIdle && record.state != stateBefore &&
        record.deadline == deadlineBefore)
        record.deadline = 0;
    int32_t after = record.state == kStateIdle ? 0 : charactersWaiting(port, record);
    int32_t used = before - after;
    record.lateChars = used > 0 ? record.lateChars - used : 0;
}

}  // namespace

extern "C" BKT64_API int32_t bkDriver(int32_t port) {
    if (!portAcquired(port)) return kPortRange;
    PortTransfer& record = recordOf(port);
    addWrapping(record.driverCalls, 1);
    uint32_t now = platform::tickCount();

    // Hold and deadline matter only while a transfer runs.
    if (record.state == kStateIdle) return kStateIdle;
    if (record.holdUntil != 0 && platform::tickIsBefore(now, record.holdUntil)) return kHoldResult;
    if (record.deadline != 0 && platform::tickIsAfter(now, record.deadline)) {
        if (lateCharactersToJudge(port, record)) {
            judgeLateCharacters(port, record, now);
            if (settings.stepYield) platform::sleepMs(0);
            return record.state;
        }
        if (isReceiveState(record.state) && endBatchAtDeadline(port, record)) {
            record.deadline = 0;
            return kStateIdle;
        }
        if (isSendState(record.state) && sendStepAtDeadline(port, record)) {
            if (record.state == kStateIdle) record.deadline = 0;
            return record.state;
        }
        int32_t rxQueued = RxQue(port);
        int32_t txQueued = TxQue(port);
        int32_t cts = CTS(port);
        BKT_REPORT(record, "COM%d: RxQue=%d, TxQue=%d CTS=%d", port + 1, rxQueued, txQueued, cts);
        finishTransfer(port, kTimedOut);
        record.deadline = 0;
        return kTimedOut;
    }

    runStep(port, record, now);
    if (settings.stepYield) platform::sleepMs(0);
    return record.state;
}
