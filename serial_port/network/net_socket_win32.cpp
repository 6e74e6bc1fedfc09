// SPDX-License-Identifier: MIT
// The TCP calls of the network backend on Windows (Winsock 2).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "serial_port/network/net_connect.h"
#include "serial_port/network/net_socket.h"
#include "serial_port/plk64.h"

namespace plk {
namespace net {
namespace {

SOCKET toSocket(SocketHandle handle) {
    return static_cast<SOCKET>(handle);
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

int32_t connectFailure(int error) {
    if (error == WSAETIMEDOUT) return PLK_TIMEOUT;
    if (error == WSAECONNREFUSED || error == WSAENETUNREACH || error == WSAEHOSTUNREACH ||
        error == WSAEADDRNOTAVAIL || error == WSAECONNRESET)
        return PLK_REFUSED;
    return PLK_IO_ERROR;
}

// Protocol answers are single characters: they must not wait for more.
void connected(SOCKET s) {
    BOOL on = TRUE;
    (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace

// Winsock is started once, on the first connection, and stays for the life
// of the process (it is reference-counted; a later cleanup by the
// application's own start/stop pair does not take it away).
bool socketsReady() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

int32_t startConnect(const addrinfo& address, SocketHandle& out) {
    SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) return PLK_IO_ERROR;
    u_long nonBlocking = 1;
    int error = 0;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        error = WSAGetLastError();
    } else if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
        connected(s);
        out = static_cast<SocketHandle>(s);
        return 0;
    } else {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            out = static_cast<SocketHandle>(s);
            return kConnectPending;
        }
    }
    closesocket(s);
    return connectFailure(error);
}

// A connect is answered when its socket becomes writable (connected) or
// shows up among the failed ones.
int waitConnects(const SocketHandle* sockets, std::size_t count, long ms) {
    count = std::min<std::size_t>(count, FD_SETSIZE);
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    for (std::size_t i = 0; i < count; ++i) {
        FD_SET(toSocket(sockets[i]), &ready);
        FD_SET(toSocket(sockets[i]), &failed);
    }
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    if (select(0, nullptr, &ready, &failed, &limit) <= 0) return -1;
    for (std::size_t i = 0; i < count; ++i) {
        SOCKET s = toSocket(sockets[i]);
        if (FD_ISSET(s, &ready) || FD_ISSET(s, &failed)) return static_cast<int>(i);
    }
    return -1;
}

int32_t finishConnect(SocketHandle socket) {
    SOCKET s = toSocket(socket);
    int error = 0;
    int size = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        error = WSAEINVAL;
    if (error != 0) return connectFailure(error);
    connected(s);
    return 0;
}

void dropConnect(SocketHandle socket) {
    closesocket(toSocket(socket));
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
