/* SPDX-License-Identifier: MIT */
// A port's answer to a wait for received characters, kept current by a
// backend that changes it only in its own calls and at known ticks (the
// virtual cable): WaitPorts reads it instead of asking the port, so that a
// wait over many quiet ports need not visit each one.
#pragma once

#include <cstdint>

namespace plk {

struct WaitHint {
    // Characters have arrived that the application has not been shown.
    bool unseen = false;
    // The next character on its way in arrives at tick `due`; until then
    // nothing changes but through a call on the port or its far end.
    bool hasDue = false;
    uint32_t due = 0;
};

}  // namespace plk
