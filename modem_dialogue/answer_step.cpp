// SPDX-License-Identifier: MIT
// Waits for one of the expected answers, one received character per step,
// matching each answer independently and without regard to case.
#include "modem_dialogue/dialogue_steps.h"
#include "platform/platform.h"
#include "serial_port/plk64.h"

namespace dlr {
namespace {

// An empty answer (leading, trailing or doubled bar, or an empty list) begins
// at a bar or at the terminating zero. It is never recognised: matching it
// would compare against the separator and then look past it, possibly at
// bytes left over from an earlier, longer text in the slot.
bool isEmptyAnswer(const DialogueSlot& slot, const AnswerCursor& answer) {
    return answer.start >= slot.textLength || slot.text[answer.start] == kAnswerSeparator;
}

bool endsAnswer(uint8_t c) {
    return c == kAnswerSeparator || c == 0;
}

}  // namespace

int32_t matchAnswer(DialogueSlot& slot, uint8_t c) {
    for (int32_t k = 0; k < slot.answerCount; ++k) {
        AnswerCursor& answer = slot.answers[k];
        if (isEmptyAnswer(slot, answer)) continue;
        // At most two tries: the current position, then, after a mismatch
        // part-way in, once more against the answer's first character.
        for (int attempt = 0; attempt < 2; ++attempt) {
            int32_t p = answer.pos;
            if (c == slot.text[p]) {
                if (endsAnswer(slot.text[p + 1])) {
                    answer.pos = answer.start;
                    return k;  // later answers are not advanced by this character
                }
                answer.pos = p + 1;
                break;
            }
            answer.pos = answer.start;
            if (p == answer.start) break;
        }
    }
    return -1;
}

int32_t waitStep(DialogueSlot& slot) {
    // The limit is tested before the line is read.
    if (platform::tickIsAfter(platform::tickCount(), slot.dueTick)) {
        slot.state = Idle;
        slot.result = kResultNone;
        return kStepFinished;
    }

    // Nothing waiting and line errors alike: the wait goes on to its limit.
    int32_t received = GetChar(slot.port);
    if (received < 0) return kStepRunning;

    uint8_t byte = static_cast<uint8_t>(received & 0xFF);
    int32_t k = matchAnswer(slot, upperCaseChar(byte));
    if (k >= 0) {
        slot.state = Idle;
        slot.result = kResultAnswerBase + k;
    }
    // The character as received, whether or not it completed an answer.
    return byte;
}

}  // namespace dlr
