// SPDX-License-Identifier: MIT
// The capturing states of the driver: raw text from the line goes into the
// file until the end character, a CAN from the sender or a silence; with flow
// control this side holds the sender with XOFF while its receive queue is
// nearly full.
#include "platform/platform.h"
#include "serial_port/plk64.h"
#include "text_transfer/text_steps.h"
#include "text_transfer/text_transfer.h"

namespace tln {

int32_t stepStartCapture(TextTransfer& t) {
    RxFlush(t.port);
    t.byteCount = 0;
    t.lineCount = 0;
    t.state = createCaptureFile;
    return 0;
}

int32_t stepCreateCaptureFile(TextTransfer& t) {
    if (t.fileNameRefused) return failCall(kCannotOpenFile);
    t.fileHandle = platform::fileCreate(t.fileName);
    if (t.fileHandle < 0) {
        t.fileHandle = kNoFile;
        return failCall(kCannotOpenFile);
    }
    t.lastActivity = platform::tickCount();
    t.bufferIndex = 0;
    t.state = waitFirstChar;
    return 0;
}

// Only looks: the characters stay queued for the capture step.
int32_t stepWaitFirstChar(TextTransfer& t) {
    if (RxQue(t.port) > 0) {
        t.lastActivity = platform::tickCount();
        t.state = captureText;
    } else if (elapsedSince(t.lastActivity) > t.firstCharWait) {
        t.state = endCapture;  // nothing came: the file stays empty
    }
    return 0;
}

int32_t stepCaptureText(TextTransfer& t) {
    if (t.flowControl) {
        sendXonIfDrained(t.xonThreshold);
        sendXoffIfFull(t.xoffThreshold);
    }
    bool ended = false;
    bool quiet = false;
    bool stored = false;
    while (t.bufferIndex < kBufferSize) {
        int32_t c = GetChar(t.port);
        if (c == PLK_NO_DATA) {
            quiet = elapsedSince(t.lastActivity) > t.quietTime;
            if (t.flowControl) sendXonIfDrained(t.xonThreshold);
            break;
        }
        if (c < 0) return failCall(c);
        uint8_t ch = static_cast<uint8_t>(c);
        // Compared as 8-bit characters, so an end character of 0 is a NUL byte.
        if (ch == t.endChar) {
            ended = true;
            break;
        }
        if (ch == kCan) {
            platform::formatText(nextTextSlot(), kMessageSlotSize, "Cancelled by sender");
            ended = true;
            break;
        }
        t.buffer[t.bufferIndex++] = ch;
        stored = true;
        countCharacter(t, ch);
        if (t.echoFlag) echoChar(ch);
    }
    if (stored) t.lastActivity = platform::tickCount();

    // A call that stored characters writes them first, so it never ends the
    // capture for quiet.
    // NOLINTNEXTLINE(bugprone-branch-clone): the order matters, not only the target state.
    if (ended) {
        t.state = endCapture;
    } else if (t.bufferIndex > 0) {
        t.state = writeCaptured;
    } else if (quiet) {
        t.state = endCapture;
    }

    if (t.flowControl) {
        sendXoffIfFull(t.xoffThreshold);
        sendXonIfDrained(t.xonThreshold);
    }
    return 0;
}

int32_t stepWriteCaptured(TextTransfer& t) {
    if (platform::fileWrite(t.fileHandle, t.buffer, t.bufferIndex) != t.bufferIndex) {
        return failCall(kDiskIoError);
    }
    t.bufferIndex = 0;
    t.lastActivity = platform::tickCount();
    t.state = captureText;
    return 0;
}

int32_t stepEndCapture(TextTransfer& t) {
    // The last characters must reach the file before the capture may end as
    // a success.
    if (t.bufferIndex > 0 &&
        platform::fileWrite(t.fileHandle, t.buffer, t.bufferIndex) != t.bufferIndex) {
        return failCall(kDiskIoError);
    }
    t.bufferIndex = 0;
    platform::formatText(nextTextSlot(), kMessageSlotSize, "/// %d bytes received",
                         static_cast<int>(t.byteCount));
    if (t.echoFlag) echoChar(kLf);  // the unfinished last line follows the count
    closeTransferFile();
    t.state = idle;
    return 0;
}

void sendXonIfDrained(int32_t threshold) {
    TextTransfer& t = context();
    if (t.flowState == kXoff && RxQue(t.port) <= threshold) {
        PutChar(t.port, kXon);
        t.flowState = kXon;
    }
}

void sendXoffIfFull(int32_t threshold) {
    TextTransfer& t = context();
    if (t.flowState == kXon && RxQue(t.port) >= threshold) {
        PutChar(t.port, kXoff);
        t.flowState = kXoff;
    }
}

}  // namespace tln
