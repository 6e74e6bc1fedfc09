// SPDX-License-Identifier: MIT
// Texts of the codes that come from the serial library.
#include "transfer_common/code_texts.h"

namespace xfer {
namespace {

// Codes -100 .. -107 of the serial library; -104 has no text.
constexpr const char* kSerialTexts[] = {
    "No data", "Range", "Aborted", "Win32Error", nullptr, "Buffers", "Thread", "Timeout",
};

// Port codes -1 .. -9.
constexpr const char* kPortTexts[] = {
    "Bad port ID", "Port already open",  "Port not open", "Memory",    "Default",
    "Hardware",    "unsigned char size", "BaudRate",      "I/O Error",
};

}  // namespace

const char* lineCodeText(int32_t code) {
    if (code <= -100) return textAt(kSerialTexts, -100 - code);
    if (code <= -1) return textAt(kPortTexts, -1 - code);
    return nullptr;
}

}  // namespace xfer
