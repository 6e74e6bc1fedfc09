// SPDX-License-Identifier: MIT
// The C interface of DLR64: thin wrappers over the dialogue slots and engines.
#include "modem_dialogue/dialogue_slot.h"
#include "modem_dialogue/dialogue_start.h"
#include "modem_dialogue/dialogue_steps.h"
#include "modem_dialogue/dlr64.h"

extern "C" {

DLR64_API int32_t dlSendTo(int32_t port, int32_t pace, const char* text) {
    return dlr::startSend(port, pace, text);
}

DLR64_API int32_t dlQuiet(int32_t port, int32_t ms) {
    return dlr::startQuiet(port, ms);
}

DLR64_API int32_t dlWaitFor(int32_t port, int32_t limit, const char* answers) {
    return dlr::startWait(port, limit, answers);
}

DLR64_API int32_t dlResult(int32_t port) {
    const dlr::DialogueSlot* slot = dlr::slotForPort(port);
    return slot == nullptr ? dlr::kResultNone : slot->result;
}

DLR64_API int32_t dlDriver(int32_t port) {
    dlr::DialogueSlot* slot = dlr::slotForPort(port);
    if (slot == nullptr) return dlr::kStepFinished;
    switch (slot->state) {
        case dlr::Sending:  // the next character of the command text, at the pace
            return dlr::sendStep(*slot);
        case dlr::WaitingForAnswer:  // one received character against every answer
            return dlr::waitStep(*slot);
        case dlr::WaitingForQuiet:  // noise starts the silence anew
            return dlr::quietStep(*slot);
        case dlr::Idle:  // nothing to do until the next start call
            break;
    }
    return dlr::kStepFinished;
}

DLR64_API int32_t dlBreak(int32_t port) {
    dlr::DialogueSlot* slot = dlr::slotForPort(port);
    if (slot != nullptr) slot->state = dlr::Idle;
    return 0;
}

DLR64_API int32_t dlDebug(intptr_t) {
    return 0;
}

}  // extern "C"
