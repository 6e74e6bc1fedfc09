// SPDX-License-Identifier: MIT
#include "cli/wake_schedule.h"

#include <time.h>

#include <utility>

namespace cli {

WakeSchedule::WakeSchedule(std::vector<int64_t> limitsMs) : limitsMs_(std::move(limitsMs)) {}

void WakeSchedule::changedAt(int64_t stepMs) {
    // Steps of the same millisecond share their wake times.
    if (!changes_.empty() && changes_.back() == stepMs) return;
    changes_.push_back(stepMs);
    if (changes_.size() > kKeptChanges) changes_.pop_front();
}

int64_t WakeSchedule::nextWake(int64_t roundMs) const {
    int64_t next = -1;
    for (int64_t limit : limitsMs_) {
        // The changes are kept oldest first: the first of them whose wake
        // the last round had not reached is this limit's earliest.
        for (int64_t change : changes_) {
            int64_t wake = change + limit + 1;
            // A time the last round had reached has been seen by the library.
            if (wake <= roundMs) continue;
            if (next < 0 || wake < next) next = wake;
            break;
        }
    }
    return next;
}

int32_t msUntilWake(const WakeSchedule& schedule, int64_t roundMs, int64_t capMs) {
    int64_t now = monotonicMs();
    int64_t wakeAt = now + capMs;
    int64_t limit = schedule.nextWake(roundMs);
    if (limit >= 0 && limit < wakeAt) wakeAt = limit;
    return static_cast<int32_t>(wakeAt > now ? wakeAt - now : 0);
}

int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace cli
