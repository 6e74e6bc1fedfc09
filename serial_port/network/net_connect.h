/* SPDX-License-Identifier: MIT */
// The system's part of connectTcp (net_socket.h): the shared part, in
// net_connect.cpp, looks the name up and tries its addresses, staggered; each
// system's file (net_socket_posix.cpp, net_socket_win32.cpp) makes the socket
// calls for one address.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "serial_port/network/net_socket.h"

struct addrinfo;

namespace plk {
namespace net {

using Clock = std::chrono::steady_clock;

// Milliseconds until deadline, 0 once it has passed.
long remainingMs(Clock::time_point deadline);

// Makes the system's sockets usable; false when they cannot be.
bool socketsReady();

// A connect that has not been answered yet (startConnect).
constexpr int32_t kConnectPending = 1;

// Starts connecting a new non-blocking socket to address: 0 when it is
// connected at once, kConnectPending while the answer is still to come (out
// holds the socket either way), else PLK_REFUSED or PLK_IO_ERROR with nothing
// left open.
int32_t startConnect(const addrinfo& address, SocketHandle& out);
// Waits up to ms for one of count pending connects to be answered: the index
// of one that was, or -1 when none was.
int waitConnects(const SocketHandle* sockets, std::size_t count, long ms);
// The answer of a connect that waitConnects reported: 0 when connected, else
// PLK_REFUSED or PLK_IO_ERROR. The socket stays open either way.
int32_t finishConnect(SocketHandle socket);
// Closes a socket that never carried data.
void dropConnect(SocketHandle socket);

// How long an unanswered connect waits alone before the next address is
// tried beside it (RFC 8305's "connection attempt delay").
constexpr long kNextAttemptDelayMs = 250;

// Connects to the addresses from first on (linked by ai_next) by deadline:
// each starts when the one before has failed or has gone unanswered for
// kNextAttemptDelayMs, while the earlier ones keep waiting; the first to be
// connected wins and the others are closed. 0 with the connected socket in
// out, else PLK_UNKNOWN_HOST (no address), PLK_REFUSED, PLK_TIMEOUT or
// PLK_IO_ERROR with nothing left open.
int32_t connectAny(const addrinfo* first, Clock::time_point deadline, SocketHandle& out);

}  // namespace net
}  // namespace plk
