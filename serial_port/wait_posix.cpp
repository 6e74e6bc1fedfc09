// SPDX-License-Identifier: MIT
// WaitSet's sleep on POSIX: poll() on the descriptors, or the platform's sleep
// when there are none (so that a test clock serves a wait on the virtual
// cable).
#include <poll.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/platform.h"
#include "serial_port/wait_set.h"

namespace plk {

bool WaitSet::sleep(uint32_t ms) {
    std::vector<pollfd> polled;
    for (const Descriptor& d : descriptors_) {
        if (broken(d.fd)) continue;
        short events = static_cast<short>((d.read ? POLLIN : 0) | (d.write ? POLLOUT : 0));
        polled.push_back(pollfd{d.fd, events, 0});
    }
    if (polled.empty()) {
        platform::sleepMs(ms);
        return false;
    }
    int timeout = ms > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
    int n = poll(polled.data(), polled.size(), timeout);
    if (n < 0) return errno == EINTR;  // a signal: let the caller look again
    if (n == 0) return false;
    // A hung-up pseudo-terminal reports itself readable too, and a read
    // there finds nothing: the backend has already read what was left.
    for (const pollfd& p : polled) {
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) brokenDescriptors_.push_back(p.fd);
    }
    return true;
}

}  // namespace plk
