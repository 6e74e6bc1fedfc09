// SPDX-License-Identifier: MIT
// Waits until the line has been silent for the slot's quiet time.
#include "modem_dialogue/dialogue_steps.h"
#include "platform/platform.h"
#include "serial_port/plk64.h"

namespace dlr {

int32_t quietStep(DialogueSlot& slot) {
    if (GetChar(slot.port) >= 0) {
        // Noise: drop everything else waiting and start the silence anew.
        RxFlush(slot.port);
        slot.dueTick = platform::tickCount() + static_cast<uint32_t>(slot.quietTime);
        return kStepRunning;
    }
    // Nothing waiting, or a line error, counts as silence.
    if (!platform::tickIsBefore(platform::tickCount(), slot.dueTick)) {
        slot.state = Idle;
        slot.result = kResultStarted;
        return kStepFinished;
    }
    return kStepRunning;
}

}  // namespace dlr
