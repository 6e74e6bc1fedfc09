// The C face of BKT64: the exports other than bkDriver. Each checks its
// arguments and works on the library's tables; none throws.
#include "block_transfer/bkt64.h"
#include "block_transfer/block_check.h"
#include "block_transfer/completion.h"
#include "block_transfer/port_transfer.h"
#include "block_transfer/reporting.h"
#include "block_transfer/text_helpers.h"
#include "serial_port/plk64.h"

using namespace bkt;

namespace {

// Clears what both starts clear and sets the first state.
void resetForStart(int32_t port, PortTransfer& record, int32_t state) {
    record.nextState = 0;
    record.state = state;
    record.ctsAtStart = static_cast<uint8_t>(CTS(port) & 0xFF);
    record.pushedChar = -1;
    record.rxByteCount = 0;
    record.txByteCount = 0;
    record.driverCalls = 0;
    record.holdUntil = 0;
    record.deadline = 0;
    record.packetsAcked = 0;
}

// A name the receiver takes as "no name": null, empty, or starting with a
// blank or an asterisk.
bool isNoName(const char* name) {
    return name == nullptr || name[0] == '\0' || name[0] == ' ' || name[0] == '*';
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

int32_t signExtended(uint8_t ch) {
    return static_cast<int8_t>(ch);
}

}  // namespace

extern "C" {

BKT64_API int32_t bkAcquire(int32_t first, int32_t last) {
    if (first < 0 || first >= kPortCount || last < 0 || last < first || last >= kPortCount) {
        return kPortRange;
    }
    int32_t result = acquirePorts(first, last);
    if (result != 0) return result;
    for (int32_t port = first; port <= last; ++port) {
        PortTransfer& record = recordOf(port);
        // The version text waits in every fresh ring; the log gets it from level 1.
        char* slot = nextMessageSlot(record);
        platform::formatText(slot, kMessageSize, "BKT %d.%d.%d (%d)", kVersionMajor, kVersionMinor,
                             kVersionPatch, kVersionBuild);
        if (settings.debugLevel >= 1) writeLogLine(slot);
    }
    buildCrcTable();
    return 0;
}

BKT64_API int32_t bkRelease(void) {
    if (portRange.first < 0) return kPortRange;
    releasePorts();
    closeDiagnosticLog();
    return 0;
}

BKT64_API int32_t bkDebug(int32_t level) {
    settings.debugLevel = level & 3;
    return settings.debugLevel;
}

BKT64_API int32_t bkStartTx(int32_t port, const char* fileName, int32_t oneKflag,
                            int32_t batchFlag) {
    if (!portAcquired(port)) return kPortRange;
    PortTransfer& record = recordOf(port);
    BKT_REPORT_AT(1, record, "COM%d:bkStartTx:FileName='%s' OneKflag=%d BatchFlag=%d", port + 1,
                  orEmpty(fileName), oneKflag, batchFlag);
    if (record.fileHandle > 0) closeTransferFile(port);
    copyText(record.fileList, fileName, kMaxFileListChars);
    record.fileName = record.fileList;
    record.nextFileName = record.fileList;
    record.oneKflag = oneKflag;
    record.batchFlag = static_cast<uint8_t>(batchFlag & 0xFF);
    resetForStart(port, record, 201);
    return 1;
}

BKT64_API int32_t bkStartRx(int32_t port, const char* fileName, char ncgChar, int32_t batchFlag) {
    if (!portAcquired(port)) return kPortRange;
    PortTransfer& record = recordOf(port);
    BKT_REPORT_AT(1, record, "COM%d:bkStartRx:FileName='%s' NCGchar=%c BatchFlag=%d", port + 1,
                  orEmpty(fileName), ncgChar, batchFlag);
    if (record.fileHandle > 0) closeTransferFile(port);
    record.fileName = record.fileList;
    record.nextFileName = record.fileList;
    if (isNoName(fileName)) {
        record.fileList[0] = '\0';
    } else {
        copyText(record.fileList, fileName, kMaxReceiveNameChars);
    }
    record.batchFlag = static_cast<uint8_t>(batchFlag & 0xFF);
    record.ncgChar = static_cast<uint8_t>(ncgChar);
    resetForStart(port, record, 300);
    return 1;
}

BKT64_API int32_t bkAbort(int32_t port) {
    if (!portAcquired(port)) return kPortRange;
    PortTransfer& record = recordOf(port);
    // Unfetched messages go; the file-close text, if any, is then the first.
    record.msgRead = 0;
    record.msgWrite = 0;
    record.resultCode = kAborted;
    record.doneFlag = 1;
    record.errorState = 0;
    record.state = kStateIdle;
    if (record.fileHandle > 0) closeTransferFile(port);
    RxFlush(port);
    return 0;
}

BKT64_API int32_t bkGetParameter(int32_t port, int32_t code) {
    switch (code) {
        case 6:
            return 0;
        case 12:
            return kVersionCode;
        case 13:
            return kVersionBuild;
        default:
            break;
    }
    if (!portAcquired(port)) return kPortRange;
    const PortTransfer& r = recordOf(port);
    switch (code) {
        case 0:
            return r.resultCode;
        case 1:
            return r.errorState;
        case 2:
            return r.packetNumber;
        case 3:
            return r.state;
        case 4:
            return r.fileSize;
        case 5:
            return r.nakCount;
        case 7:
            return signExtended(r.lastRxChar);
        case 8:
            return signExtended(r.lastTxChar);
        case 9:
            return r.rxByteCount;
        case 10:
            return r.txByteCount;
        case 11:
            return r.driverCalls;
        case 14:
            return r.shortPackets;
        case 15:
            return r.packetsAcked;
        default:
            return -1;
    }
}

BKT64_API int32_t bkSetParameter(int32_t /*port*/, int32_t code, int32_t value) {
    switch (code) {
        case 52:
            if (value < 1 || value > 10) return kRange;
            settings.retryFactor = static_cast<uint8_t>(value);
            return value;
        case 53:
            settings.padChar = static_cast<uint8_t>(value & 0xFF);
            return signExtended(settings.padChar);
        case 54:
            settings.startupTimeout = static_cast<uint32_t>(value) * 1000u;
            return value;
        case 55:
            if (value > 0) settings.timeUnit = static_cast<uint32_t>(value);
            return static_cast<int32_t>(settings.timeUnit);
        case 1001:
            settings.shortPacketNak = static_cast<uint32_t>(value & 0xFF);
            return static_cast<int32_t>(settings.shortPacketNak);
        case 1002:
            settings.ackWaitFactor = static_cast<uint8_t>(value & 0xFF);
            return settings.ackWaitFactor;
        case 1003:
            settings.rxCharFactor = static_cast<uint8_t>(value & 0xFF);
            return settings.rxCharFactor;
        default:
            return -1;
    }
}

BKT64_API int32_t bkSetString(int32_t port, int32_t kind, const char* text) {
    if (kind == ':') {
        if (!portAcquired(port)) return kPortRange;
        char* directory = recordOf(port).directory;
        int32_t n = copyText(directory, text, kMaxDirectoryChars);
        if (n > 1) {
            directory[n] = platform::directorySeparator();
            directory[n + 1] = '\0';
        }
        return n;
    }
    if (kind == '=') return openDiagnosticLog(text);
    return -1;
}

BKT64_API int32_t bkGetMessage(int32_t port, char* buffer, int32_t size) {
    if (buffer == nullptr) return 0;
    // A size of 0 or less owns no byte: leave the buffer alone.
    if (size > 0) buffer[0] = '\0';
    if (!portAcquired(port)) return kPortRange;
    PortTransfer& record = recordOf(port);
    return xfer::takeRingMessage(record.messages, record.msgRead, record.msgWrite, buffer, size);
}

BKT64_API int32_t bkGetFileName(int32_t port, char* buffer, int32_t size) {
    if (!portAcquired(port)) return kPortRange;
    if (buffer == nullptr || size <= 0) return 0;
    const char* name = orEmpty(recordOf(port).fileName);
    for (int32_t i = 0; i < size; ++i) {
        buffer[i] = name[i];
        if (name[i] == '\0') return i;
    }
    return size;
}

}  // extern "C"
