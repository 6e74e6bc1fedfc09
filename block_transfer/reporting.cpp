// SPDX-License-Identifier: MIT
// The diagnostic log and the packet dump.
#include "block_transfer/reporting.h"

namespace bkt {
namespace {

// Holds the one log that the ports share; the report macros copy their ring texts into it, and the
// packet dump goes through those macros too.
xfer::DiagnosticLog diagnosticLog;

}  // namespace

int32_t diagnosticLogHandle() {
    return diagnosticLog.handle();
}

void writeLogLine(const char* text) {
    diagnosticLog.writeLine(text);
}

int32_t openDiagnosticLog(const char* path) {
    return diagnosticLog.open(path, settings.debugLevel);
}

void closeDiagnosticLog() {
    diagnosticLog.close();
}

void logPacketData(int32_t port, PortTransfer& record) {
    const uint8_t* b = record.packetBuffer;
    // The number shown is the one expected, not the one received: stepAwaitBlock calls this before
    // the check is compared, so the bytes may be damaged or repeated.
    BKT_REPORT(record, "COM%d: Data P%1d = [%x %x %x %x %x ...]", static_cast<int>(port + 1),
               static_cast<int>(record.packetNumber), static_cast<unsigned>(b[0]),
               static_cast<unsigned>(b[1]), static_cast<unsigned>(b[2]),
               static_cast<unsigned>(b[3]), static_cast<unsigned>(b[4]));
}

}  // namespace bkt
