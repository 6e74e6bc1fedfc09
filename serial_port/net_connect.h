// The system's part of connectTcp (net_socket.h): the shared part, in
// net_connect.cpp, looks the name up and tries its addresses in turn; each
// system's file (net_socket_posix.cpp, net_socket_win32.cpp) makes the socket
// calls for one address.
#pragma once

#include <chrono>
#include <cstdint>

#include "serial_port/net_socket.h"

struct addrinfo;

namespace plk {
namespace net {

using Clock = std::chrono::steady_clock;

// Milliseconds until deadline, 0 once it has passed.
long remainingMs(Clock::time_point deadline);

// Makes the system's sockets usable; false when they cannot be.
bool socketsReady();

// Connects to one address by deadline: 0 with the connected socket in out,
// else PLK_REFUSED, PLK_TIMEOUT or PLK_IO_ERROR with nothing left open.
int32_t connectAddress(const addrinfo& address, Clock::time_point deadline, SocketHandle& out);

}  // namespace net
}  // namespace plk
