// When a driver loop must look at a library again although no character has
// come. Each time limit of a library (a reply wait, a hold, a pause, a
// startup repeat) runs from a driver step in which something changed, so
// after every such step the loop looks again as each limit runs out; in
// between it may sleep until a character arrives. Times are milliseconds of
// the monotonic clock that the libraries' ticks come from.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace cli {

class WakeSchedule {
  public:
    explicit WakeSchedule(std::vector<int64_t> limitsMs);

    // A step that began at stepMs changed something: every limit may run
    // from it.
    void changedAt(int64_t stepMs);
    // The earliest time after roundMs (when the last round of steps began)
    // at which a limit may run out, or -1 when none is pending. A library
    // acts once its limit has passed, so that is one millisecond after the
    // limit itself.
    int64_t nextWake(int64_t roundMs);

  private:
    std::vector<int64_t> limitsMs_;
    // Per limit, the times at which it may run out, oldest first.
    std::vector<std::deque<int64_t>> due_;
    int64_t lastChange_ = -1;
};

// Milliseconds of the monotonic clock (CLOCK_MONOTONIC, as the libraries'
// ticks).
int64_t monotonicMs();

}  // namespace cli
