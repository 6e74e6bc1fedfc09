// SPDX-License-Identifier: MIT
// Zero-filled memory blocks from the C heap.
#include <cstdlib>

#include "platform/system_services.h"

namespace platform {

void* systemAllocateZeroed(std::size_t size) {
    return std::calloc(1, size == 0 ? 1 : size);
}

void releaseBlock(void* block) {
    std::free(block);
}

}  // namespace platform
