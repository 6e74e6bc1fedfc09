/* SPDX-License-Identifier: MIT */
// The TCP calls the network backend makes, one implementation per operating
// system (net_socket_posix.cpp, net_socket_win32.cpp); connectTcp is written
// once (net_connect.cpp) over each system's connect of one address. Every call
// returns at once except connectTcp and waitReadable, which wait at most the
// time given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plk {
namespace net {

// A descriptor on POSIX, a SOCKET on Windows.
using SocketHandle = std::intptr_t;
constexpr SocketHandle kNoSocket = -1;

// Looks host up and connects to port, trying each address the name has, all
// within limitMs. 0 with a non-blocking socket (sends not delayed to gather
// small writes) in out; otherwise PLK_UNKNOWN_HOST, PLK_REFUSED, PLK_TIMEOUT or
// PLK_IO_ERROR, and nothing is left open.
int32_t connectTcp(const std::string& host, uint16_t port, uint32_t limitMs, SocketHandle& out);

// Bytes sent; 0 when the socket takes none now; -1 when the connection is gone.
long sendSome(SocketHandle socket, const uint8_t* bytes, std::size_t count);

// Bytes received; 0 when none wait; -1 when the connection has ended or failed.
long receiveSome(SocketHandle socket, uint8_t* out, std::size_t capacity);

// Waits up to ms for something to read (or for the end of the connection).
bool waitReadable(SocketHandle socket, uint32_t ms);

// Bytes handed to the system and not yet sent; 0 where the system does not say.
std::size_t unsentBytes(SocketHandle socket);

// Ends sending (what was handed over still goes out), drops what waits to be
// read, so that the close ends the connection in order instead of resetting
// it, and closes the socket.
void closeSocket(SocketHandle socket);

}  // namespace net
}  // namespace plk
