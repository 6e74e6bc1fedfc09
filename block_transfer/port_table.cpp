// SPDX-License-Identifier: MIT
// The table of acquired ports and the library-wide settings.
#include "block_transfer/completion.h"
#include "block_transfer/port_transfer.h"

namespace bkt {

Settings settings;
xfer::PortRange portRange;
PortTransfer* portTable[kPortCount];

void restoreDefaultSettings() {
    settings = Settings{};
}

void releasePorts() {
    xfer::releaseRecords(portTable, portRange, closeTransferFileQuietly);
}

int32_t acquirePorts(int32_t first, int32_t last) {
    return xfer::acquireRecords(portTable, portRange, first, last, closeTransferFileQuietly)
               ? 0
               : kCannotAllocate;
}

}  // namespace bkt
