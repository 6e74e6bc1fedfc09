// The driver's entry: the initialisation gate and the dispatch on the state.
#include "platform/platform.h"
#include "text_transfer/text_transfer.h"

namespace tln {

int32_t driveOnce() {
    TextTransfer& t = context();
    if (!t.initialised) return failTransfer(kNotInitialised), 1;
    t.callState = t.state;
    switch (t.state) {
        case idle:
            return 1;
        case openForSending:
        case readPiece:
        case waitForPermission:
        case sendChunk:
        case pauseAfterChunk:
        case endSending:
            return stepSending(t);
        case startCapture:
        case createCaptureFile:
        case waitFirstChar:
        case captureText:
        case writeCaptured:
        case endCapture:
            return stepReceiving(t);
        default:
            platform::formatText(nextTextSlot(), kMessageSlotSize,
                                 "INTERNAL ERROR: Bad state = %d\n", static_cast<int>(t.state));
            return failTransfer(kBadState), 1;
    }
}

}  // namespace tln
