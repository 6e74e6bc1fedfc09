// The table of acquired ports and the library-wide settings.
#include <new>

#include "platform/platform.h"
#include "zmodem/completion.h"
#include "zmodem/zm_port.h"

namespace zmt {

Settings settings;
PortRange portRange;
ZmPort* portTable[kPortCount];

namespace {

void freeSlots(int32_t first, int32_t last) {
    for (int32_t port = first; port <= last; ++port) {
        ZmPort* record = portTable[port];
        if (record == nullptr) continue;
        closeFileQuietly(*record);
        portTable[port] = nullptr;
        record->~ZmPort();
        platform::releaseBlock(record);
    }
}

}  // namespace

void releasePorts() {
    if (portRange.first >= 0) freeSlots(portRange.first, portRange.last);
    portRange = PortRange{};
}

int32_t acquirePorts(int32_t first, int32_t last) {
    releasePorts();
    for (int32_t port = first; port <= last; ++port) {
        void* block = platform::allocateZeroed(sizeof(ZmPort));
        if (block == nullptr) {
            freeSlots(first, port - 1);
            return kCannotAllocate;
        }
        portTable[port] = new (block) ZmPort();
    }
    portRange = PortRange{first, last};
    return 0;
}

}  // namespace zmt
