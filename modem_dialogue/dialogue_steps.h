/* SPDX-License-Identifier: MIT */
// The steps that dlDriver runs on a busy slot. Each does a small, bounded
// piece of work on the line, never waits, and returns kStepRunning while the
// operation goes on, kStepFinished once the slot is idle again, or (answer
// wait only) the character just received.
#pragma once

#include <cstdint>

#include "modem_dialogue/dialogue_slot.h"

namespace dlr {

// Sending: the next character of the command text, codes translated.
int32_t sendStep(DialogueSlot& slot);
// The next text character, or 0 when the text is used up (the send is then
// over: the slot is idle with result 1).
int32_t nextTextChar(DialogueSlot& slot);

// Waiting for an answer: reads at most one character.
int32_t waitStep(DialogueSlot& slot);
// Advances every expected answer by the upper-cased character c; returns the
// number of the answer that c completes (the first one given wins), or -1.
int32_t matchAnswer(DialogueSlot& slot, uint8_t c);

// Waiting for a quiet line.
int32_t quietStep(DialogueSlot& slot);

}  // namespace dlr
