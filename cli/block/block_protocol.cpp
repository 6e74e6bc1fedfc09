// SPDX-License-Identifier: MIT
#include "cli/block/block_protocol.h"

#include <algorithm>

#include "block_transfer/bkt64.h"
#include "cli/cli_error.h"

namespace cli {
namespace {

constexpr char kNak = 0x15;

constexpr BlockProtocol kProtocols[] = {
    {"xmodem", kNak, false, false},
    {"xmodem-crc", 'C', false, false},
    {"xmodem-1k", 'C', true, false},
    {"ymodem", 'C', true, true},
    {"ymodem-g", 'G', true, true},
    // Starts as YMODEM and changes to ZMODEM when the other end speaks it.
    {"auto", 'C', true, true, true},
};

constexpr const char* kProtocolNames =
    "auto, xmodem, xmodem-crc, xmodem-1k, ymodem, ymodem-g or zmodem";

constexpr int64_t kDefaultStartupSeconds = 60;
constexpr int64_t kDefaultAckWait = 10;
constexpr int64_t kDefaultCharWait = 5;
constexpr int64_t kLongPacketChars = 1029;  // STX, number, complement, 1024 data, CRC

// Time units that a 1024-byte packet takes on a line of baud (10 bits a
// character), rounded up; 0 for an unlimited line.
int64_t longPacketUnits(int32_t baud, int64_t timeUnitMs) {
    if (baud <= 0) return 0;
    int64_t ms = (kLongPacketChars * 10 * 1000 + baud - 1) / baud;
    return (ms + timeUnitMs - 1) / timeUnitMs;
}

}  // namespace

// The library's waits count from a packet's start, and on a slow line a 1K
// packet alone outlasts them (8.6 s at 1200 baud against the 4.5 s after
// which a receiver refuses a late block). Unless given, the waits grow with
// the packet's time on the line: the receiver gets half as long again as the
// packet takes, the sender twice as long (its EOT can wait behind a packet
// queued ahead). From 4800 baud up the library's defaults are kept.
LineWaits fittedWaits(int32_t baud, int64_t timeUnitMs) {
    int64_t units = longPacketUnits(baud, timeUnitMs);
    return LineWaits{std::max(kDefaultAckWait, 2 * units + 2),
                     std::max(kDefaultCharWait, units * 3 / 2 + 1)};
}

BlockProtocol findBlockProtocol(const std::string& name) {
    for (const BlockProtocol& protocol : kProtocols)
        if (name == protocol.name) return protocol;
    throw UsageError("unknown protocol '" + name + "' (use " + kProtocolNames + ")");
}

void applyBlockSettings(const ParsedArgs& args, int32_t baud) {
    LineWaits waits = fittedWaits(baud, args.integer("time-unit", 1, 600000, 1000));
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
    bkSetParameter(0, BK_SET_ACK_WAIT_FACTOR,
                   static_cast<int32_t>(args.integer("ack-wait", 1, 255, waits.ackWait)));
    bkSetParameter(0, BK_SET_RX_CHAR_FACTOR,
                   static_cast<int32_t>(args.integer("char-wait", 1, 255, waits.charWait)));
    if (args.has("pad-char"))
        bkSetParameter(0, BK_SET_PAD_CHAR,
                       parseCharacter(args.text("pad-char"), "--pad-char", false));
    bkSetParameter(0, BK_SET_SHORT_PACKET_NAK, args.has("no-short-nak") ? 0 : 1);
    // The tool sleeps in WaitPorts between steps; a yield after each step
    // would only hand the processor to busy programs beside it.
    bkSetParameter(0, BK_SET_STEP_YIELD, 0);
}

double receiverStartLimit(const ParsedArgs& args) {
    return static_cast<double>(args.integer("startup-timeout", 0, 86400, kDefaultStartupSeconds));
}

}  // namespace cli
