// The table of acquired ports and the library-wide settings.
#include <new>

#include "block_transfer/completion.h"
#include "block_transfer/port_transfer.h"
#include "platform/platform.h"

namespace bkt {

Settings settings;
PortRange portRange;
PortSlot portTable[kPortCount];

void restoreDefaultSettings() {
    settings = Settings{};
}

namespace {

// Frees the records of first..last and empties their slots.
void freeSlots(int32_t first, int32_t last) {
    for (int32_t port = first; port <= last; ++port) {
        PortSlot& slot = portTable[port];
        if (slot.block == nullptr) continue;
        // A transfer left running would otherwise leak its open file.
        closeTransferFileQuietly(*slot.record);
        void* block = slot.block;
        slot = PortSlot{nullptr, nullptr};
        platform::releaseBlock(block);
    }
}

}  // namespace

void releasePorts() {
    if (portRange.first >= 0) freeSlots(portRange.first, portRange.last);
    portRange = PortRange{};
}

int32_t acquirePorts(int32_t first, int32_t last) {
    // Records of an earlier acquisition are freed, not dropped.
    releasePorts();
    for (int32_t port = first; port <= last; ++port) {
        void* block = platform::allocateZeroed(sizeof(PortTransfer));
        if (block == nullptr) {
            freeSlots(first, port - 1);
            return kCannotAllocate;
        }
        portTable[port] = PortSlot{new (block) PortTransfer(), block};
    }
    portRange = PortRange{first, last};
    return 0;
}

}  // namespace bkt
