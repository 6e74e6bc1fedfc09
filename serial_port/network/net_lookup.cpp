// SPDX-License-Identifier: MIT
#include "serial_port/network/net_lookup.h"

// The only difference between the systems here is where getaddrinfo lives.
#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <condition_variable>
#include <mutex>
#include <thread>

#include "serial_port/plk64.h"

namespace plk {
namespace net {

// Shared by the caller and the lookup thread; whichever lets go last frees the addresses. While
// the thread runs, mutex guards done, status and result.
class AddressList {
  public:
    ~AddressList() {
        if (result != nullptr) freeaddrinfo(result);
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int status = EAI_FAIL;
    addrinfo* result = nullptr;
};

namespace {

addrinfo lookupHints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags | AI_NUMERICSERV;
    return hints;
}

}  // namespace

// Tries host as a numeric address first, which needs no name server and so no thread or deadline.
// Only a real name goes to the thread.
int32_t lookUp(const std::string& host, uint16_t port,
               std::chrono::steady_clock::time_point deadline, std::shared_ptr<AddressList>& out) {
    auto list = std::make_shared<AddressList>();
    out = list;
    std::string service = std::to_string(port);
    addrinfo numeric = lookupHints(AI_NUMERICHOST);
    if (getaddrinfo(host.c_str(), service.c_str(), &numeric, &list->result) == 0) return 0;
    // A failed getaddrinfo need not leave a usable pointer here, and the destructor would free it.
    list->result = nullptr;
    // getaddrinfo cannot be cancelled, so the thread may outlive this call; it therefore holds
    // copies and its own share of the list.
    std::thread([list, host, service] {
        addrinfo hints = lookupHints(AI_ADDRCONFIG);
        addrinfo* result = nullptr;
        // Runs without the mutex, which the waiting caller must take again to return at its
        // deadline.
        int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
        std::lock_guard<std::mutex> hold(list->mutex);
        list->status = status;
        list->result = status == 0 ? result : nullptr;
        list->done = true;
        list->finished.notify_all();
    }).detach();
    std::unique_lock<std::mutex> hold(list->mutex);
    // Checking done covers a thread that finished before the wait began, and spurious wake-ups.
    if (!list->finished.wait_until(hold, deadline, [&] { return list->done; })) return PLK_TIMEOUT;
    return list->status == 0 && list->result != nullptr ? 0 : PLK_UNKNOWN_HOST;
}

// Reads without the mutex, so call it only after lookUp has returned 0.
const addrinfo* firstAddress(const AddressList& list) {
    return list.result;
}

const addrinfo* nextAddress(const addrinfo& address) {
    return address.ai_next;
}

}  // namespace net
}  // namespace plk
