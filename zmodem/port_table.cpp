// SPDX-License-Identifier: MIT
// The table of acquired ports and the library-wide settings.
#include "zmodem/completion.h"
#include "zmodem/zm_port.h"

namespace zmt {

Settings settings;
xfer::PortRange portRange;
ZmPort* portTable[kPortCount];

void releasePorts() {
    xfer::releaseRecords(portTable, portRange, closeFileQuietly);
}

int32_t acquirePorts(int32_t first, int32_t last) {
    return xfer::acquireRecords(portTable, portRange, first, last, closeFileQuietly)
               ? 0
               : kCannotAllocate;
}

}  // namespace zmt
