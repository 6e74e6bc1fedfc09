/* SPDX-License-Identifier: MIT */
// The line under the frames: output waits in the record until the port takes
// it, input is read in chunks and handed to the frame reader.
#pragma once

#include <cstdint>

#include "zmodem/frame_reader.h"
#include "zmodem/zm_port.h"

namespace zmt {

// Empties the record's output and input and points the output at its buffer.
void resetLine(ZmPort& record);

// Hands waiting output to the port. True when nothing waits any more; false
// when some still waits or the transfer has failed (state 0).
bool flushOutput(int32_t port, ZmPort& record);
inline bool outputWaiting(const ZmPort& record) {
    return record.outputSent < record.out.length;
}
// Drops output not yet handed to the port, and what the port still holds.
void discardOutput(int32_t port, ZmPort& record);

// The next frame event from what has arrived; reads at most one chunk from
// the port. None when nothing complete has come (or the transfer failed on a
// line error: state 0).
FrameEvent nextFrameEvent(int32_t port, ZmPort& record);

// Appends frames to the output (compacting it first when all has gone).
void sendHexHeader(ZmPort& record, uint8_t type, uint32_t position);
void sendBinaryHeader(ZmPort& record, uint8_t type, uint32_t position);
void sendBinaryHeaderBytes(ZmPort& record, uint8_t type, const uint8_t header[4]);
void sendSubpacket(ZmPort& record, const uint8_t* data, int32_t count, uint8_t end);
void sendRaw(ZmPort& record, const char* text, int32_t count);

// Counts one more try of the frame awaited. False, with the transfer ended
// with code, once there were more than the retry limit.
bool tryAgain(int32_t port, ZmPort& record, int32_t code);

// Arms the deadline for the frame now awaited.
void awaitAnswer(ZmPort& record, uint32_t now, uint32_t waitMs);
inline bool deadlinePassed(const ZmPort& record, uint32_t now) {
    return record.deadline != 0 && static_cast<int32_t>(now - record.deadline) > 0;
}
// Characters read but not yet judged, or waiting in the port.
bool inputWaiting(int32_t port, const ZmPort& record);
// The deadline passed and nothing that came in time waits to be read: a
// driver that was not called for a while (a stalled machine) first reads
// and judges what arrived meanwhile. Input without end (noise) holds the
// deadline off for one more wait at most.
inline bool deadlineMissed(int32_t port, const ZmPort& record, uint32_t now) {
    if (!deadlinePassed(record, now)) return false;
    return !inputWaiting(port, record) ||
           static_cast<uint32_t>(now - record.deadline) > answerWaitMs();
}

}  // namespace zmt
