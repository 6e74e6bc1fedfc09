/* SPDX-License-Identifier: MIT */
// The receiving states 300..313 of bkDriver.
#pragma once

#include <cstdint>

#include "block_transfer/port_transfer.h"

namespace bkt {

// The states by name; bkGetParameter(BK_GET_STATE) reads them, and the
// tool follows some of them (a test holds its copies equal to these).
enum ReceiveState : int32_t {
    rxStart = 300,
    rxSendStartup = 301,
    rxAwaitFirst = 302,
    rxOpenFile = 303,
    rxFirstPacket = 304,
    rxNextPacket = 305,
    rxStorePacket = 306,
    rxAwaitHeader = 307,
    rxAwaitBlock = 308,
    rxAwaitNumber = 309,
    rxAwaitComplement = 310,
    rxAwaitCheck = 311,
    rxAwaitCheckLow = 312,
    rxVerify = 313,
};

inline bool isReceiveState(int32_t state) {
    return state >= rxStart && state <= rxVerify;
}

// Called by the gate when the receiver's deadline has passed. Between the
// files of a batch, once a file announced by packet 0 has ended at its
// acknowledged EOT and no packet 0 has begun since, the sender has stopped
// without the end-of-batch packet: nothing announced is missing, so the
// transfer is finished with success and a text saying so, and true is
// returned. Otherwise false: the deadline is a failure (-313).
// The receiving states that read the sender's characters.
inline bool receiveStateReadsLine(int32_t state) {
    return state == rxAwaitFirst || (state >= rxAwaitHeader && state <= rxAwaitCheckLow);
}

bool endBatchAtDeadline(int32_t port, PortTransfer& record);

// Performs one step of the receiving state machine; now is the gate's tick.
// Called by bkDriver after its gate, with state in 300..313.
void runReceiveStep(int32_t port, PortTransfer& record, uint32_t now);

}  // namespace bkt
