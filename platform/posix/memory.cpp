// Zero-filled memory blocks, with a switch that lets tests make them fail.
#include <cstdlib>

#include "platform/platform.h"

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
    return std::calloc(1, size == 0 ? 1 : size);
}

void releaseBlock(void* block) {
    std::free(block);
}

}  // namespace platform
