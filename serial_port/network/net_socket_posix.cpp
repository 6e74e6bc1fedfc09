// SPDX-License-Identifier: MIT
// The TCP calls of the network backend on POSIX systems.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/sockios.h>
#endif

#include <cerrno>
#include <vector>

#include "serial_port/network/net_connect.h"
#include "serial_port/network/net_socket.h"
#include "serial_port/plk64.h"

namespace plk {
namespace net {
namespace {

// A server that gathers its small writes (Nagle's rule, ser2net's default)
// sends the rest of a block only once the first part is acknowledged; with
// the acknowledgement delayed (up to 40 ms on Linux) every block would wait
// that long. Linux delays again after a while, so this is renewed on every
// read.
void acknowledgeAtOnce(SocketHandle socket) {
#if defined(TCP_QUICKACK)
    int on = 1;
    (void)setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    (void)socket;
#endif
}

int32_t connectFailure(int error) {
    if (error == ETIMEDOUT) return PLK_TIMEOUT;
    if (error == ECONNREFUSED || error == ENETUNREACH || error == EHOSTUNREACH ||
        error == EADDRNOTAVAIL || error == ECONNRESET)
        return PLK_REFUSED;
    return PLK_IO_ERROR;
}

// Protocol answers are single characters: they must not wait for more.
void connected(int fd) {
    int on = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

bool socketsReady() {
    return true;
}

int32_t startConnect(const addrinfo& address, SocketHandle& out) {
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    address.ai_protocol);
    if (fd < 0) return PLK_IO_ERROR;
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        connected(fd);
        out = fd;
        return 0;
    }
    int error = errno;
    if (error == EINPROGRESS || error == EINTR) {
        out = fd;
        return kConnectPending;
    }
    close(fd);
    return connectFailure(error);
}

int waitConnects(const SocketHandle* sockets, std::size_t count, long ms) {
    std::vector<pollfd> watch(count);
    for (std::size_t i = 0; i < count; ++i)
        watch[i] = pollfd{static_cast<int>(sockets[i]), POLLOUT, 0};
    if (poll(watch.data(), watch.size(), static_cast<int>(ms)) <= 0) return -1;
    for (std::size_t i = 0; i < count; ++i) {
        if (watch[i].revents != 0) return static_cast<int>(i);
    }
    return -1;
}

int32_t finishConnect(SocketHandle socket) {
    int fd = static_cast<int>(socket);
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = EIO;
    if (error != 0) return connectFailure(error);
    connected(fd);
    return 0;
}

void dropConnect(SocketHandle socket) {
    close(static_cast<int>(socket));
}

long sendSome(SocketHandle socket, const uint8_t* bytes, std::size_t count) {
    for (;;) {
        ssize_t n = send(static_cast<int>(socket), bytes, count, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

long receiveSome(SocketHandle socket, uint8_t* out, std::size_t capacity) {
    for (;;) {
        ssize_t n = recv(static_cast<int>(socket), out, capacity, 0);
        if (n > 0) {
            acknowledgeAtOnce(socket);
            return static_cast<long>(n);
        }
        if (n == 0) return -1;  // the server closed the connection
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

bool waitReadable(SocketHandle socket, uint32_t ms) {
    pollfd watch{static_cast<int>(socket), POLLIN, 0};
    int ready = poll(&watch, 1, static_cast<int>(ms));
    return ready > 0;
}

std::size_t unsentBytes(SocketHandle socket) {
#if defined(SIOCOUTQNSD)
    // Not yet sent; bytes sent and awaiting acknowledgement are on their way.
    int queued = 0;
    if (ioctl(static_cast<int>(socket), SIOCOUTQNSD, &queued) == 0 && queued > 0)
        return static_cast<std::size_t>(queued);
#else
    (void)socket;
#endif
    return 0;
}

void closeSocket(SocketHandle socket) {
    int fd = static_cast<int>(socket);
    shutdown(fd, SHUT_WR);
    uint8_t sink[4096];
    while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    close(fd);
}

}  // namespace net
}  // namespace plk
