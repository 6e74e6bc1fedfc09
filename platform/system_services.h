/* SPDX-License-Identifier: MIT */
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

// The file calls of platform.h as the system makes them; the shared layer
// in front of them gathers a handle's writes when asked to.
int32_t systemFileRead(int32_t handle, void* buffer, int32_t count);
int32_t systemFileWrite(int32_t handle, const void* buffer, int32_t count);
int64_t systemFileSeek(int32_t handle, int64_t offset, SeekFrom from);
int32_t systemFileClose(int32_t handle);

// A zero-filled block from the system, or nullptr; releaseBlock frees it.
void* systemAllocateZeroed(std::size_t size);

}  // namespace platform
