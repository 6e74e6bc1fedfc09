// SPDX-License-Identifier: MIT
#include "cli/block/block_time_limits.h"

#include "block_transfer/bkt64.h"

namespace cli {
namespace {

// The library's defaults (bkt64.h).
constexpr int64_t kRetryFactor = 2;
constexpr int64_t kAckWaitFactor = 10;
constexpr int64_t kCharWaitFactor = 5;
constexpr int64_t kStartupSeconds = 60;
constexpr int64_t kNoStartupLimitSeconds = 86400;

}  // namespace

std::vector<int64_t> blockTimeLimitsMs(const ParsedArgs& args) {
    // A time unit of 0 is not stored: the call only answers the unit in force.
    int64_t unit = bkSetParameter(0, BK_SET_TIME_UNIT, 0);
    int64_t retry = args.integer("retry-factor", 1, 10, kRetryFactor);
    int64_t ackWait = args.integer("ack-wait", 1, 255, kAckWaitFactor);
    int64_t charWait = args.integer("char-wait", 1, 255, kCharWaitFactor);
    int64_t startup = args.integer("startup-timeout", 0, 86400, kStartupSeconds);
    if (startup == 0) startup = kNoStartupLimitSeconds;
    return {
        unit / 10,        // the quiet line a receiver wants after an EOT
        unit / 4,         // the sender's hold after its first packet's data
        2 * unit,         // a sender between a packet's data and its check
        retry * unit,     // startup and EOT repeats, the next packet's header
        charWait * unit,  // each part of a packet
        ackWait * unit,   // a sender's wait for ACK or NAK
        startup * 1000,   // a sender's wait for the startup character
    };
}

}  // namespace cli
