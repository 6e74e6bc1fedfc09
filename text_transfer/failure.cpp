// SPDX-License-Identifier: MIT
// The end of a failed transfer and the ownership of the transfer file.
#include "platform/platform.h"
#include "serial_port/plk64.h"
#include "text_transfer/text_transfer.h"

namespace tln {

void closeTransferFile() {
    TextTransfer& t = context();
    if (t.fileHandle == kNoFile) return;
    platform::fileClose(t.fileHandle);
    t.fileHandle = kNoFile;
}

int32_t failTransfer(int32_t code) {
    TextTransfer& t = context();
    // Characters taken from the line before a line error are good text and
    // already counted in byteCount: keep them in the file. After a failed
    // write (the only failure of 304) another write would not do better.
    if (t.state == captureText && t.bufferIndex > 0 && t.fileHandle != kNoFile) {
        platform::fileWrite(t.fileHandle, t.buffer, t.bufferIndex);
    }
    t.bufferIndex = 0;
    closeTransferFile();

    t.resultCode = code;
    t.errorState = t.state;
    t.state = idle;
    for (int i = 0; i < kCancelCharacters; ++i) PutChar(t.port, kCan);
    RxFlush(t.port);

    char* slot = nextTextSlot();
    if (code == kDiskIoError) {
        platform::formatText(slot, kMessageSlotSize, "tlDriver: Disk I/O error");
    } else if (code == kCannotOpenFile) {
        platform::formatText(slot, kMessageSlotSize, "tlDriver: Cannot open file");
    } else if (code == kXoffHeld) {
        platform::formatText(slot, kMessageSlotSize, "tlDriver: No XON within %d s of XOFF",
                             static_cast<int>(kXoffHoldLimitMs / 1000));
    } else {
        platform::formatText(slot, kMessageSlotSize, "tlDriver: Error=%d (State=%d)",
                             static_cast<int>(code), static_cast<int>(t.callState));
    }
    return code;
}

int32_t failCall(int32_t code) {
    failTransfer(code);
    return 1;
}

}  // namespace tln
