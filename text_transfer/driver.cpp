// SPDX-License-Identifier: MIT
// The driver's entry: the initialisation gate and the dispatch on the state.
#include "platform/platform.h"
#include "text_transfer/text_steps.h"
#include "text_transfer/text_transfer.h"

namespace tln {

int32_t driveOnce() {
    TextTransfer& t = context();
    if (!t.initialised) return failCall(kNotInitialised);
    t.callState = t.state;
    switch (t.state) {
        case idle:  // nothing to do until the next start call
            return 1;
        case openForSending:  // open the file; what the receiver sent before is dropped
            return stepOpenForSending(t);
        case readPiece:  // the next piece of the file, or its end
            return stepReadPiece(t);
        case waitForPermission:  // held by XOFF until XON, or ended by CAN
            return stepWaitForPermission(t);
        case sendChunk:  // one chunk of the piece, then the pause
            return stepSendChunk(t);
        case pauseAfterChunk:  // the pace between chunks
            return stepPauseAfterChunk(t);
        case endSending:  // the end character, the file closed, the count queued
            return stepEndSending(t);
        case startCapture:  // nothing queued before the capture is kept
            return stepStartCapture(t);
        case createCaptureFile:  // the file is created before anything is taken
            return stepCreateCaptureFile(t);
        case waitFirstChar:  // the first character, or the first wait's end
            return stepWaitFirstChar(t);
        case captureText:  // characters into the buffer until end character, CAN or quiet
            return stepCaptureText(t);
        case writeCaptured:  // the buffer into the file
            return stepWriteCaptured(t);
        case endCapture:  // the rest written, the file closed, the count queued
            return stepEndCapture(t);
        default:
            platform::formatText(nextTextSlot(), kMessageSlotSize,
                                 "INTERNAL ERROR: Bad state = %d\n", static_cast<int>(t.state));
            return failCall(kBadState);
    }
}

}  // namespace tln
