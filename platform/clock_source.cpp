// SPDX-License-Identifier: MIT
// The replaceable clock: tests and benchmarks install one they drive; without
// one every call goes to the system's clock.
#include "platform/platform.h"
#include "platform/system_services.h"

namespace platform {
namespace {

ClockSource* installedClock = nullptr;

}  // namespace

void setClockSource(ClockSource* source) {
    installedClock = source;
}

uint32_t tickCount() {
    return installedClock != nullptr ? installedClock->tick() : systemTick();
}

void sleepMs(uint32_t ms) {
    if (installedClock != nullptr) {
        installedClock->sleep(ms);
        return;
    }
    systemSleep(ms);
}

LocalTime localTime() {
    return installedClock != nullptr ? installedClock->localTime() : systemLocalTime();
}

}  // namespace platform
