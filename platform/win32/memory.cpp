// SPDX-License-Identifier: MIT
// Zero-filled memory blocks from the global heap. Each block stays locked from
// allocation to release; its HGLOBAL sits in a small header just before the
// pointer handed out, so releaseBlock can unlock and free it.
#include <windows.h>

#include <cstdint>

#include "platform/system_services.h"

namespace platform {
namespace {

// As large as the strictest alignment, so the block after it stays aligned.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    HGLOBAL handle;
};

}  // namespace

void* systemAllocateZeroed(std::size_t size) {
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BlockHeader) + size);
    if (handle == nullptr) return nullptr;
    auto* header = static_cast<BlockHeader*>(GlobalLock(handle));
    if (header == nullptr) {
        GlobalFree(handle);
        return nullptr;
    }
    header->handle = handle;
    return header + 1;
}

void releaseBlock(void* block) {
    if (block == nullptr) return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    HGLOBAL handle = header->handle;
    GlobalUnlock(handle);
    GlobalFree(handle);
}

}  // namespace platform
