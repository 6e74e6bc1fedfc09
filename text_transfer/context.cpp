// SPDX-License-Identifier: MIT
// The context instance and the message queue through which the library
// reports progress, failures and echoed text.
#include "platform/platform.h"
#include "text_transfer/text_transfer.h"

namespace tln {

TextTransfer& context() {
    static TextTransfer instance;
    return instance;
}

char* nextTextSlot() {
    TextTransfer& t = context();
    int32_t slot = (t.msgRead + t.msgCount) % kMessageSlots;
    if (t.msgCount == kMessageSlots) {
        t.msgRead = (t.msgRead + 1) % kMessageSlots;  // the oldest is overwritten
    } else {
        ++t.msgCount;
    }
    return t.messages[slot];
}

uint32_t elapsedSince(uint32_t since) {
    return platform::tickCount() - since;
}

}  // namespace tln
