// SPDX-License-Identifier: MIT
// WaitSet's sleep on Windows: WaitForMultipleObjects on the ports' event
// handles, or the platform's sleep when there are none (so that a test clock
// serves a wait on the virtual cable).
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/platform.h"
#include "serial_port/wait_set.h"

namespace plk {
namespace {

// A set with more handles than one wait can take is looked at again this
// often, the first handles still waking it at once.
constexpr uint32_t kOverflowLookMs = 1;

}  // namespace

bool WaitSet::sleep(uint32_t ms) {
    if (handles_.empty()) {
        platform::sleepMs(ms);
        return false;
    }
    std::vector<HANDLE> events;
    for (void* h : handles_) events.push_back(static_cast<HANDLE>(h));
    if (events.size() > MAXIMUM_WAIT_OBJECTS) {
        events.resize(MAXIMUM_WAIT_OBJECTS);
        ms = std::min(ms, kOverflowLookMs);
    }
    DWORD r = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                                     static_cast<DWORD>(ms));
    if (r == WAIT_FAILED) {
        // A handle that cannot be waited on: sleep instead of spinning.
        platform::sleepMs(std::min(ms, kOverflowLookMs));
        return false;
    }
    return r != WAIT_TIMEOUT;
}

}  // namespace plk
