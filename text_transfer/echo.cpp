// SPDX-License-Identifier: MIT
// The echo of the transferred text, line by line, into the message queue.
#include "platform/platform.h"
#include "text_transfer/text_transfer.h"

namespace tln {

void echoChar(uint8_t ch) {
    TextTransfer& t = context();
    if (ch == kCr) return;  // a CR LF line ends once, at the LF
    if (ch != kLf) {
        t.echoLine[t.echoLength++] = static_cast<char>(ch);
        if (t.echoLength < kEchoLineLimit) return;
    }
    // A line feed or a full line: queue what has been collected. A slot holds
    // a full line of kEchoLineLimit characters and its terminator.
    t.echoLine[t.echoLength] = '\0';
    platform::formatText(nextTextSlot(), kMessageSlotSize, "%s", t.echoLine);
    t.echoLength = 0;
}

}  // namespace tln
