// SPDX-License-Identifier: MIT
// The sending states of the driver: the file goes out as raw text in chunks
// of 32 characters, paced, held by the receiver's XOFF until its XON, and
// followed by an optional end character.
#include "platform/platform.h"
#include "serial_port/plk64.h"
#include "text_transfer/text_steps.h"
#include "text_transfer/text_transfer.h"

namespace tln {
namespace {

int32_t nextAfterPause(const TextTransfer& t) {
    return t.flowControl ? waitForPermission : sendChunk;
}

}  // namespace

int32_t stepOpenForSending(TextTransfer& t) {
    t.byteCount = 0;
    t.lineCount = 0;
    if (t.fileNameRefused) return failCall(kCannotOpenFile);
    t.fileHandle = platform::fileOpenRead(t.fileName);
    if (t.fileHandle < 0) {
        t.fileHandle = kNoFile;
        return failCall(kCannotOpenFile);
    }
    RxFlush(t.port);  // whatever the receiver sent before the transfer is not for us
    t.state = readPiece;
    return 0;
}

int32_t stepReadPiece(TextTransfer& t) {
    int32_t n = platform::fileRead(t.fileHandle, t.buffer, kBufferSize);
    if (n < 0) return failCall(kDiskIoError);
    if (n == 0) {
        if (t.echoFlag) echoChar(kLf);  // completes the echo of the last line
        t.state = endSending;
        return 0;
    }
    t.bufferCount = n;
    t.bufferIndex = 0;
    t.state = nextAfterPause(t);
    return 0;
}

// Held by XOFF: one character from the receiver per call until XON or CAN,
// for kXoffHoldLimitMs after its last XOFF at most.
int32_t stepWaitForPermission(TextTransfer& t) {
    if (t.flowState == kXon) {
        t.state = sendChunk;
        return 0;
    }
    int32_t c = GetChar(t.port);
    if (c < 0 && c != PLK_NO_DATA) return failCall(c);
    if (c == kXon) {
        t.flowState = kXon;
        t.state = sendChunk;
        return 0;
    }
    if (c == kCan) {
        // The receiver cancelled: no failure and no end character, but the
        // file is done with.
        closeTransferFile();
        t.state = idle;
        return 0;
    }
    // A receiver that repeats its XOFF is still there and still busy.
    if (c == kXoff) t.xoffSince = platform::tickCount();
    if (elapsedSince(t.xoffSince) >= kXoffHoldLimitMs) return failCall(kXoffHeld);
    return 0;
}

int32_t stepSendChunk(TextTransfer& t) {
    int32_t n = t.bufferCount - t.bufferIndex;
    if (n > t.chunkSize) n = t.chunkSize;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t ch = t.buffer[t.bufferIndex++];
        int32_t r = PutChar(t.port, ch);
        if (r < 0) return failCall(r);
        if (t.echoFlag) echoChar(ch);
        countCharacter(t, ch);
    }
    if (t.bufferIndex == t.bufferCount) {
        t.state = readPiece;  // the piece is used up: no pause before the next
    } else {
        t.pauseStarted = platform::tickCount();
        t.state = pauseAfterChunk;
    }
    if (!t.flowControl) return 0;
    // XOFF or XON sent during the chunk takes effect at the next wait.
    int32_t c = GetChar(t.port);
    if (c == PLK_NO_DATA) return 0;
    if (c < 0) return failCall(c);
    if (c == kXoff) {
        t.flowState = kXoff;
        t.xoffSince = platform::tickCount();
    }
    if (c == kXon) t.flowState = kXon;
    return 0;
}

int32_t stepPauseAfterChunk(TextTransfer& t) {
    if (elapsedSince(t.pauseStarted) >= t.paceDelay) t.state = nextAfterPause(t);
    return 0;
}

int32_t stepEndSending(TextTransfer& t) {
    if (t.endChar != 0) PutChar(t.port, t.endChar);
    closeTransferFile();
    platform::formatText(nextTextSlot(), kMessageSlotSize, "/// %d bytes transmitted",
                         static_cast<int>(t.byteCount));
    t.state = idle;
    return 0;
}

}  // namespace tln
