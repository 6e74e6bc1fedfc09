// SPDX-License-Identifier: MIT
// Output and input of the frame layer on a PLK64 port.
#include "zmodem/line_link.h"

#include "serial_port/plk64.h"
#include "zmodem/completion.h"
#include "zmodem/reporting.h"

namespace zmt {
namespace {

// The most handed to the port in one PutBlock: small pieces keep a port with
// a short transmit queue moving.
constexpr int32_t kPutPiece = 1024;

// Rewinds only when everything has been sent; waiting bytes are not moved. With 3000 queued and
// 2048 sent, the sent part still counts against the capacity until the rest has gone.
void compactOutput(ZmPort& record) {
    if (record.outputSent > 0 && record.outputSent == record.out.length) {
        record.out.length = 0;
        record.outputSent = 0;
    }
}

}  // namespace

void resetLine(ZmPort& record) {
    record.out.bytes = record.output;
    record.out.capacity = kOutputSize;
    record.out.length = 0;
    record.out.overflow = false;
    record.outputSent = 0;
    record.inputLength = 0;
    record.inputUsed = 0;
    record.reader = FrameReader{};
    // The fresh reader has no buffer. Without this, finishHeader would go back to hunting after a
    // ZDATA header and the data would be skipped.
    record.reader.data = record.data;
    record.escaper = Escaper{};
}

bool flushOutput(int32_t port, ZmPort& record) {
    while (record.outputSent < record.out.length) {
        int32_t piece = record.out.length - record.outputSent;
        if (piece > kPutPiece) piece = kPutPiece;
        int32_t result = PutBlock(port, record.out.bytes + record.outputSent, piece);
        // outputSent has not moved, so the next call offers the same piece again. 2500 bytes go as
        // 1024, 1024 and 452.
        if (result == kBuffers) return false;
        if (result < 0) {
            ZMT_REPORT(record, "COM%d: PutBlock error %d", port + 1, result);
            finishTransfer(port, result);
            return false;
        }
        record.outputSent += piece;
    }
    compactOutput(record);
    if (record.out.overflow) {
        // A frame that did not fit was left out; now that all before it has
        // gone, frames fit again (the lost one is asked for or sent again
        // after its deadline).
        record.out.overflow = false;
        ++record.errors;
        ZMT_REPORT_AT(2, record, "COM%d: Output was full; a frame was left out", port + 1);
    }
    return true;
}

void discardOutput(int32_t port, ZmPort& record) {
    record.out.length = 0;
    record.outputSent = 0;
    TxFlush(port);
}

// The port is read only when the last chunk is used up. readFrames stops at an event, so the rest
// of the chunk waits: if a header ends after 21 of 100 bytes, the next call starts at offset 21
// and reads nothing from the port.
FrameEvent nextFrameEvent(int32_t port, ZmPort& record) {
    if (record.inputUsed == record.inputLength) {
        int32_t n = GetBlock(port, record.input, kInputChunk);
        if (n < 0) {
            ZMT_REPORT(record, "COM%d: GetBlock error %d", port + 1, n);
            finishTransfer(port, n);
            return FrameEvent::None;
        }
        record.inputLength = n;
        record.inputUsed = 0;
        if (n == 0) return FrameEvent::None;
    }
    int32_t used = 0;
    FrameEvent event = readFrames(record.reader, record.input + record.inputUsed,
                                  record.inputLength - record.inputUsed, used);
    record.inputUsed += used;
    // askForPosition zeroes this count, and stepAwaitData asks again once it passes
    // kStrayAfterAsk.
    record.readSinceAsk += used;
    return event;
}

bool inputWaiting(int32_t port, const ZmPort& record) {
    return record.inputUsed < record.inputLength || RxQue(port) > 0;
}

void sendHexHeader(ZmPort& record, uint8_t type, uint32_t position) {
    compactOutput(record);
    uint8_t header[4];
    positionHeader(header, position);
    appendHexHeader(record.out, type, header);
}

// The CRC kind comes from the record here and in sendSubpacket. It must not change between a
// header and its subpackets, because the reader takes their kind from the header.
void sendBinaryHeader(ZmPort& record, uint8_t type, uint32_t position) {
    compactOutput(record);
    uint8_t header[4];
    positionHeader(header, position);
    appendBinaryHeader(record.out, record.escaper, type, header, record.crc32);
}

void sendBinaryHeaderBytes(ZmPort& record, uint8_t type, const uint8_t header[4]) {
    compactOutput(record);
    appendBinaryHeader(record.out, record.escaper, type, header, record.crc32);
}

void sendSubpacket(ZmPort& record, const uint8_t* data, int32_t count, uint8_t end) {
    compactOutput(record);
    appendSubpacket(record.out, record.escaper, data, count, end, record.crc32);
}

void sendRaw(ZmPort& record, const char* text, int32_t count) {
    compactOutput(record);
    appendRaw(record.out, reinterpret_cast<const uint8_t*>(text), count);
}

bool tryAgain(int32_t port, ZmPort& record, int32_t code) {
    // With a limit of 10, ten calls return true and the eleventh ends the transfer. Progress sets
    // tries back to 0, as in writeData.
    if (++record.tries > settings.retryLimit) {
        finishTransfer(port, code);
        return false;
    }
    ++record.errors;
    return true;
}

void awaitAnswer(ZmPort& record, uint32_t now, uint32_t waitMs) {
    // The sum may wrap; deadlinePassed takes a signed difference, so the comparison holds for
    // waits below 2^31 ms. It treats a deadline of 0 as none set.
    record.deadline = armTick(now + waitMs);
}

}  // namespace zmt
