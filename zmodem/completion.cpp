// SPDX-License-Identifier: MIT
// Completion of a transfer and the texts of the result codes.
#include "zmodem/completion.h"

#include "platform/platform.h"
#include "serial_port/plk64.h"
#include "transfer_common/code_texts.h"
#include "zmodem/reporting.h"
#include "zmodem/states.h"

namespace zmt {
namespace {

// Codes -400 .. -422, in order.
constexpr const char* kOwnTexts[] = {
    nullptr,
    nullptr,
    "Cannot open file",
    nullptr,
    "Other end did not start",
    nullptr,
    "Disk read error",
    nullptr,
    "Internal error",
    "Cancelled by other end",
    "Protocol error",
    "Retry limit exceeded",
    nullptr,
    "Timed out awaiting incoming character",
    nullptr,
    nullptr,
    "Port range",
    "Disk write error",
    "Aborted by user",
    "Cannot allocate memory",
    "File incomplete",
    "Remote command refused",
    "File of 4 GiB or more",
};

// Eight CAN end the other end's transfer in any state; the backspaces rub
// them out on a terminal that shows them.
constexpr uint8_t kAbortSequence[] = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x08,
                                      0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};

}  // namespace

const char* errorText(int32_t code) {
    return xfer::codeText(kOwnTexts, -400, code);
}

void closeFileQuietly(ZmPort& record) {
    if (record.checkHandle > 0) {
        platform::fileClose(record.checkHandle);
        record.checkHandle = 0;
    }
    if (record.fileHandle <= 0) return;
    platform::fileClose(record.fileHandle);
    record.fileHandle = 0;
}

int32_t finishTransfer(int32_t port, int32_t code) {
    ZmPort& record = recordOf(port);
    record.resultCode = code;
    record.deadline = 0;
    closeFileQuietly(record);
    if (code == 0) {
        record.state = kStateIdle;
        ZMT_REPORT_AT(1, record, "COM%d: Success!", port + 1);
        return 0;
    }
    record.errorState = record.state;
    // The other end stops at once instead of waiting out its time limits; a
    // line that failed or an end that cancelled needs no telling.
    if (code != kCancelled && code <= -400 && !(code == kFileTooLarge && record.state == txStart)) {
        TxFlush(port);
        PutBlock(port, kAbortSequence, static_cast<int32_t>(sizeof kAbortSequence));
    }
    record.out.length = 0;
    record.outputSent = 0;
    const char* text = errorText(code);
    ZMT_REPORT(record, "!COM%d: Error %d (%s) @ State=%d", port + 1, code,
               text != nullptr ? text : "?", record.state);
    record.state = kStateIdle;
    return code;
}

}  // namespace zmt
