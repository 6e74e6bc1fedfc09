/* SPDX-License-Identifier: MIT */
// The driver states of the sender (400s) and the receiver (500s).
#pragma once

#include <cstdint>

#include "zmodem/zm_port.h"
#include "zmodem/zmt64.h"

namespace zmt {

enum SendState : int32_t {
    txStart = 401,          // auto-start string and ZRQINIT
    txAwaitInit = 402,      // waiting for the receiver's ZRINIT
    txAwaitSinitAck = 403,  // ZSINIT sent, waiting for ZACK
    txNextFile = 404,       // the next name of the list, or ZFIN
    txAwaitPos = 405,       // ZFILE sent, waiting for ZRPOS or ZSKIP
    txStreaming = 406,      // ZDATA subpackets going out
    txAwaitAck = 407,       // a ZCRCW went out (receiver's buffer full), waiting for ZACK
    txAwaitEofAck = 408,    // ZEOF sent, waiting for ZRINIT
    txAwaitFin = 409,       // ZFIN sent, waiting for the receiver's ZFIN
    txDrain = 410,          // "OO" going out; success once it has
    txFileCrc = 411,        // the receiver asked for the CRC of our file's first bytes
};

enum ReceiveState : int32_t {
    rxStart = 501,                        // ZRINIT
    rxAwaitFile = 502,                    // waiting for ZFILE (or ZSINIT, ZFIN)
    rxAwaitData = 503,                    // ZRPOS sent, waiting for ZDATA at our position (or ZEOF)
    rxData = 504,                         // reading the subpackets of a ZDATA frame
    rxAwaitOo = ZM_STATE_RX_AWAITING_OO,  // ZFIN answered, waiting for "OO"
    rxCheckFile = 506,  // ZCRC sent: our partial file is compared with the sender's
};

inline bool isSendState(int32_t state) {
    return state >= txStart && state <= txFileCrc;
}
inline bool isReceiveState(int32_t state) {
    return state >= rxStart && state <= rxCheckFile;
}

// A frame event as a state's step takes it: the event, and for a header that
// came whole, its type and position.
struct Arrival {
    FrameEvent event;
    bool header;
    uint8_t type;
    uint32_t position;
};
inline Arrival arrivalOf(FrameEvent event, const FrameReader& reader) {
    return Arrival{event, event == FrameEvent::Header, reader.type, headerPosition(reader.header)};
}

// Ends the transfer of a port whose state no step knows.
void failBadState(int32_t port, ZmPort& record);

// One step of the sending or receiving state machine; now is the gate's tick.
void runSendStep(int32_t port, ZmPort& record, uint32_t now);
void runReceiveStep(int32_t port, ZmPort& record, uint32_t now);

}  // namespace zmt
