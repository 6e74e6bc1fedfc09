// SPDX-License-Identifier: MIT
#include "modem_dialogue/dialogue_start.h"

#include "modem_dialogue/dialogue_slot.h"
#include "platform/platform.h"

namespace dlr {
namespace {

// The slot of port, taken for a new operation in state with result; nullptr,
// changing nothing, when the port is outside 0..23 or its slot is busy.
DialogueSlot* takeSlot(int32_t port, SlotState state, int32_t result) {
    DialogueSlot* slot = slotForPort(port);
    if (slot == nullptr || slot->state != Idle) return nullptr;
    slot->port = port;
    slot->state = state;
    slot->result = result;
    return slot;
}

// Length of text cut to the slot's capacity. Never reads past the first
// kTextCapacity characters, so an unterminated caller buffer of that size is
// safe. A null text counts as empty.
int32_t cutLength(const char* text) {
    if (text == nullptr) return 0;
    int32_t n = 0;
    while (n < kTextCapacity && text[n] != '\0') ++n;
    return n;
}

// Copies text, cut to the slot's capacity and terminated, to the slot's text;
// an answer list is kept upper-cased.
void takeText(DialogueSlot& slot, const char* text, bool upperCase) {
    slot.textLength = cutLength(text);
    for (int32_t i = 0; i < slot.textLength; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        slot.text[i] = upperCase ? upperCaseChar(c) : c;
    }
    slot.text[slot.textLength] = 0;
    slot.textPos = 0;
}

// Times are taken as given; negative ones simply lie in the past.
uint32_t tickAfter(int32_t ms) {
    return platform::tickCount() + static_cast<uint32_t>(ms);
}

}  // namespace

int32_t startSend(int32_t port, int32_t pace, const char* text) {
    DialogueSlot* slot = takeSlot(port, Sending, kResultStarted);
    if (slot == nullptr) return 0;
    slot->pace = pace;
    takeText(*slot, text, false);
    slot->dueTick = tickAfter(pace);
    return 1;
}

int32_t startQuiet(int32_t port, int32_t ms) {
    DialogueSlot* slot = takeSlot(port, WaitingForQuiet, kResultStarted);
    if (slot == nullptr) return 0;
    slot->quietTime = ms;
    slot->dueTick = tickAfter(ms);
    return 1;
}

int32_t startWait(int32_t port, int32_t limit, const char* answers) {
    DialogueSlot* slot = takeSlot(port, WaitingForAnswer, kResultNone);
    if (slot == nullptr) return 0;
    takeText(*slot, answers, true);

    // The answers are the runs between the bars; a ninth and later are
    // dropped, so the eighth runs to the next bar or the end.
    slot->answers[0] = AnswerCursor{0, 0};
    slot->answerCount = 1;
    for (int32_t i = 0; i < slot->textLength && slot->answerCount < kMaxAnswers; ++i) {
        if (slot->text[i] == kAnswerSeparator) {
            slot->answers[slot->answerCount] = AnswerCursor{i + 1, i + 1};
            ++slot->answerCount;
        }
    }

    slot->dueTick = tickAfter(limit);
    return slot->answerCount;
}

}  // namespace dlr
