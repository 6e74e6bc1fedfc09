/* SPDX-License-Identifier: MIT */
// When a driver loop must look at a library again although no character has
// come. Each time limit of a library (a reply wait, a hold, a pause, a
// startup repeat) runs from a driver step in which something changed or a
// character was taken, so the loop looks again as each limit runs out after
// each such step; in between it may sleep until a character arrives. A
// library arms its limits afresh as its transfer moves on, so only the last
// few such steps are kept: older ones would only wake the loop for nothing.
// Times are milliseconds of the monotonic clock that the libraries' ticks
// come from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace cli {

class WakeSchedule {
  public:
    static constexpr std::size_t kKeptChanges = 16;

    explicit WakeSchedule(std::vector<int64_t> limitsMs);

    // A step that began at stepMs changed something: every limit may run
    // from it.
    void changedAt(int64_t stepMs);
    // The earliest time after roundMs (when the last round of steps began)
    // at which a limit may run out, or -1 when none is pending. A library
    // acts once its limit has passed, so that is one millisecond after the
    // limit itself.
    int64_t nextWake(int64_t roundMs) const;

  private:
    std::vector<int64_t> limitsMs_;
    std::deque<int64_t> changes_;  // the last kKeptChanges, oldest first
};

// How long a loop whose round began at roundMs and moved nothing may sleep:
// until the schedule's next wake, at most capMs, at least 0.
int32_t msUntilWake(const WakeSchedule& schedule, int64_t roundMs, int64_t capMs);

// Milliseconds of the monotonic clock (CLOCK_MONOTONIC, as the libraries'
// ticks).
int64_t monotonicMs();

}  // namespace cli
