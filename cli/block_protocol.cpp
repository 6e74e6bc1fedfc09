/*
 * Turns command-line choices into settings for the block-transfer library. A protocol name selects
 * a row of a fixed table, and each timing option that is given becomes a library parameter, while
 * one left out keeps the library's current value. The receiver's startup limit is not set there
 * but returned to the caller.
 */
#include "cli/block_protocol.h"

#include "block_transfer/bkt64.h"
#include "cli/cli_error.h"

namespace cli {
namespace {

constexpr char kNak = 0x15;

// The startup character is what the receiver sends to open the transfer: NAK asks for checksums,
// 'C' for CRC-16, and 'G' for CRC-16 without an acknowledgement for each packet.
constexpr BlockProtocol kProtocols[] = {
    {"xmodem", kNak, false, false},  {"xmodem-crc", 'C', false, false},
    {"xmodem-1k", 'C', true, false}, {"ymodem", 'C', true, true},
    {"ymodem-g", 'G', true, true},
};

constexpr int64_t kDefaultStartupSeconds = 60;

}  // namespace

// The name must match exactly, including case.
BlockProtocol findBlockProtocol(const std::string& name) {
    for (const BlockProtocol& protocol : kProtocols)
        if (name == protocol.name) return protocol;
    throw UsageError("unknown protocol '" + name +
                     "' (use xmodem, xmodem-crc, xmodem-1k, ymodem or ymodem-g)");
}

void applyBlockSettings(const ParsedArgs& args) {
    if (args.has("time-unit"))
        bkSetParameter(0, BK_SET_TIME_UNIT,
                       static_cast<int32_t>(args.integer("time-unit", 1, 600000, 1000)));
    if (args.has("startup-timeout")) {
        // The sender's limit lives in the library; 0 (no limit for the
        // receiver) leaves the sender at its longest practical wait.
        int64_t seconds = args.integer("startup-timeout", 0, 86400, kDefaultStartupSeconds);
        bkSetParameter(0, BK_SET_STARTUP_TIMEOUT,
                       static_cast<int32_t>(seconds == 0 ? 86400 : seconds));
    }
    if (args.has("retry-factor"))
        bkSetParameter(0, BK_SET_RETRY_FACTOR,
                       static_cast<int32_t>(args.integer("retry-factor", 1, 10, 2)));
    if (args.has("ack-wait"))
        bkSetParameter(0, BK_SET_ACK_WAIT_FACTOR,
                       static_cast<int32_t>(args.integer("ack-wait", 1, 255, 10)));
    if (args.has("char-wait"))
        bkSetParameter(0, BK_SET_RX_CHAR_FACTOR,
                       static_cast<int32_t>(args.integer("char-wait", 1, 255, 5)));
    if (args.has("pad-char"))
        bkSetParameter(0, BK_SET_PAD_CHAR,
                       parseCharacter(args.text("pad-char"), "--pad-char", false));
    // Set on every call, unlike the others, so an earlier call's choice does not linger.
    bkSetParameter(0, BK_SET_SHORT_PACKET_NAK, args.has("no-short-nak") ? 0 : 1);
}

double receiverStartLimit(const ParsedArgs& args) {
    // Here 0 is passed on unchanged, whereas applyBlockSettings replaces it with 86400 seconds,
    // one day.
    return static_cast<double>(args.integer("startup-timeout", 0, 86400, kDefaultStartupSeconds));
}

}  // namespace cli
