/* SPDX-License-Identifier: MIT */
// The sending states 201..215 of bkDriver.
#pragma once

#include <cstdint>

#include "block_transfer/port_transfer.h"

namespace bkt {

// The states by name; bkGetParameter(BK_GET_STATE) reads them, and the
// tool follows some of them (a test holds its copies equal to these).
enum SendState : int32_t {
    txStart = 201,
    txOpenFile = 202,
    txAwaitStartup = 203,
    txFirstPacket = 204,
    txFillPacket = 205,
    txSendEot = 206,
    txAwaitEotAck = 207,
    txNewPacket = 208,
    txSendHeader = 209,
    txPrepareData = 210,
    txSendData = 211,
    txSendCheck = 212,
    txAwaitAck = 213,
    txAfterAck = 214,
    txNextPacket = 215,
};

inline bool isSendState(int32_t state) {
    return state >= txStart && state <= txNextPacket;
}

// Performs one step of the sending state machine; now is the gate's tick.
// Called by the gate when the deadline of a sending state has passed and no
// character waits: sends an unanswered packet again while tries remain, or
// ends a batch whose receiver stopped asking after a confirmed file. False
// when the deadline is a plain time-out (-313).
bool sendStepAtDeadline(int32_t port, PortTransfer& record);

// The sending states that read the receiver's answers.
inline bool sendStateReadsLine(int32_t state) {
    return state == txAwaitStartup || state == txAwaitEotAck || state == txAwaitAck;
}

void runSendStep(int32_t port, PortTransfer& record, uint32_t now);

}  // namespace bkt
