// Ticks, sleeping and local time on Windows, with the replaceable clock that
// tests and benchmarks drive.
#include <windows.h>

#include "platform/platform.h"

namespace platform {
namespace {

ClockSource* installedClock = nullptr;

}  // namespace

void setClockSource(ClockSource* source) {
    installedClock = source;
}

// GetTickCount steps in units of the system timer (about 16 ms) and wraps
// after 49.7 days; every comparison of ticks is wrap-safe.
uint32_t tickCount() {
    if (installedClock != nullptr) return installedClock->tick();
    return static_cast<uint32_t>(GetTickCount());
}

// Sleep(0) gives up the rest of the time slice.
void sleepMs(uint32_t ms) {
    if (installedClock != nullptr) {
        installedClock->sleep(ms);
        return;
    }
    Sleep(ms);
}

LocalTime localTime() {
    if (installedClock != nullptr) return installedClock->localTime();
    SYSTEMTIME now;
    GetLocalTime(&now);
    return LocalTime{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

}  // namespace platform
