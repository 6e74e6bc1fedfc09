/* SPDX-License-Identifier: MIT */
// The character framing and flow control options of the line commands:
// --data-bits, --parity, --stop-bits and --rtscts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"

namespace cli {

struct LineFormat {
    int32_t dataBits = 8;
    int32_t parity = 0;  // PLK_PARITY_NONE, _ODD or _EVEN
    int32_t stopBits = 1;
    bool rtsCts = false;
    bool given = false;  // any of the options was given
};

// The option specs of the four options, and --no-lock (read by readLineChoice).
std::vector<OptionSpec> lineFormatOptions();
// Reads them (defaults 8N1 without flow control); throws UsageError for a
// value out of range.
LineFormat readLineFormat(const ParsedArgs& args);
// File transfers move 8-bit bytes: throws UsageError naming the option
// when the format has fewer data bits or a parity bit. protocols begins the
// message ("XMODEM and YMODEM move 8-bit bytes ...").
void requireEightBitBytes(const LineFormat& format, const char* protocols = "XMODEM and YMODEM");

}  // namespace cli
