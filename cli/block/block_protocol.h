/* SPDX-License-Identifier: MIT */
// The --protocol names and the block-transfer library's settings that the
// send and receive commands share.
#pragma once

#include <cstdint>
#include <string>

#include "cli/options.h"

namespace cli {

struct BlockProtocol {
    const char* name;
    char startupChar;        // what a receiver asks with: NAK checksum, 'C' CRC-16, 'G' streaming
    bool oneK;               // a sender may use 1024-byte blocks
    bool batch;              // YMODEM: names and sizes in packet 0, several files
    bool automatic = false;  // YMODEM unless the other end turns out to speak ZMODEM
};

// Throws UsageError for an unknown name.
BlockProtocol findBlockProtocol(const std::string& name);

// Default --ack-wait and --char-wait (in time units of timeUnitMs) for a
// line of baud (0: unlimited): the library's 10 and 5, more on lines too slow
// for a 1024-byte packet to fit them.
struct LineWaits {
    int64_t ackWait;
    int64_t charWait;
};
LineWaits fittedWaits(int32_t baud, int64_t timeUnitMs);

// Applies --time-unit, --startup-timeout, --retry-factor, --ack-wait,
// --char-wait, --pad-char and --no-short-nak to the library (settings hold
// for every port); the two waits not given fit the line rate baud. Throws
// UsageError for a value out of range.
void applyBlockSettings(const ParsedArgs& args, int32_t baud);

// The receiver's own limit on waiting for the first packet, from
// --startup-timeout (seconds, default 60; 0 waits without end).
double receiverStartLimit(const ParsedArgs& args);

}  // namespace cli
