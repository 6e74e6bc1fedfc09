// SPDX-License-Identifier: MIT
// The C face of ZMT64: the exports other than zmDriver. Each checks its
// arguments and works on the library's tables; none throws.
#include <cstring>

#include "platform/platform.h"
#include "serial_port/plk64.h"
#include "transfer_common/crc16.h"
#include "transfer_common/crc32.h"
#include "zmodem/completion.h"
#include "zmodem/line_link.h"
#include "zmodem/reporting.h"
#include "zmodem/states.h"
#include "zmodem/zm_port.h"
#include "zmodem/zmt64.h"

using namespace zmt;

namespace zmt {
// One log serves the whole library, not one port: zmSetString opens it, zmAcquire writes to it and
// zmRelease closes it.
xfer::DiagnosticLog diagnosticLog;
}  // namespace zmt

namespace {

// Copies at most max characters of text and a terminator.
int32_t copyBounded(char* destination, const char* text, int32_t max) {
    // Up to max + 1 bytes are written, so the destination needs room for the terminator beyond
    // max. Null text gives an empty string and a count of 0.
    int32_t n = 0;
    if (text != nullptr) {
        while (n < max && text[n] != '\0') {
            destination[n] = text[n];
            ++n;
        }
    }
    destination[n] = '\0';
    return n;
}

// Clears what both starts clear and sets the first state. What waits in the
// receive queue is from before this transfer (a last frame repeated by the
// previous one's other end) and is dropped.
void resetForStart(int32_t port, ZmPort& record, int32_t state, int32_t options) {
    RxFlush(port);
    // A start may interrupt a transfer that still has its file open, so the file is closed before
    // the fields describing it are cleared.
    closeFileQuietly(record);
    resetLine(record);
    record.state = state;
    record.options = options;
    record.startedAt = platform::tickCount();
    record.deadline = 0;
    record.tries = 0;
    record.errors = 0;
    record.driverCalls = 0;
    record.filesDone = 0;
    record.filesSkipped = 0;
    record.rxBytes = 0;
    record.txBytes = 0;
    record.crc32 = false;
    record.peerBuffer = 0;
    record.finishCode = 0;
    record.ooSeen = 0;
    // Minus one cannot equal a real file offset, whereas 0 can, so the first position asked for
    // does not look like a repeat.
    record.lastRpos = -1;
    record.rposRepeats = 0;
    record.fileSize = 0;
    record.position = 0;
    record.ackedPosition = 0;
    record.resumedAt = 0;
    record.atEnd = false;
    record.textFile = false;
    record.pendingLf = false;
    record.pendingCr = false;
    record.fileHeaderPending = false;
    record.sinitPending = false;
    record.fileManage = 0;
    record.peerCrcKnown = false;
    record.ackDue = false;
    record.readSinceAsk = 0;
    // The size is copied from the library-wide settings at each start, so zmSetParameter does not
    // itself touch the record of a running transfer.
    record.subpacket = settings.subpacketSize;
    record.cleanSince = 0;
    record.recentErrors = 0;
    record.waitAfterReposition = false;
    record.fileName[0] = '\0';
}

// Masks off the sign bit so that a count never looks like a negative error code. Values wrap at 2
// GiB: 3000000000 is reported as 852516352.
int32_t low31(int64_t value) {
    return static_cast<int32_t>(value & 0x7FFFFFFF);
}

}  // namespace

extern "C" {

ZMT64_API int32_t zmAcquire(int32_t first, int32_t last) {
    if (!xfer::validPortRange(first, last)) return kPortRange;
    // On failure the code from acquirePorts goes straight to the caller, before any table is built
    // or record touched.
    int32_t result = acquirePorts(first, last);
    if (result != 0) return result;
    xfer::buildCrcTable();
    xfer::buildCrc32Table();
    for (int32_t port = first; port <= last; ++port) {
        ZmPort& record = recordOf(port);
        resetLine(record);
        char* slot = nextMessageSlot(record);
        // The version holds one hex digit each for the two lower parts, so 0x123 would print as
        // 1.2.3. The text goes directly into a message slot, and into the log only from debug
        // level 1.
        platform::formatText(slot, kMessageSize, "ZMT %d.%d.%d", kVersionCode >> 8,
                             (kVersionCode >> 4) & 0xF, kVersionCode & 0xF);
        if (settings.debugLevel >= 1) diagnosticLog.writeLine(slot);
    }
    return 0;
}

ZMT64_API int32_t zmRelease(void) {
    if (!portRange.any()) return kPortRange;
    releasePorts();
    diagnosticLog.close();
    return 0;
}

ZMT64_API int32_t zmStartTx(int32_t port, const char* fileList, int32_t options) {
    if (!portAcquired(port)) return kPortRange;
    ZmPort& record = recordOf(port);
    resetForStart(port, record, txStart, options);
    // This must follow resetForStart, which empties fileName. The list is copied into the record,
    // and nextName walks that copy, so the caller's buffer need not outlive the call. Until a
    // later step replaces it, fileName holds the start of the list as given.
    copyBounded(record.fileList, fileList, kMaxFileListChars);
    record.nextName = record.fileList;
    copyBounded(record.fileName, record.fileList, kMaxNameChars);
    ZMT_REPORT_AT(1, record, "COM%d:zmStartTx:Files='%s' Options=%d", port + 1, record.fileList,
                  options);
    return 1;
}

ZMT64_API int32_t zmStartRx(int32_t port, int32_t options) {
    if (!portAcquired(port)) return kPortRange;
    ZmPort& record = recordOf(port);
    resetForStart(port, record, rxStart, options);
    // Set after resetForStart, because the resetLine call inside it could otherwise undo the flag.
    if (options & ZM_RX_ESCAPE_CONTROL) record.reader.ignoreControl = true;
    ZMT_REPORT_AT(1, record, "COM%d:zmStartRx:Options=%d", port + 1, options);
    return 1;
}

ZMT64_API int32_t zmAbort(int32_t port) {
    if (!portAcquired(port)) return kPortRange;
    ZmPort& record = recordOf(port);
    // Equal indices mean an empty queue, so messages not yet fetched are dropped.
    record.msgRead = 0;
    record.msgWrite = 0;
    record.resultCode = kAborted;
    record.errorState = 0;
    record.state = kStateIdle;
    record.deadline = 0;
    closeFileQuietly(record);
    resetLine(record);
    RxFlush(port);
    return 0;
}

ZMT64_API int32_t zmGetParameter(int32_t port, int32_t code) {
    // Answered before the port check, so the version can be read with any port number and before
    // zmAcquire.
    if (code == ZM_GET_VERSION) return kVersionCode;
    if (!portAcquired(port)) return kPortRange;
    const ZmPort& record = recordOf(port);
    switch (code) {
        case ZM_GET_RESULT:
            return record.resultCode;
        case ZM_GET_ERROR_STATE:
            return record.errorState;
        case ZM_GET_STATE:
            return record.state;
        case ZM_GET_FILE_SIZE:
            return low31(record.fileSize);
        case ZM_GET_ERRORS:
            return record.errors;
        case ZM_GET_RX_BYTES:
            return low31(record.rxBytes);
        case ZM_GET_TX_BYTES:
            return low31(record.txBytes);
        case ZM_GET_DRIVER_CALLS:
            return record.driverCalls;
        case ZM_GET_POSITION:
            // Receiving states are numbered from rxStart up. A receiver reports its position, a
            // sender only what the other end has acknowledged: with position 8192 and
            // ackedPosition 4096 a sender gives 4096 here, while ZM_GET_MOVED gives 8192.
            return low31(record.state >= rxStart ? record.position : record.ackedPosition);
        case ZM_GET_FILES_DONE:
            return record.filesDone;
        case ZM_GET_FILES_SKIPPED:
            return record.filesSkipped;
        case ZM_GET_RESUMED_AT:
            return low31(record.resumedAt);
        case ZM_GET_CRC_BITS:
            return record.crc32 ? 32 : 16;
        case ZM_GET_PEER_BUFFER:
            return record.peerBuffer;
        case ZM_GET_MOVED:
            return low31(record.position);
        default:
            return -1;
    }
}

ZMT64_API int32_t zmSetParameter(int32_t port, int32_t code, int32_t value) {
    (void)port;
    // The settings are shared by all ports, so the port is neither used nor checked, and values
    // may be set before zmAcquire. A refused value leaves the old one in place.
    switch (code) {
        case ZM_SET_RETRY_LIMIT:
            if (value < 1 || value > 100) return kRange;
            settings.retryLimit = value;
            return value;
        case ZM_SET_STARTUP_TIMEOUT:
            if (value < 1 || value > 3600) return kRange;
            // Stored in thousandths of the caller's unit: 60 is kept as 60000, but 60 is returned.
            // The limit of 3600 keeps the product well inside 32 bits.
            settings.startupTimeout = static_cast<uint32_t>(value) * 1000u;
            return value;
        case ZM_SET_TIME_UNIT:
            // Zero or a negative value changes nothing, which makes the call a query for the
            // current unit.
            if (value > 0) settings.timeUnit = static_cast<uint32_t>(value);
            return static_cast<int32_t>(settings.timeUnit);
        case ZM_SET_SUBPACKET_SIZE:
            if (value < 32 || value > kMaxSubpacket) return kRange;
            settings.subpacketSize = value;
            return value;
        case ZM_SET_WINDOW:
            // Zero is accepted as a special case, 1 to 255 are refused, and from 256 up there is
            // no limit.
            if (value < 0 || (value > 0 && value < 256)) return kRange;
            settings.window = value;
            return value;
        case ZM_SET_RX_BUFFER:
            // As for the window, but the value must also fit 16 bits: 0, 256 and 65535 pass, 255
            // and 65536 do not.
            if (value < 0 || value > 0xFFFF || (value > 0 && value < 256)) return kRange;
            settings.rxBuffer = value;
            return value;
        case ZM_SET_CRC32:
            settings.allowCrc32 = value != 0 ? 1 : 0;
            return settings.allowCrc32;
        case ZM_SET_WAIT_FACTOR:
            if (value < 1 || value > 255) return kRange;
            settings.waitFactor = value;
            return value;
        default:
            return -1;
    }
}

ZMT64_API int32_t zmGetMessage(int32_t port, char* buffer, int32_t size) {
    return xfer::takePortMessage(portAcquired(port) ? &recordOf(port) : nullptr, kPortRange, buffer,
                                 size);
}

ZMT64_API int32_t zmGetFileName(int32_t port, char* buffer, int32_t size) {
    if (!portAcquired(port)) return kPortRange;
    if (buffer == nullptr || size <= 0) return 0;
    const char* name = recordOf(port).fileName;
    // The full length is returned even when the copy is cut, so a result of size or more tells the
    // caller that the buffer was too small. A 12-character name with size 8 copies 7 characters
    // and returns 12.
    auto length = static_cast<int32_t>(std::strlen(name));
    copyBounded(buffer, name, size - 1);
    return length;
}

ZMT64_API int32_t zmSetString(int32_t port, int32_t kind, const char* text) {
    // The log belongs to no port, so this kind is handled before the port check and works before
    // zmAcquire.
    if (kind == ZM_STRING_LOG) return diagnosticLog.open(text, settings.debugLevel);
    if (kind != ZM_STRING_DIRECTORY) return -1;
    if (!portAcquired(port)) return kPortRange;
    ZmPort& record = recordOf(port);
    int32_t n = copyBounded(record.directory, text, kMaxDirectoryChars);
    // A separator is added so that a file name can be appended directly; an empty directory stays
    // empty instead of turning into the root. The array needs kMaxDirectoryChars + 2 bytes for the
    // separator and terminator. The returned count leaves the added separator out.
    if (n > 0 && record.directory[n - 1] != platform::directorySeparator() &&
        record.directory[n - 1] != '/') {
        record.directory[n] = platform::directorySeparator();
        record.directory[n + 1] = '\0';
    }
    return n;
}

ZMT64_API int32_t zmDebug(int32_t level) {
    // Only the two low bits count, so 4 switches to level 0 and 7 to level 3; the return value
    // shows the level in effect.
    settings.debugLevel = level & 3;
    return settings.debugLevel;
}

}  // extern "C"
