// SPDX-License-Identifier: MIT
// The C exports of TLN64: settings, start calls, abort, queries and the
// driver. Nothing here throws; every call works on the one context.
#include <cstring>

#include "platform/platform.h"
#include "serial_port/plk64.h"
#include "text_transfer/text_transfer.h"
#include "text_transfer/tln64.h"

namespace tln {
namespace {

constexpr int32_t kMaxWaitMs = 0x7FFFFFFF;

// Seconds to milliseconds: negative counts as 0, and the product stays a
// positive 32-bit value so that it reads back unchanged.
uint32_t secondsToMs(int32_t seconds) {
    if (seconds <= 0) return 0;
    int64_t ms = static_cast<int64_t>(seconds) * 1000;
    return static_cast<uint32_t>(ms > kMaxWaitMs ? kMaxWaitMs : ms);
}

// The pause after a chunk: a negative pace means no pause (not one of some
// 49 days), and a product beyond 32 bits saturates rather than wraps.
uint32_t paceDelayFor(int32_t pace, int32_t chunkSize) {
    if (pace <= 0) return 0;
    int64_t ms = static_cast<int64_t>(pace) * chunkSize;
    return static_cast<uint32_t>(ms > kMaxWaitMs ? kMaxWaitMs : ms);
}

// A name that does not fit is refused as a whole: cutting it would open or
// create a different file.
void takeFileName(TextTransfer& t, const char* name) {
    int32_t length = 0;
    if (name == nullptr) {
        length = kFileNameSize;
    } else {
        while (length < kFileNameSize && name[length] != '\0') ++length;  // never reads past it
    }
    t.fileNameRefused = length >= kFileNameSize;
    if (t.fileNameRefused) length = 0;
    if (length > 0) std::memcpy(t.fileName, name, static_cast<std::size_t>(length));
    t.fileName[length] = '\0';
}

// Copies a text the way the getters promise: at most destSize characters,
// stopping after the terminator. Returns the characters before the
// terminator, or destSize when no terminator was copied.
int32_t copyText(char* dest, int32_t destSize, const char* text) {
    if (dest == nullptr || destSize <= 0) return destSize > 0 ? 0 : destSize;
    for (int32_t i = 0; i < destSize; ++i) {
        dest[i] = text[i];
        if (text[i] == '\0') return i;
    }
    return destSize;
}

// A transfer that a start call or tlInit replaces gives up its file; the
// characters it captured and has not written are dropped, as by an abort.
void abandonTransfer(TextTransfer& t) {
    closeTransferFile();
    t.bufferIndex = 0;
}

// What both start calls do: the transfer before gives up its file and its
// outcome, the name is taken, and the new one begins in state with the end
// character, echo and flow state XON.
TextTransfer& beginTransfer(const char* fileName, TextState state, int32_t endChar, int32_t echo) {
    TextTransfer& t = context();
    abandonTransfer(t);
    t.resultCode = 0;
    t.errorState = 0;
    takeFileName(t, fileName);
    t.state = state;
    t.endChar = static_cast<uint8_t>(endChar & 0xFF);
    t.echoFlag = echo;
    t.flowState = kXon;
    t.byteCount = 0;
    return t;
}

}  // namespace
}  // namespace tln

using tln::context;
using tln::TextTransfer;

extern "C" {

TLN64_API int32_t tlInit(int32_t port, int32_t rxQueueSize, int32_t flowControl) {
    TextTransfer& t = context();
    tln::abandonTransfer(t);
    t.initialised = 1;
    t.port = port;
    t.chunkSize = tln::kChunkSize;
    t.xonThreshold = t.chunkSize + tln::kFlowMargin;
    // Wrapping arithmetic: an absurd queue size must not overflow.
    t.xoffThreshold = static_cast<int32_t>(static_cast<uint32_t>(rxQueueSize) -
                                           static_cast<uint32_t>(t.xonThreshold));
    t.state = tln::idle;
    t.fileName[0] = '\0';
    t.fileNameRefused = false;
    t.resultCode = 0;
    t.quietTime = 10000;
    t.flowControl = flowControl;
    return flowControl;
}

TLN64_API int32_t tlStartTx(const char* fileName, int32_t pace, int32_t endChar, int32_t echo) {
    TextTransfer& t = tln::beginTransfer(fileName, tln::openForSending, endChar, echo);
    t.pace = pace;
    t.lineCount = 0;
    t.paceDelay = tln::paceDelayFor(pace, t.chunkSize);
    return static_cast<int32_t>(t.paceDelay);
}

TLN64_API int32_t tlStartRx(const char* fileName, int32_t endChar, int32_t firstWaitSeconds,
                            int32_t quietSeconds, int32_t echo) {
    TextTransfer& t = tln::beginTransfer(fileName, tln::startCapture, endChar, echo);
    t.firstCharWait = tln::secondsToMs(firstWaitSeconds);
    t.quietTime = tln::secondsToMs(quietSeconds);
    return static_cast<int32_t>(t.quietTime);
}

TLN64_API int32_t tlAbort(void) {
    TextTransfer& t = context();
    tln::abandonTransfer(t);
    platform::formatText(tln::nextTextSlot(), tln::kMessageSlotSize, "Aborting...");
    t.resultCode = 0;
    t.errorState = 0;
    t.state = tln::idle;
    for (int i = 0; i < tln::kCancelCharacters; ++i) {
        if (PutChar(t.port, tln::kCan) == -1) break;
    }
    RxFlush(t.port);
    return 0;
}

TLN64_API int32_t tlDriver(void) {
    return tln::driveOnce();
}

TLN64_API int32_t tlGetParameter(int32_t code) {
    const TextTransfer& t = context();
    switch (code) {
        case TL_PARAM_STATE:
            return t.state;
        case TL_PARAM_ERROR_STATE:
            return t.errorState;
        case TL_PARAM_RESULT:
            return t.resultCode;
        case TL_PARAM_BYTES:
            return t.byteCount;
        case TL_PARAM_LINES:
            return t.lineCount;
        default:
            return -1;
    }
}

TLN64_API int32_t tlGetMessage(char* dest, int32_t destSize) {
    TextTransfer& t = context();
    if (t.msgCount == 0) return 0;
    const char* slot = t.messages[t.msgRead];
    t.msgRead = (t.msgRead + 1) % tln::kMessageSlots;
    --t.msgCount;
    // The slot stays intact until a later message reuses it, so copying after
    // taking it off the ring is safe.
    tln::copyText(dest, destSize, slot);
    return 1;
}

TLN64_API int32_t tlGetFileName(char* dest, int32_t destSize) {
    return tln::copyText(dest, destSize, context().fileName);
}

}  // extern "C"
