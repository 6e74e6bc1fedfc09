// SPDX-License-Identifier: MIT
#include "tests/support/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace testsupport {
namespace {

// Plays the server end of a TCP connection on the loopback interface, with bounded waits for the
// client. The constructor binds and listens, accept() fills connection_, and the sending and
// receiving methods work on that descriptor, doing nothing while it is -1. After answerOpening()
// the helper thread uses connection_ and opening_ without a lock, so finishAnswer() must join it
// before the test touches either.
constexpr int kWaitMs = 5000;
constexpr std::size_t kTelnetOpeningSize = 15;

bool readable(int fd, int ms) {
    pollfd watch{fd, POLLIN, 0};
    return poll(&watch, 1, ms) > 0;
}

}  // namespace

FakeServer::FakeServer(bool ipv6, int backlog) : ipv6_(ipv6) {
    int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        size = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof *a;
    }
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    // The port was left 0, so bind picks a free one and getsockname reads it back. listener_ is
    // set only after all three succeed, which is what ok() reports.
    if (bind(fd, address, size) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, address, &size) != 0) {
        close(fd);
        return;
    }
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    listener_ = fd;
}

FakeServer::~FakeServer() {
    // Joining comes first: the thread still uses the descriptors closed below, and destroying a
    // joinable std::thread ends the program.
    finishAnswer();
    hangUp();
    if (listener_ >= 0) close(listener_);
}

std::string FakeServer::url(const char* scheme) const {
    return std::string(scheme) + "://" + (ipv6_ ? "[::1]" : "127.0.0.1") + ":" +
           std::to_string(port_);
}

bool FakeServer::accept() {
    // Lets a test call accept() again after the helper thread has already taken the connection.
    if (connection_ >= 0) return true;
    if (listener_ < 0 || !readable(listener_, kWaitMs)) return false;
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_ >= 0;
}

void FakeServer::answerOpening(const std::string& answer, bool hangUpAfter) {
    answerer_ = std::thread([this, answer, hangUpAfter] {
        if (!accept()) return;
        // A shorter opening does not stop the answer: receive() gives up after kWaitMs and what
        // came is kept.
        opening_ = receive(kTelnetOpeningSize);
        send(answer);
        if (hangUpAfter) hangUp();
    });
}

void FakeServer::finishAnswer() {
    if (answerer_.joinable()) answerer_.join();
}

void FakeServer::send(const std::string& bytes) {
    std::size_t done = 0;
    while (connection_ >= 0 && done < bytes.size()) {
        ssize_t n = ::send(connection_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The limit applies to each wait for room, not to the whole transfer, so a slow client that keeps
// reading can take longer than ms.
bool FakeServer::sendWithin(const std::string& bytes, int ms) {
    std::size_t done = 0;
    while (connection_ >= 0 && done < bytes.size()) {
        pollfd watch{connection_, POLLOUT, 0};
        if (poll(&watch, 1, ms) <= 0) return false;
        // MSG_DONTWAIT makes send take only what fits now; a blocking send could wait past ms for
        // the rest.
        ssize_t n = ::send(connection_, bytes.data() + done, bytes.size() - done,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return done == bytes.size();
}

std::string FakeServer::receive(std::size_t count) {
    std::string out;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    char chunk[4096];
    while (connection_ >= 0 && out.size() < count && std::chrono::steady_clock::now() < giveUp) {
        if (!readable(connection_, 50)) continue;
        // Asking for no more than is still missing leaves later bytes in the socket for the next
        // read: with count 15 and 12 in, at most 3 are taken.
        ssize_t n = recv(connection_, chunk, std::min(sizeof chunk, count - out.size()), 0);
        if (n <= 0) break;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
}

std::string FakeServer::receiveFor(int ms) {
    std::string out;
    char chunk[4096];
    // Each chunk starts the wait anew, so ms bounds the silence: with ms 50, chunks at 0, 40 and
    // 80 ms are all returned, at about 130 ms.
    while (connection_ >= 0 && readable(connection_, ms)) {
        ssize_t n = recv(connection_, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
}

void FakeServer::hangUp() {
    if (connection_ >= 0) close(connection_);
    // Marks the connection as gone, so a second hangUp() does not close a descriptor number that
    // may have been reused.
    connection_ = -1;
}

}  // namespace testsupport
