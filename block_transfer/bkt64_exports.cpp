// SPDX-License-Identifier: MIT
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
    // Runs at the end of both starts. resultCode, errorState and the queued messages are not
    // touched, so clearing those is left to other code.
    record.nextState = 0;
    record.state = state;
    record.ctsAtStart = static_cast<uint8_t>(CTS(port) & 0xFF);
    // A character held for the earlier transfer must not be read as the first reply of the new
    // one; getLineChar takes only values above 0 as held.
    record.pushedChar = -1;
    record.rxByteCount = 0;
    record.txByteCount = 0;
    record.driverCalls = 0;
    // Zero means "none" for both ticks. A leftover hold would make bkDriver answer 9999, and a
    // leftover deadline could end the new transfer with -313 on its first step.
    record.holdUntil = 0;
    record.deadline = 0;
    record.packetsAcked = 0;
    record.filesBegun = 0;
    record.filesDone = 0;
    record.textRun = 0;
    // bkDriver takes a fresh count of waiting characters only when lateDeadline differs from
    // deadline, so a stale pair could be mistaken for the new transfer's.
    record.lateDeadline = 0;
    record.lateChars = 0;
}

// A name the receiver takes as "no name": null, empty, or starting with a
// blank or an asterisk.
bool isNoName(const char* name) {
    // The null test comes first because the others read name[0].
    return name == nullptr || name[0] == '\0' || name[0] == ' ' || name[0] == '*';
}

// Keeps a null pointer away from the %s of the reports and from the copy loop of bkGetFileName.
const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// Characters from 128 up come back negative, as from a signed char: 0x1A gives 26, 0x80 gives
// -128.
int32_t signExtended(uint8_t ch) {
    return static_cast<int8_t>(ch);
}

}  // namespace

extern "C" {

// The range is checked before acquirePorts, which frees the records of an earlier acquisition; a
// bad range therefore leaves the present ports and their transfers alone.
BKT64_API int32_t bkAcquire(int32_t first, int32_t last) {
    if (!xfer::validPortRange(first, last)) return kPortRange;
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

// Open transfer files are closed along with their records. The settings keep their values for the
// next bkAcquire.
BKT64_API int32_t bkRelease(void) {
    if (!portRange.any()) return kPortRange;
    releasePorts();
    closeDiagnosticLog();
    return 0;
}

BKT64_API int32_t bkDebug(int32_t level) {
    // Only the low two bits count, so the level stays within 0..3: 5 is stored as 1, and -1 as 3.
    settings.debugLevel = level & 3;
    return settings.debugLevel;
}

// Only prepares the record; the sending itself is done by later bkDriver calls, starting from
// state 201. A start during a running transfer replaces it without a CAN to the other end.
BKT64_API int32_t bkStartTx(int32_t port, const char* fileName, int32_t oneKflag,
                            int32_t batchFlag) {
    if (!portAcquired(port)) return kPortRange;
    PortTransfer& record = recordOf(port);
    BKT_REPORT_AT(1, record, "COM%d:bkStartTx:FileName='%s' OneKflag=%d BatchFlag=%d", port + 1,
                  orEmpty(fileName), oneKflag, batchFlag);
    if (record.fileHandle > 0) closeTransferFile(port);
    copyText(record.fileList, fileName, kMaxFileListChars);
    // Both pointers lead into the record's own copy, so the caller's string need not outlive this
    // call.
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
    // NAK here selects the checksum in packetCheck; any other value selects the CRC.
    record.ncgChar = static_cast<uint8_t>(ncgChar);
    resetForStart(port, record, 300);
    return 1;
}

// Ends the transfer without finishTransfer, so no CAN goes to the other end and no error text is
// queued. It also returns 0 when the port was idle.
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
    // Drops what has been received but not read. A character held in pushedChar stays until the
    // next start clears it.
    RxFlush(port);
    return 0;
}

BKT64_API int32_t bkGetParameter(int32_t port, int32_t code) {
    // These codes need no record, so they are answered before the port check and work before
    // bkAcquire.
    switch (code) {
        case BK_GET_ZERO:
            return 0;
        case BK_GET_VERSION:
            return kVersionCode;
        case BK_GET_BUILD:
            return kVersionBuild;
        default:
            break;
    }
    if (!portAcquired(port)) return kPortRange;
    const PortTransfer& r = recordOf(port);
    switch (code) {
        case BK_GET_RESULT:
            return r.resultCode;
        case BK_GET_ERROR_STATE:
            return r.errorState;
        case BK_GET_PACKET_NUMBER:
            return r.packetNumber;
        case BK_GET_STATE:
            return r.state;
        case BK_GET_FILE_SIZE:
            return r.fileSize;
        case BK_GET_NAK_COUNT:
            return r.nakCount;
        case BK_GET_LAST_RX_CHAR:
            return signExtended(r.lastRxChar);
        case BK_GET_LAST_TX_CHAR:
            return signExtended(r.lastTxChar);
        case BK_GET_RX_BYTES:
            return r.rxByteCount;
        case BK_GET_TX_BYTES:
            return r.txByteCount;
        case BK_GET_DRIVER_CALLS:
            return r.driverCalls;
        case BK_GET_SHORT_PACKETS:
            return r.shortPackets;
        case BK_GET_PACKETS_ACKED:
            return r.packetsAcked;
        case BK_GET_FILES_DONE:
            return r.filesDone;
        case BK_GET_FILES_BEGUN:
            return r.filesBegun;
        default:
            return -1;
    }
}

// The settings are shared by every port, which is why the port is neither used nor checked.
// Results are the value stored or accepted, not the previous one.
BKT64_API int32_t bkSetParameter(int32_t /*port*/, int32_t code, int32_t value) {
    switch (code) {
        case BK_SET_RETRY_FACTOR:
            if (value < 1 || value > 10) return kRange;
            settings.retryFactor = static_cast<uint8_t>(value);
            return value;
        case BK_SET_PAD_CHAR:
            settings.padChar = static_cast<uint8_t>(value & 0xFF);
            return signExtended(settings.padChar);
        case BK_SET_STARTUP_TIMEOUT:
            // Given in seconds, kept in milliseconds: 60 becomes 60000, the default.
            settings.startupTimeout = static_cast<uint32_t>(value) * 1000u;
            return value;
        case BK_SET_TIME_UNIT:
            // Zero or a negative value changes nothing and so serves to query the unit.
            if (value > 0) settings.timeUnit = static_cast<uint32_t>(value);
            return static_cast<int32_t>(settings.timeUnit);
        case BK_SET_SHORT_PACKET_NAK:
            settings.shortPacketNak = static_cast<uint32_t>(value & 0xFF);
            return static_cast<int32_t>(settings.shortPacketNak);
        case BK_SET_ACK_WAIT_FACTOR:
            // Only the low 8 bits are kept, and the result shows what was stored: 256 gives 0.
            settings.ackWaitFactor = static_cast<uint8_t>(value & 0xFF);
            return settings.ackWaitFactor;
        case BK_SET_RX_CHAR_FACTOR:
            settings.rxCharFactor = static_cast<uint8_t>(value & 0xFF);
            return settings.rxCharFactor;
        case BK_SET_STEP_YIELD:
            settings.stepYield = value != 0;
            return settings.stepYield ? 1 : 0;
        default:
            return -1;
    }
}

BKT64_API int32_t bkSetString(int32_t port, int32_t kind, const char* text) {
    if (kind == ':') {
        if (!portAcquired(port)) return kPortRange;
        char* directory = recordOf(port).directory;
        int32_t n = copyText(directory, text, kMaxDirectoryChars);
        // "rx" gives n = 2: the separator goes to index 2 and the new terminator to index 3. At
        // the limit of 126 they land on 126 and 127, the last bytes of the array. A text of one
        // character gets no separator, and the returned length never counts it.
        if (n > 1) {
            directory[n] = platform::directorySeparator();
            directory[n + 1] = '\0';
        }
        return n;
    }
    // The log belongs to the whole library, so the port is not checked here.
    if (kind == '=') return openDiagnosticLog(text);
    return -1;
}

BKT64_API int32_t bkGetMessage(int32_t port, char* buffer, int32_t size) {
    // recordOf is evaluated only for an acquired port, since other table entries are null; the
    // shared routine gets a null record and the code for that case.
    return xfer::takePortMessage(portAcquired(port) ? &recordOf(port) : nullptr, kPortRange, buffer,
                                 size);
}

BKT64_API int32_t bkGetFileName(int32_t port, char* buffer, int32_t size) {
    if (!portAcquired(port)) return kPortRange;
    if (buffer == nullptr || size <= 0) return 0;
    const char* name = orEmpty(recordOf(port).fileName);
    // A result below size is the name's length, with the terminator written. A result equal to
    // size means the buffer is full and unterminated: "abcdef" with size 4 stores "abcd" and
    // returns 4.
    for (int32_t i = 0; i < size; ++i) {
        buffer[i] = name[i];
        if (name[i] == '\0') return i;
    }
    return size;
}

}  // extern "C"
