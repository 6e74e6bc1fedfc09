/* SPDX-License-Identifier: MIT */
// Host name lookup with a deadline, for the network backend on every system:
// the system resolver (getaddrinfo) can take far longer than OpenPort may
// wait, so a name is looked up on a thread of its own and left behind when
// the deadline passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

struct addrinfo;

namespace plk {
namespace net {

// The addresses of one lookup; freed with the last owner (the caller, or a
// lookup thread that finishes after its caller gave up).
class AddressList;

// 0 with the addresses of host for TCP port in out; PLK_UNKNOWN_HOST when the
// name does not resolve; PLK_TIMEOUT when the deadline passes first. A
// numeric address is read at once, without a thread.
int32_t lookUp(const std::string& host, uint16_t port,
               std::chrono::steady_clock::time_point deadline, std::shared_ptr<AddressList>& out);

// The first address of a list that lookUp returned; the rest by ai_next.
const addrinfo* firstAddress(const AddressList& list);
// The address after address in its list, or nullptr.
const addrinfo* nextAddress(const addrinfo& address);

}  // namespace net
}  // namespace plk
