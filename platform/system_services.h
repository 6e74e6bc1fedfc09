// What each operating system's directory (posix/, win32/) supplies to the
// platform code written once for all systems: the bare system calls behind
// the replaceable clock and the failing-allocation switch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform {

// The system's millisecond tick, sleep and local time.
uint32_t systemTick();
void systemSleep(uint32_t ms);
LocalTime systemLocalTime();

// A zero-filled block from the system, or nullptr; releaseBlock frees it.
void* systemAllocateZeroed(std::size_t size);

}  // namespace platform
