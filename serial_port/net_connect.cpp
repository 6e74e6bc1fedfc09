/*
 * Connects to a host over TCP by looking its name up and trying the addresses found one after
 * another. One deadline, fixed before the lookup, covers the lookup and each attempt, so a slow
 * address leaves less time for those after it.
 */
#include "serial_port/net_connect.h"

#include <memory>

#include "serial_port/net_lookup.h"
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
    // Stays if the list is empty; otherwise the last address's failure is answered.
    int32_t result = PLK_UNKNOWN_HOST;
    for (const addrinfo* a = firstAddress(*addresses); a != nullptr; a = nextAddress(*a)) {
        if (remainingMs(deadline) == 0) return PLK_TIMEOUT;
        result = connectAddress(*a, deadline, out);
        if (result == 0) return 0;
    }
    return result;
}

}  // namespace net
}  // namespace plk
