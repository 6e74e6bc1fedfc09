// The driver's entry: the initialisation gate and the dispatch on the state.
#include "platform/platform.h"
#include "text_transfer/text_transfer.h"

namespace tln {

int32_t driveOnce() {
    TextTransfer& t = context();
    if (!t.initialised) return failTransfer(kNotInitialised), 1;
    t.callState = t.state;
    switch (t.state) {
        case kStateIdle:
            return 1;
        case kStateOpenForSending:
        case kStateReadPiece:
        case kStateWaitForPermission:
        case kStateSendChunk:
        case kStatePause:
        case kStateEndSending:
            return stepSending(t);
        case kStateStartCapture:
        case kStateCreateFile:
        case kStateWaitFirstChar:
        case kStateCapture:
        case kStateWriteCaptured:
        case kStateEndCapture:
            return stepReceiving(t);
        default:
            platform::formatText(nextTextSlot(), kMessageSlotSize,
                                 "INTERNAL ERROR: Bad state = %d\n", static_cast<int>(t.state));
            return failTransfer(kBadState), 1;
    }
}

}  // namespace tln
