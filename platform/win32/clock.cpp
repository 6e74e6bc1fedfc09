// SPDX-License-Identifier: MIT
// Ticks, sleeping and local time on Windows.
#include <windows.h>

#include "platform/system_services.h"

namespace platform {

// GetTickCount steps in units of the system timer (about 16 ms) and wraps
// after 49.7 days; every comparison of ticks is wrap-safe.
uint32_t systemTick() {
    return static_cast<uint32_t>(GetTickCount());
}

// Sleep(0) gives up the rest of the time slice.
void systemSleep(uint32_t ms) {
    Sleep(ms);
}

LocalTime systemLocalTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return LocalTime{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

}  // namespace platform
