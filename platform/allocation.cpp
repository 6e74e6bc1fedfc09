// SPDX-License-Identifier: MIT
// Zero-filled memory blocks, with a switch that lets tests make them fail.
#include "platform/platform.h"
#include "platform/system_services.h"

namespace platform {
namespace {

int allocationsBeforeFailure = -1;

}  // namespace

void failAllocationsAfter(int successes) {
    allocationsBeforeFailure = successes;
}

void* allocateZeroed(std::size_t size) {
    if (allocationsBeforeFailure == 0) return nullptr;
    if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    return systemAllocateZeroed(size);
}

}  // namespace platform
