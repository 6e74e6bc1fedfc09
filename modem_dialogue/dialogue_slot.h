/* SPDX-License-Identifier: MIT */
// The per-port dialogue record and the library-wide table that holds one for
// each served port. The table lives for the whole life of the library,
// zero-filled at load (every slot idle, every result 0), and is never
// allocated or freed.
#pragma once

#include <cstdint>

namespace dlr {

constexpr int32_t kSlotCount = 24;      // ports 0..23
constexpr int32_t kTextCapacity = 256;  // characters kept of a text or answer list
constexpr int32_t kMaxAnswers = 8;      // expected answers per wait
constexpr uint8_t kAnswerSeparator = '|';

// dlResult values.
constexpr int32_t kResultNone = 0;         // unused slot, answer wait running or not answered
constexpr int32_t kResultStarted = 1;      // a send or quiet wait was started
constexpr int32_t kResultAnswerBase = 48;  // '0': answer k is reported as 48 + k

// dlDriver values besides a received character.
constexpr int32_t kStepRunning = -1;
constexpr int32_t kStepFinished = 0;

// What a slot is doing; dlDriver steps the busy ones.
enum SlotState : int32_t {
    Idle = 0,
    Sending = 1,
    WaitingForAnswer = 2,
    WaitingForQuiet = 3,
};

// Where one expected answer begins in the slot's text, and the character of
// it that the next received character has to match.
struct AnswerCursor {
    int32_t start;
    int32_t pos;
};

struct DialogueSlot {
    uint32_t dueTick;   // start tick plus a number of milliseconds, modulo 2^32
    int32_t pace;       // ms before the first send step and after each step
    int32_t quietTime;  // ms of silence that end a quiet wait
    int32_t port;       // the PLK64 port; always the slot's own index
    int32_t result;     // what dlResult reports
    SlotState state;
    int32_t textPos;      // next character of text to send
    int32_t textLength;   // 0..kTextCapacity; text[textLength] is always 0
    int32_t answerCount;  // 1..kMaxAnswers during an answer wait
    AnswerCursor answers[kMaxAnswers];
    // Sending: the command text unchanged. Answer wait: the answers,
    // upper-cased, with their separators.
    uint8_t text[kTextCapacity + 1];
};

extern DialogueSlot dialogueTable[kSlotCount];

// The slot of a port, or nullptr when the port is outside 0..23.
DialogueSlot* slotForPort(int32_t port);

// 'a'..'z' become 'A'..'Z'; every other byte, 0x80..0xFF included, is kept.
uint8_t upperCaseChar(uint8_t c);

}  // namespace dlr
