// The receiving states 300..313 of bkDriver.
#pragma once

#include <cstdint>

#include "block_transfer/port_transfer.h"

namespace bkt {

constexpr int32_t kFirstReceiveState = 300;
constexpr int32_t kLastReceiveState = 313;

inline bool isReceiveState(int32_t state) {
    return state >= kFirstReceiveState && state <= kLastReceiveState;
}

// Performs one step of the receiving state machine; now is the gate's tick.
// Called by bkDriver after its gate, with state in 300..313.
void runReceiveStep(int32_t port, PortTransfer& record, uint32_t now);

}  // namespace bkt
