/* SPDX-License-Identifier: MIT */
// The loop that drives both ends of a transfer joined by the virtual
// null-modem, on the virtual clock, as a careful application would: a few
// driver calls per end in each virtual millisecond until both have stopped.
#pragma once

#include <cstdint>
#include <functional>

#include "tests/support/virtual_clock.h"

namespace testsupport {

// Driver calls per end in each virtual millisecond.
constexpr int kCallsPerMs = 4;

struct TransferEnds {
    // One step of an end: given its last driver result (above 0 while it
    // runs), its next one; an end held back returns the last unchanged.
    std::function<int32_t(int32_t last)> stepSender;
    std::function<int32_t(int32_t last)> stepReceiver;
    std::function<void()> abortSender;
    std::function<void()> abortReceiver;
};

// Steps both ends until both have stopped (a result of 0 or below), or
// until limitMs of virtual time has passed or graceMs since the first end
// stopped: an end still running is then aborted (only that one: an abort
// overwrites the result of a finished end). Returns the virtual time taken.
inline uint32_t driveBothEnds(VirtualClock& clock, const TransferEnds& ends, uint32_t limitMs,
                              uint32_t graceMs) {
    uint32_t started = clock.tick();
    bool oneStopped = false;
    uint32_t stoppedAt = 0;
    int32_t tx = 1, rx = 1;
    for (;;) {
        for (int i = 0; i < kCallsPerMs; ++i) {
            if (tx > 0) tx = ends.stepSender(tx);
            if (rx > 0) rx = ends.stepReceiver(rx);
        }
        uint32_t elapsed = clock.tick() - started;
        if (tx <= 0 && rx <= 0) break;
        if ((tx <= 0 || rx <= 0) && !oneStopped) {
            oneStopped = true;
            stoppedAt = elapsed;
        }
        if (elapsed > limitMs || (oneStopped && elapsed - stoppedAt > graceMs)) {
            if (tx > 0) ends.abortSender();
            if (rx > 0) ends.abortReceiver();
            break;
        }
        clock.advance(1);
        if (elapsed % 1024 == 0) clock.clearSleeps();
    }
    return clock.tick() - started;
}

}  // namespace testsupport
