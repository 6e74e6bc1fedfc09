// SPDX-License-Identifier: MIT
#include "cli/line_format.h"

#include "cli/cli_error.h"
#include "serial_port/plk64.h"

namespace cli {

// Turns the framing options into a LineFormat and refuses formats that a file transfer cannot use.
// A command adds the specs from lineFormatOptions to its own, passes the parsed words to
// readLineFormat, and calls requireEightBitBytes if it moves whole bytes. --no-lock is only listed
// here; it is not stored in the LineFormat.
std::vector<OptionSpec> lineFormatOptions() {
    // --no-lock rides along: every command that takes these opens a device.
    return {{"data-bits", 0, true},
            {"parity", 0, true},
            {"stop-bits", 0, true},
            {"rtscts", 0, false},
            {"no-lock", 0, false}};
}

LineFormat readLineFormat(const ParsedArgs& args) {
    LineFormat format;
    format.dataBits = static_cast<int32_t>(args.integer("data-bits", 5, 8, 8));
    format.stopBits = static_cast<int32_t>(args.integer("stop-bits", 1, 2, 1));
    std::string parity = args.text("parity", "none");
    if (parity == "none" || parity == "n") {
        format.parity = PLK_PARITY_NONE;
    } else if (parity == "even" || parity == "e") {
        format.parity = PLK_PARITY_EVEN;
    } else if (parity == "odd" || parity == "o") {
        format.parity = PLK_PARITY_ODD;
    } else {
        throw UsageError("--parity wants none, even or odd, not '" + parity + "'");
    }
    format.rtsCts = args.has("rtscts");
    // True even when an option repeats its default, as with --data-bits 8; the values alone could
    // not show that 8N1 was asked for.
    format.given =
        args.has("data-bits") || args.has("parity") || args.has("stop-bits") || format.rtsCts;
    return format;
}

// Stop bits and RTS/CTS are not checked, since they leave the eight data bits of a character
// whole.
void requireEightBitBytes(const LineFormat& format, const char* protocols) {
    if (format.dataBits != 8)
        throw UsageError(std::string(protocols) +
                         " move 8-bit bytes: --data-bits must be 8 here (other "
                         "framings are for text-send, text-capture and dial)");
    if (format.parity != PLK_PARITY_NONE)
        throw UsageError(std::string(protocols) +
                         " move 8-bit bytes without parity: --parity must be "
                         "none here (other framings are for text-send, text-capture and dial)");
}

}  // namespace cli
