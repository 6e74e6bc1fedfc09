// The sending states 201..215 of bkDriver.
#pragma once

#include <cstdint>

#include "block_transfer/port_transfer.h"

namespace bkt {

constexpr int32_t kFirstSendState = 201;
constexpr int32_t kLastSendState = 215;

inline bool isSendState(int32_t state) {
    return state >= kFirstSendState && state <= kLastSendState;
}

// Performs one step of the sending state machine; now is the gate's tick.
void runSendStep(int32_t port, PortTransfer& record, uint32_t now);

}  // namespace bkt
