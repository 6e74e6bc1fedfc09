// SPDX-License-Identifier: MIT
#include "modem_dialogue/dialogue_slot.h"

namespace dlr {

DialogueSlot dialogueTable[kSlotCount] = {};

DialogueSlot* slotForPort(int32_t port) {
    if (port < 0 || port >= kSlotCount) return nullptr;
    return &dialogueTable[port];
}

uint8_t upperCaseChar(uint8_t c) {
    // Only ASCII letters: bytes above 0x7F have no agreed case here.
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - ('a' - 'A'));
    return c;
}

}  // namespace dlr
