// The driver states of the sender (400s) and the receiver (500s).
#pragma once

#include <cstdint>

#include "zmodem/zm_port.h"

namespace zmt {

enum SendState : int32_t {
    kTxStart = 401,          // auto-start string and ZRQINIT
    kTxAwaitInit = 402,      // waiting for the receiver's ZRINIT
    kTxAwaitSinitAck = 403,  // ZSINIT sent, waiting for ZACK
    kTxNextFile = 404,       // the next name of the list, or ZFIN
    kTxAwaitPos = 405,       // ZFILE sent, waiting for ZRPOS or ZSKIP
    kTxStreaming = 406,      // ZDATA subpackets going out
    kTxAwaitAck = 407,       // a ZCRCW went out (receiver's buffer full), waiting for ZACK
    kTxAwaitEofAck = 408,    // ZEOF sent, waiting for ZRINIT
    kTxAwaitFin = 409,       // ZFIN sent, waiting for the receiver's ZFIN
    kTxDrain = 410,          // "OO" going out; success once it has
};

enum ReceiveState : int32_t {
    kRxStart = 501,      // ZRINIT
    kRxAwaitFile = 502,  // waiting for ZFILE (or ZSINIT, ZFIN)
    kRxAwaitData = 503,  // ZRPOS sent, waiting for ZDATA at our position (or ZEOF)
    kRxData = 504,       // reading the subpackets of a ZDATA frame
    kRxAwaitOo = 505,    // ZFIN answered, waiting for "OO"
};

inline bool isSendState(int32_t state) {
    return state >= kTxStart && state <= kTxDrain;
}
inline bool isReceiveState(int32_t state) {
    return state >= kRxStart && state <= kRxAwaitOo;
}

// One step of the sending or receiving state machine; now is the gate's tick.
void runSendStep(int32_t port, ZmPort& record, uint32_t now);
void runReceiveStep(int32_t port, ZmPort& record, uint32_t now);

}  // namespace zmt
