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
    set.lookAgainAt(platform::tickCount() + 1);
    return false;
}

namespace {

constexpr int32_t kAllEvents = PLK_WAIT_RX | PLK_WAIT_TX;
constexpr int32_t kLongestWaitMs = 86400000;
constexpr int kStuckSleeps = 64;

// Checks the arguments and finds every port's backend; 0 or a code.
int32_t collectBackends(const int32_t* ports, int32_t count,
                        std::array<PortBackend*, kPortCount>& backends) {
    for (int32_t i = 0; i < count; ++i) {
        int32_t port = ports[i];
        if (port < 0 || port >= kPortCount) return PLK_BAD_PORT;
        PortBackend* backend = backendOf(port);
        if (backend == nullptr) return PLK_NOT_OPEN;
        backends[static_cast<std::size_t>(i)] = backend;
    }
    return 0;
}

}  // namespace

int32_t waitPorts(const int32_t* ports, int32_t count, int32_t events, int32_t timeoutMs) {
    if (count < 0 || count > kPortCount || (count > 0 && ports == nullptr)) return PLK_RANGE;
    if (events <= 0 || (events & ~kAllEvents) != 0) return PLK_RANGE;
    if (timeoutMs < 0 || timeoutMs > kLongestWaitMs) return PLK_RANGE;
    std::array<PortBackend*, kPortCount> backends{};
    int32_t checked = collectBackends(ports, count, backends);
    if (checked != 0) return checked;

    uint32_t deadline = platform::tickCount() + static_cast<uint32_t>(timeoutMs);
    WaitSet set;
    auto countReady = [&] {
        set.clear();
        int32_t ready = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (backends[static_cast<std::size_t>(i)]->prepareWait(events, set)) ++ready;
        }
        return ready;
    };
    int stuckSleeps = 0;
    for (;;) {
        int32_t ready = countReady();
        uint32_t now = platform::tickCount();
        int32_t remaining = platform::tickDifference(deadline, now);
        if (ready > 0 || remaining <= 0) return ready;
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
            if (++stuckSleeps >= kStuckSleeps) return countReady();
        } else {
            stuckSleeps = 0;
        }
    }
}

}  // namespace plk
