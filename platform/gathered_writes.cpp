// SPDX-License-Identifier: MIT
// The file calls of platform.h in front of the system's own: a handle whose
// writes are gathered keeps them in a buffer of its own until it is full or
// the handle is read, seeked or closed (see fileGatherWrites).
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "platform/system_services.h"

namespace platform {
namespace {

struct Gathered {
    int32_t handle;
    std::unique_ptr<uint8_t[]> bytes;
    int32_t held;
};

// Few handles gather at once (one received file per port): a list will do.
std::vector<Gathered>& gatheredHandles() {
    static std::vector<Gathered> handles;
    return handles;
}

Gathered* gatheredFor(int32_t handle) {
    for (Gathered& g : gatheredHandles()) {
        if (g.handle == handle) return &g;
    }
    return nullptr;
}

// Writes what is held. Bytes that the system refused are dropped: the call
// that brought them out answers the failure.
bool writeHeld(Gathered& g) {
    if (g.held == 0) return true;
    int32_t count = g.held;
    g.held = 0;
    return systemFileWrite(g.handle, g.bytes.get(), count) == count;
}

}  // namespace

bool fileGatherWrites(int32_t handle) {
    if (handle <= 0) return false;
    if (gatheredFor(handle) != nullptr) return true;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[kGatheredBytes]);
    if (!bytes) return false;
    try {
        gatheredHandles().push_back(Gathered{handle, std::move(bytes), 0});
    } catch (...) {
        return false;
    }
    return true;
}

int32_t fileWrite(int32_t handle, const void* buffer, int32_t count) {
    Gathered* g = gatheredFor(handle);
    if (g == nullptr || buffer == nullptr || count < 0)
        return systemFileWrite(handle, buffer, count);
    if (count > kGatheredBytes - g->held && !writeHeld(*g)) return -1;
    if (count >= kGatheredBytes) return systemFileWrite(handle, buffer, count);
    std::memcpy(g->bytes.get() + g->held, buffer, static_cast<std::size_t>(count));
    g->held += count;
    return count;
}

int32_t fileRead(int32_t handle, void* buffer, int32_t count) {
    Gathered* g = gatheredFor(handle);
    if (g != nullptr && !writeHeld(*g)) return -1;
    return systemFileRead(handle, buffer, count);
}

int64_t fileSeek(int32_t handle, int64_t offset, SeekFrom from) {
    Gathered* g = gatheredFor(handle);
    if (g != nullptr && !writeHeld(*g)) return -1;
    return systemFileSeek(handle, offset, from);
}

int32_t fileClose(int32_t handle) {
    bool written = true;
    auto& handles = gatheredHandles();
    auto it = std::find_if(handles.begin(), handles.end(),
                           [handle](const Gathered& g) { return g.handle == handle; });
    if (it != handles.end()) {
        written = writeHeld(*it);
        handles.erase(it);
    }
    int32_t closed = systemFileClose(handle);
    return written && closed == 0 ? 0 : -1;
}

}  // namespace platform
