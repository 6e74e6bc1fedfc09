// The TCP calls of the network backend on Windows (Winsock 2).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "serial_port/net_lookup.h"
#include "serial_port/net_socket.h"
#include "serial_port/plk64.h"

namespace plk {
namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// Winsock is started once, on the first connection, and stays for the life
// of the process (it is reference-counted; a later cleanup by the
// application's own start/stop pair does not take it away).
bool winsockStarted() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET toSocket(SocketHandle handle) {
    return static_cast<SOCKET>(handle);
}

long remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<long>(left.count()) : 0;
}

// Waits up to ms for the socket to become readable (read) or writable or
// failed (!read); the number of ready sockets, 0 on time-out, -1 on error.
int waitFor(SOCKET socket, bool read, long ms) {
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    return select(0, read ? &ready : nullptr, read ? nullptr : &ready, &failed, &limit);
}

int32_t connectOne(const addrinfo& address, Clock::time_point deadline, SocketHandle& out) {
    SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) return PLK_IO_ERROR;
    u_long nonBlocking = 1;
    int error = 0;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        error = WSAGetLastError();
    } else if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            int ready = waitFor(s, false, remainingMs(deadline));
            int size = sizeof error;
            if (ready == 0) {
                error = WSAETIMEDOUT;
            } else if (ready < 0 || getsockopt(s, SOL_SOCKET, SO_ERROR,
                                               reinterpret_cast<char*>(&error), &size) != 0) {
                error = WSAEINVAL;
            }
        }
    }
    if (error != 0) {
        closesocket(s);
        if (error == WSAETIMEDOUT) return PLK_TIMEOUT;
        if (error == WSAECONNREFUSED || error == WSAENETUNREACH || error == WSAEHOSTUNREACH ||
            error == WSAEADDRNOTAVAIL || error == WSAECONNRESET)
            return PLK_REFUSED;
        return PLK_IO_ERROR;
    }
    // Protocol answers are single characters: they must not wait for more.
    BOOL on = TRUE;
    (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    out = static_cast<SocketHandle>(s);
    return 0;
}

}  // namespace

int32_t connectTcp(const std::string& host, uint16_t port, uint32_t limitMs, SocketHandle& out) {
    out = kNoSocket;
    if (!winsockStarted()) return PLK_IO_ERROR;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    std::shared_ptr<AddressList> addresses;
    int32_t found = lookUp(host, port, deadline, addresses);
    if (found != 0) return found;
    int32_t result = PLK_UNKNOWN_HOST;
    for (const addrinfo* a = firstAddress(*addresses); a != nullptr; a = a->ai_next) {
        if (remainingMs(deadline) == 0) return PLK_TIMEOUT;
        result = connectOne(*a, deadline, out);
        if (result == 0) return 0;
    }
    return result;
}

long sendSome(SocketHandle socket, const uint8_t* bytes, std::size_t count) {
    int size = static_cast<int>(std::min<std::size_t>(count, 1 << 30));
    int n = send(toSocket(socket), reinterpret_cast<const char*>(bytes), size, 0);
    if (n >= 0) return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

long receiveSome(SocketHandle socket, uint8_t* out, std::size_t capacity) {
    int size = static_cast<int>(std::min<std::size_t>(capacity, 1 << 30));
    int n = recv(toSocket(socket), reinterpret_cast<char*>(out), size, 0);
    if (n > 0) return n;
    if (n == 0) return -1;  // the server closed the connection
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

bool waitReadable(SocketHandle socket, uint32_t ms) {
    return waitFor(toSocket(socket), true, static_cast<long>(ms)) > 0;
}

// Winsock does not tell how much of what it took is still unsent.
std::size_t unsentBytes(SocketHandle) {
    return 0;
}

void closeSocket(SocketHandle socket) {
    SOCKET s = toSocket(socket);
    shutdown(s, SD_SEND);
    char sink[4096];
    while (recv(s, sink, sizeof sink, 0) > 0) {
    }
    closesocket(s);
}

}  // namespace net
}  // namespace plk
