// SPDX-License-Identifier: MIT
// Monotonic ticks, sleeping and local time on POSIX.
#include <sched.h>
#include <sys/time.h>
#include <time.h>

#include "platform/system_services.h"

namespace platform {

uint32_t systemTick() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Keeping the low 32 bits makes the tick wrap: 4294967296 ms gives 0.
    return static_cast<uint32_t>(ms);
}

void systemSleep(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns, as nanosleep needs nanoseconds below one billion.
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends nanosleep early and leaves the unslept time in wait, so the next round sleeps
    // only the remainder.
    while (nanosleep(&wait, &wait) != 0) {
    }
}

LocalTime systemLocalTime() {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm parts{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &parts);
    return LocalTime{parts.tm_hour, parts.tm_min, parts.tm_sec,
                     static_cast<int>(now.tv_usec / 1000)};
}

}  // namespace platform
