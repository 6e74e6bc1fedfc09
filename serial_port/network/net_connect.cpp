// SPDX-License-Identifier: MIT
#include "serial_port/network/net_connect.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "serial_port/network/net_lookup.h"
#include "serial_port/plk64.h"

namespace plk {
namespace net {

long remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<long>(left.count()) : 0;
}

int32_t connectTcp(const std::string& host, uint16_t port, uint32_t limitMs, SocketHandle& out) {
    out = kNoSocket;
    if (!socketsReady()) return PLK_IO_ERROR;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    std::shared_ptr<AddressList> addresses;
    int32_t found = lookUp(host, port, deadline, addresses);
    if (found != 0) return found;
    // addresses must live until connectAny returns, as it walks the list that this object owns.
    return connectAny(firstAddress(*addresses), deadline, out);
}

int32_t connectAny(const addrinfo* first, Clock::time_point deadline, SocketHandle& out) {
    out = kNoSocket;
    std::size_t count = 0;
    for (const addrinfo* a = first; a != nullptr; a = nextAddress(*a)) ++count;
    std::vector<SocketHandle> pending;
    pending.reserve(count);  // nothing is open yet should this fail
    // Each way out that can leave connects pending goes through this, so that no losing socket
    // stays open.
    auto dropPending = [&pending] {
        for (SocketHandle s : pending) dropConnect(s);
        pending.clear();
    };
    const addrinfo* next = first;
    Clock::time_point nextStart = Clock::now();
    int32_t result = PLK_UNKNOWN_HOST;
    for (;;) {
        if (remainingMs(deadline) == 0) {
            dropPending();
            return PLK_TIMEOUT;
        }
        // With nothing pending the next address starts at once, whatever nextStart says. If the
        // first goes unanswered from 0 ms, the second starts at about 250 ms, or sooner if the
        // first is refused.
        if (next != nullptr && (pending.empty() || Clock::now() >= nextStart)) {
            SocketHandle s = kNoSocket;
            int32_t started = startConnect(*next, s);
            next = nextAddress(*next);
            if (started == 0) {
                dropPending();
                out = s;
                return 0;
            }
            if (started == kConnectPending) {
                pending.push_back(s);
                nextStart = Clock::now() + std::chrono::milliseconds(kNextAttemptDelayMs);
            } else {
                // nextStart needs no change: either nothing is pending or it has already passed,
                // so the next round starts another address immediately.
                result = started;
            }
            continue;
        }
        // An address still untried would have been started above, so here all have failed, or
        // there were none and the result is still PLK_UNKNOWN_HOST.
        if (pending.empty()) return result;
        long waitMs = remainingMs(deadline);
        // Wakes in time to start the next address even if no pending connect is answered.
        if (next != nullptr) waitMs = std::min(waitMs, remainingMs(nextStart));
        int answered = waitConnects(pending.data(), pending.size(), waitMs);
        if (answered < 0) continue;
        SocketHandle s = pending[static_cast<std::size_t>(answered)];
        // Taken out of pending before its answer is read, so that dropPending cannot close the
        // winner and a failed socket is not closed twice.
        pending.erase(pending.begin() + answered);
        int32_t finished = finishConnect(s);
        if (finished == 0) {
            dropPending();
            out = s;
            return 0;
        }
        dropConnect(s);
        result = finished;
        nextStart = Clock::now();  // a refusal lets the next address go at once
    }
}

}  // namespace net
}  // namespace plk
