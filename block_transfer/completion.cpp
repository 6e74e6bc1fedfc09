// SPDX-License-Identifier: MIT
// Completion of a transfer and the texts of the result codes.
#include "block_transfer/completion.h"

#include "block_transfer/reporting.h"
#include "platform/platform.h"
#include "serial_port/plk64.h"
#include "transfer_common/code_texts.h"

namespace bkt {
namespace {

// Codes -300 .. -320, in order.
constexpr const char* kOwnTexts[] = {
    "Unknown error",
    "?",
    "Cannot open file",
    "File is empty",
    "Expected startup character (NAK or 'C') not received",
    "Startup character was not NAK or 'C'",
    "Disk read error",
    "EOT character not ACKed",
    "Internal error",
    "Cancelled by other end",
    "Out of sync",
    "Retry limit exceeded",
    "Bad packet number",
    "Timed out awaiting incoming character",
    "No such file",
    "Port not active",
    "Port range",
    "Disk write error",
    "Aborted by user",
    "Cannot allocate memory",
    "Short packet",
};

}  // namespace

const char* errorText(int32_t code) {
    if (code == kReceiverStopped) return "Receiver stopped asking after a confirmed file";
    return xfer::codeText(kOwnTexts, -300, code);
}

void closeTransferFileQuietly(PortTransfer& record) {
    if (record.fileHandle <= 0) return;
    platform::fileClose(record.fileHandle);
    record.fileHandle = 0;
}

int32_t closeTransferFile(int32_t port) {
    PortTransfer& record = recordOf(port);
    if (record.fileHandle <= 0) return 0;
    int32_t result = platform::fileClose(record.fileHandle);
    record.fileHandle = 0;
    BKT_REPORT_AT(1, record, "COM%d: 'File Close' returns %d", port + 1, result);
    return result;
}

int32_t finishTransfer(int32_t port, int32_t code) {
    PortTransfer& record = recordOf(port);
    record.resultCode = code;
    record.doneFlag = 1;
    if (code == 0) {
        // The caller has closed the file already; errorState keeps its value.
        record.state = kStateIdle;
        BKT_REPORT_AT(1, record, "COM%d: Success!", port + 1);
        return 0;
    }

    BKT_REPORT(record, "COM%d: Error %d\n", port + 1, code);
    int32_t txQueued = TxQue(port);
    int32_t rxQueued = RxQue(port);
    BKT_REPORT(record, "RxQue=%d TxQue=%d\n", rxQueued, txQueued);
    record.errorState = record.state;

    // Once packet data has gone out, a failure of the line or of the protocol
    // tells the receiver to stop: drop what is queued, then three CAN. A
    // receiver that stopped asking has finished already: CANs would only be
    // typed into its console.
    if (code <= kNoData && code != kReceiverStopped && record.txByteCount > 3) {
        TxFlush(port);
        for (int i = 0; i < 3; ++i) PutChar(port, kCan);
    }
    if (record.fileHandle > 0) closeTransferFile(port);

    if (const char* text = errorText(code)) {
        if (code <= -300) {
            BKT_REPORT(record, "!COM%d: Error %d (%s) @ State=%d", port + 1, code, text,
                       record.state);
        } else if (code <= -100) {
            BKT_REPORT(record, "!COM%d: PLK Error %d (%s) @ State=%d", port + 1, code, text,
                       record.state);
        } else {
            BKT_REPORT(record, "!COM%d: Port Error %d (%s) @ State=%d", port + 1, code, text,
                       record.state);
        }
    }
    record.state = kStateIdle;
    return code;
}

void failBadState(int32_t port, PortTransfer& record) {
    BKT_REPORT(record, "!COM%d: INTERNAL ERROR: Bad state = %d", port + 1, record.state);
    finishTransfer(port, kInternalError);
}

}  // namespace bkt
