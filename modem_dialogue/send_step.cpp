// SPDX-License-Identifier: MIT
// Sends a command text one step at a time at the slot's pace, translating
// the three codes of a command text.
#include "modem_dialogue/dialogue_steps.h"
#include "platform/platform.h"
#include "serial_port/plk64.h"

namespace dlr {
namespace {

constexpr int32_t kReturnCode = '!';   // sends a carriage return
constexpr int32_t kControlCode = '^';  // the next character minus 64
constexpr int32_t kPauseCode = '~';    // sends nothing and pauses
constexpr int32_t kCarriageReturn = 13;
constexpr int32_t kControlOffset = 64;
constexpr uint32_t kPauseMs = 500;
constexpr int32_t kSevenBits = 0x7F;

}  // namespace

int32_t nextTextChar(DialogueSlot& slot) {
    if (slot.textPos >= slot.textLength) {
        slot.state = Idle;
        slot.result = kResultStarted;
        return 0;
    }
    return slot.text[slot.textPos++];
}

int32_t sendStep(DialogueSlot& slot) {
    if (platform::tickIsBefore(platform::tickCount(), slot.dueTick)) return kStepRunning;

    int32_t c = nextTextChar(slot);
    if (c == 0) return kStepFinished;

    uint32_t extraPause = 0;
    switch (c) {
        case kReturnCode:
            c = kCarriageReturn;
            break;
        case kControlCode: {
            // The caret names a control character by the one after it; no
            // other code is looked for there.
            int32_t named = nextTextChar(slot);
            // A caret at the very end names nothing: the send ends without
            // writing a stray character for it.
            if (named == 0) return kStepFinished;
            c = (named - kControlOffset) & 0xFF;
            break;
        }
        case kPauseCode:
            extraPause = kPauseMs;
            c = 0;
            break;
        default:
            break;
    }

    // The zero test comes before the mask: 0x80 still goes out, as 0.
    if (c != 0) PutChar(slot.port, c & kSevenBits);

    // Unsigned addition: the due tick is taken modulo 2^32 like every tick.
    slot.dueTick = platform::tickCount() + extraPause + static_cast<uint32_t>(slot.pace);
    return kStepRunning;
}

}  // namespace dlr
