// SPDX-License-Identifier: MIT
#include "bench/line_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <utility>
#include <vector>

namespace bench {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr int kPollMs = 20;  // how soon a stop is noticed
constexpr unsigned char kNak = 0x15;

bool makeRaw(int fd) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return false;
    cfmakeraw(&mode);
    return tcsetattr(fd, TCSANOW, &mode) == 0;
}

bool makeNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One way through the relay: what was read from one master and is not yet
// written to the other, each chunk with the time it is due at the far end.
// Nothing more is read while a chunk's worth waits, so a slow reader holds
// the writer back as a full line would.
struct Direction {
    Direction(int fromIndex, int toIndex) : from(fromIndex), to(toIndex) {}
    int from;  // index into the poll set
    int to;
    std::deque<std::pair<double, std::vector<unsigned char>>> chunks;
    std::size_t sentOfFront = 0;
    std::size_t held = 0;
    uint64_t carried = 0;
    uint64_t naks = 0;  // NAK characters among them

    bool full() const { return held >= kChunk; }
    bool dueBy(double now) const { return !chunks.empty() && chunks.front().first <= now; }
};

void passOn(Direction& d, const int* fds, double now) {
    while (d.dueBy(now)) {
        std::vector<unsigned char>& front = d.chunks.front().second;
        ssize_t n = write(fds[d.to], front.data() + d.sentOfFront, front.size() - d.sentOfFront);
        if (n <= 0) return;  // the far end is full for now
        const unsigned char* sent = front.data() + d.sentOfFront;
        d.naks += static_cast<uint64_t>(std::count(sent, sent + n, kNak));
        d.sentOfFront += static_cast<std::size_t>(n);
        d.carried += static_cast<uint64_t>(n);
        if (d.sentOfFront < front.size()) return;
        d.held -= front.size();
        d.chunks.pop_front();
        d.sentOfFront = 0;
    }
}

void takeIn(Direction& d, const int* fds, double now, double latency) {
    if (d.full()) return;
    std::vector<unsigned char> buffer(kChunk - d.held);
    ssize_t n = read(fds[d.from], buffer.data(), buffer.size());
    if (n <= 0) return;
    buffer.resize(static_cast<std::size_t>(n));
    d.held += buffer.size();
    d.chunks.emplace_back(now + latency, std::move(buffer));
}

bool setFlag(int fd, int getCommand, int setCommand, int flag) {
    int flags = fcntl(fd, getCommand);
    return flags >= 0 && fcntl(fd, setCommand, flags | flag) == 0;
}

}  // namespace

bool LineRelay::openEnd(End& end, EndKind kind) {
    end.kind = kind;
    if (kind == EndKind::Socket) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
        end.relayFd = pair[0];
        end.programFd = pair[1];
        return makeNonBlocking(end.relayFd);
    }
    char name[128] = {};
    if (openpty(&end.relayFd, &end.programFd, name, nullptr, nullptr) != 0) return false;
    end.path = name;
    // Raw from the start, so that nothing a program sends before it sets its
    // own modes is echoed or translated. No program inherits these.
    return makeRaw(end.programFd) && makeNonBlocking(end.relayFd) &&
           setFlag(end.relayFd, F_GETFD, F_SETFD, FD_CLOEXEC) &&
           setFlag(end.programFd, F_GETFD, F_SETFD, FD_CLOEXEC);
}

LineRelay::LineRelay(EndKind kindA, EndKind kindB, int latencyMicros)
    : latencyMicros_(latencyMicros) {
    if (!openEnd(ends_[0], kindA) || !openEnd(ends_[1], kindB)) return;
    thread_ = std::thread(&LineRelay::relay, this);
    ready_ = true;
}

LineRelay::~LineRelay() {
    stop();
    for (End& end : ends_) {
        if (end.relayFd >= 0) close(end.relayFd);
        if (end.programFd >= 0) close(end.programFd);
    }
}

void LineRelay::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void LineRelay::relay() {
    const int fds[2] = {ends_[0].relayFd, ends_[1].relayFd};
    const double latency = latencyMicros_ / 1e6;
    Direction aToB{0, 1};
    Direction bToA{1, 0};
    while (!stopping_) {
        double now = monotonicSeconds();
        double timeout = kPollMs / 1000.0;
        pollfd watch[2] = {{fds[0], 0, 0}, {fds[1], 0, 0}};
        for (Direction* d : {&aToB, &bToA}) {
            if (!d->full()) watch[d->from].events |= POLLIN;
            if (d->dueBy(now)) {
                watch[d->to].events |= POLLOUT;
            } else if (!d->chunks.empty()) {
                timeout = std::min(timeout, d->chunks.front().first - now);
            }
        }
        timespec wait{0, static_cast<long>(std::max(timeout, 0.0) * 1e9)};
        if (ppoll(watch, 2, &wait, nullptr) < 0 && errno != EINTR) break;
        now = monotonicSeconds();
        for (Direction* d : {&aToB, &bToA}) {
            passOn(*d, fds, now);
            takeIn(*d, fds, now, latency);
            passOn(*d, fds, now);
        }
    }
    carried_[0] = aToB.carried;
    carried_[1] = bToA.carried;
    naks_[0] = aToB.naks;
    naks_[1] = bToA.naks;
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    cpuSeconds_ = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
}

}  // namespace bench
