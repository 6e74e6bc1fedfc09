// SPDX-License-Identifier: MIT
// WaitPorts: sleeps until one of a set of ports is ready, each backend saying
// what it would sleep on (see PortBackend::prepareWait).
#include "serial_port/port_wait.h"

#include <algorithm>
#include <array>

#include "platform/platform.h"
#include "serial_port/plk64.h"
#include "serial_port/port_backend.h"
#include "serial_port/wait_set.h"

namespace plk {

bool PortBackend::prepareWait(int32_t events, WaitSet& set) {
    if ((events & PLK_WAIT_RX) != 0 && rxQue() > 0) return true;
    set.lookAgainAt(set.now() + 1);
    return false;
}

namespace {

constexpr int32_t kAllEvents = PLK_WAIT_RX | PLK_WAIT_TX;
constexpr int32_t kLongestWaitMs = 86400000;
constexpr int kStuckSleeps = 64;

// A listed port, and what its last look asked for. Left uninitialised
// beyond the listed ports: a wait on one port does not clear 256.
struct Watched {
    PortBackend* backend;
    // The port's own answer, read instead of asking it (see WaitHint).
    const WaitHint* hint;
    // Something of the port's is in the poll or handle set: look every round.
    bool polled;
    // The tick at which it asked to be looked at again, if it did.
    bool hasDue;
    uint32_t due;
};

// Checks the arguments and finds every port's backend; 0 or a code.
int32_t collectBackends(const int32_t* ports, int32_t count, int32_t events,
                        std::array<Watched, kPortCount>& watched) {
    const std::unique_ptr<PortBackend>* slots = backendSlots();
    for (int32_t i = 0; i < count; ++i) {
        int32_t port = ports[i];
        if (port < 0 || port >= kPortCount) return PLK_BAD_PORT;
        PortBackend* backend = slots[port].get();
        if (backend == nullptr) return PLK_NOT_OPEN;
        const WaitHint* hint = events == PLK_WAIT_RX ? backend->waitHint() : nullptr;
        watched[static_cast<std::size_t>(i)] = Watched{backend, hint, true, false, 0};
    }
    return 0;
}

}  // namespace

// One pass over the listed ports with its checks, catch-up and sleep kept together, as
// measured by the scale bench.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
int32_t waitPorts(const int32_t* ports, int32_t count, int32_t events, int32_t timeoutMs,
                  int32_t* readyPorts) {
    if (count < 0 || count > kPortCount || (count > 0 && ports == nullptr)) return PLK_RANGE;
    if (events <= 0 || (events & ~kAllEvents) != 0) return PLK_RANGE;
    if (timeoutMs < 0 || timeoutMs > kLongestWaitMs) return PLK_RANGE;
    std::array<Watched, kPortCount> watched;
    int32_t checked = collectBackends(ports, count, events, watched);
    if (checked != 0) return checked;

    uint32_t deadline = platform::tickCount() + static_cast<uint32_t>(timeoutMs);
    WaitSet set;
    // The first look takes in every port. After a sleep, a port with nothing
    // to poll changes only at the tick it asked for (its next character is
    // due then) or through a call on another port, which this thread is not
    // making: until that tick it keeps its answer, and the look skips it.
    auto countReady = [&](bool everyPort) {
        set.clear();
        uint32_t now = platform::tickCount();
        set.setNow(now);
        int32_t ready = 0;
        for (int32_t i = 0; i < count; ++i) {
            Watched& w = watched[static_cast<std::size_t>(i)];
            if (readyPorts != nullptr) readyPorts[i] = 0;
            if (!everyPort && !w.polled && (!w.hasDue || platform::tickIsBefore(now, w.due))) {
                if (w.hasDue) set.lookAgainAt(w.due);
                continue;
            }
            // A port that keeps its answer and has nothing unseen and nothing
            // due yet is not ready, and says when to look again.
            if (w.hint != nullptr && !w.hint->unseen &&
                (!w.hint->hasDue || platform::tickIsBefore(now, w.hint->due))) {
                w.polled = false;
                w.hasDue = w.hint->hasDue;
                w.due = w.hint->due;
                if (w.hasDue) set.lookAgainAt(w.due);
                continue;
            }
            set.beginPort();
            if (w.backend->prepareWait(events, set)) {
                ++ready;
                if (readyPorts != nullptr) readyPorts[i] = 1;
                w.polled = true;
                continue;
            }
            w.polled = set.portAddedSources();
            w.hasDue = set.portHasLookAgain();
            w.due = set.portLookAgainTick();
        }
        return ready;
    };
    int stuckSleeps = 0;
    for (bool firstLook = true;; firstLook = false) {
        int32_t ready = countReady(firstLook);
        uint32_t now = platform::tickCount();
        int32_t remaining = platform::tickDifference(deadline, now);
        if (ready > 0) return ready;
        // The time is up: the answer covers every port once more.
        if (remaining <= 0) return firstLook ? 0 : countReady(true);
        int32_t nap = remaining;
        if (set.hasLookAgain()) {
            nap = std::min(nap, std::max(0, platform::tickDifference(set.lookAgainTick(), now)));
        }
        bool woken = set.sleep(static_cast<uint32_t>(nap));
        // A clock that sleeps do not move (a test's) would keep this loop
        // going for ever: after a run of sleeps that all left the tick where
        // it was, look once more and answer. A coarse system tick (Windows
        // counts in steps of about 16 ms) moves within a few of them.
        if (!woken && nap > 0 && platform::tickCount() == now) {
            if (++stuckSleeps >= kStuckSleeps) return countReady(true);
        } else {
            stuckSleeps = 0;
        }
    }
}

}  // namespace plk
