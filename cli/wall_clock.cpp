// SPDX-License-Identifier: MIT
#include "cli/wall_clock.h"

#include <time.h>

#include "cli/os/console.h"

namespace cli {

// Gives monotonic time as fractional seconds and splits pauses into whole seconds and a remainder,
// because nanosleep rejects a nanosecond part of a full second or more: 1500 ms becomes 1 s and
// 500000000 ns.
double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void sleepMilliseconds(int ms) {
    timespec pause{};
    pause.tv_sec = ms / 1000;
    pause.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    nanosleep(&pause, nullptr);
}

void sleepMicroseconds(int us) {
    timespec pause{};
    pause.tv_sec = us / 1000000;
    pause.tv_nsec = static_cast<long>(us % 1000000) * 1000L;
    nanosleep(&pause, nullptr);
}

double processCpuSeconds() {
    return os::processCpuSeconds();
}

}  // namespace cli
