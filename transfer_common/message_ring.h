/* SPDX-License-Identifier: MIT */
// A ring of fixed-size text slots: the per-port message queue of the
// transfer libraries. The writer never looks at the read index: when all but
// one slot wait, the next text makes the ring read as empty.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xfer {

// Hands out the slot at write and advances write.
template <std::size_t Slots, std::size_t Size>
char* nextRingSlot(char (&slots)[Slots][Size], int32_t& write) {
    char* slot = slots[write];
    write = write + 1 == static_cast<int32_t>(Slots) ? 0 : write + 1;
    return slot;
}

// Takes the oldest text (the message counts as taken also when it does not
// fit) and copies at most size - 1 characters of it and a terminator into
// buffer. Returns the characters copied; 0 when the ring is empty.
template <std::size_t Slots, std::size_t Size>
int32_t takeRingMessage(char (&slots)[Slots][Size], int32_t& read, int32_t write, char* buffer,
                        int32_t size) {
    if (read == write) return 0;
    const char* text = slots[read];
    read = read + 1 == static_cast<int32_t>(Slots) ? 0 : read + 1;
    if (size <= 1) return 0;
    int32_t n = 0;
    while (n < size - 1 && static_cast<std::size_t>(n) < Size && text[n] != '\0') {
        buffer[n] = text[n];
        ++n;
    }
    buffer[n] = '\0';
    return n;
}

// A library's GetMessage export: clears buffer (when it owns a byte), then
// takes record's oldest message into it. Returns 0 without a buffer,
// notAcquired when record is null (its port is not acquired), else what
// takeRingMessage returns.
template <typename Record>
int32_t takePortMessage(Record* record, int32_t notAcquired, char* buffer, int32_t size) {
    if (buffer == nullptr) return 0;
    // A size of 0 or less owns no byte: leave the buffer alone.
    if (size > 0) buffer[0] = '\0';
    if (record == nullptr) return notAcquired;
    return takeRingMessage(record->messages, record->msgRead, record->msgWrite, buffer, size);
}

}  // namespace xfer
