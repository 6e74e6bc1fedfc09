/* SPDX-License-Identifier: MIT */
// The per-port records of a protocol library: the range of ports acquired and
// one record for each, in a zero-filled block of its own from the platform.
// Each library keeps its own range and table and passes them in, with the
// call that closes a file a record may still hold open.
#pragma once

#include <cstdint>
#include <new>

#include "platform/platform.h"

namespace xfer {

// How many ports a library can serve: indices 0..255.
constexpr int32_t kPortCount = 256;

// The acquired range; both -1 while no port is acquired.
struct PortRange {
    int32_t first = -1;
    int32_t last = -1;

    bool any() const { return first >= 0; }
    bool holds(int32_t port) const { return first >= 0 && port >= first && port <= last; }
};

// True when first..last is a range of port indices an acquisition may take.
inline bool validPortRange(int32_t first, int32_t last) {
    return first >= 0 && first < kPortCount && last >= first && last < kPortCount;
}

// Frees the records of first..last, closing what each holds open first (a
// transfer left running would otherwise leak its file), and empties their
// slots.
template <typename Record, typename CloseFile>
void freeRecords(Record* (&table)[kPortCount], int32_t first, int32_t last, CloseFile closeFile) {
    for (int32_t port = first; port <= last; ++port) {
        Record* record = table[port];
        if (record == nullptr) continue;
        closeFile(*record);
        table[port] = nullptr;
        record->~Record();
        platform::releaseBlock(record);
    }
}

// Frees every acquired record and leaves no port acquired.
template <typename Record, typename CloseFile>
void releaseRecords(Record* (&table)[kPortCount], PortRange& range, CloseFile closeFile) {
    if (range.any()) freeRecords(table, range.first, range.last, closeFile);
    range = PortRange{};
}

// Frees the records of an earlier acquisition (not dropped: they may hold
// files), then gives each port of first..last a fresh zero-filled record.
// False when memory runs out: nothing stays allocated and no port is
// acquired.
template <typename Record, typename CloseFile>
bool acquireRecords(Record* (&table)[kPortCount], PortRange& range, int32_t first, int32_t last,
                    CloseFile closeFile) {
    releaseRecords(table, range, closeFile);
    for (int32_t port = first; port <= last; ++port) {
        void* block = platform::allocateZeroed(sizeof(Record));
        if (block == nullptr) {
            freeRecords(table, first, port - 1, closeFile);
            return false;
        }
        table[port] = new (block) Record();
    }
    range = PortRange{first, last};
    return true;
}

}  // namespace xfer
