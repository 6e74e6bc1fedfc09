/* SPDX-License-Identifier: MIT */
// The fastest that each protocol can move a file over a line of a given
// speed: every character the protocol puts on the line in either direction
// (framing, block checks, replies, startup characters, the EOT exchange,
// packet 0 and the end-of-batch packet) plus the hold after the first packet,
// with each side answering the moment the last character it waits for has
// arrived. Computed two ways: on a continuous line, and on a line that, like
// the virtual null-modem, delivers characters only at whole clock ticks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bench/virtual_transfer.h"

namespace bench {

// Where the line time of the ideal transfer goes, in character times.
struct LimitParts {
    double payload = 0;        // file bytes in data packets
    double framing = 0;        // header, number, complement, check and pad of data packets
    double headerPackets = 0;  // packet 0 and the end-of-batch packet, whole
    double replies = 0;        // ACKs of packets
    double startup = 0;        // startup characters (NAK, 'C', 'G')
    double eot = 0;            // EOT and its ACK
    double holdIdle = 0;       // part of the first-packet hold when the line is idle
    double total() const {
        return payload + framing + headerPackets + replies + startup + eot + holdIdle;
    }
};

struct Limit {
    LimitParts continuous;   // character times on a continuous line
    double tickedTicks = 0;  // clock ticks on a line that delivers at whole ticks
};

// charsPerTick: line characters per clock tick; holdTicks: the hold after the
// first packet's data (a quarter time unit), in ticks.
Limit protocolLimit(Protocol protocol, std::size_t fileBytes, double charsPerTick,
                    double holdTicks);

}  // namespace bench
