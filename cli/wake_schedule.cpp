#include "cli/wake_schedule.h"

#include <time.h>

#include <utility>

namespace cli {

WakeSchedule::WakeSchedule(std::vector<int64_t> limitsMs)
    : limitsMs_(std::move(limitsMs)), due_(limitsMs_.size()) {}

void WakeSchedule::changedAt(int64_t stepMs) {
    // Steps of the same millisecond share their wake times.
    if (stepMs == lastChange_) return;
    lastChange_ = stepMs;
    for (std::size_t i = 0; i < limitsMs_.size(); ++i) due_[i].push_back(stepMs + limitsMs_[i] + 1);
}

int64_t WakeSchedule::nextWake(int64_t roundMs) {
    int64_t next = -1;
    for (std::deque<int64_t>& times : due_) {
        // A time the last round had reached has been seen by the library.
        while (!times.empty() && times.front() <= roundMs) times.pop_front();
        if (!times.empty() && (next < 0 || times.front() < next)) next = times.front();
    }
    return next;
}

int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace cli
