// SPDX-License-Identifier: MIT
#include "tests/support/pty_pair.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace testsupport {

// Plays the far end of a serial line on the master of an openpty pair, while the code under test
// opens the slave by name. The constructor throws when no pair can be made. The master is
// non-blocking: readFromPort relies on this to stop once the queue is drained, and sendToPort to
// keep its deadline. The slave descriptor held here lets the tests ask the kernel how much input
// the port has yet to read.
PtyPair::PtyPair() {
    char name[128] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    slaveName_ = name;
    // F_SETFL replaces the status flags as a whole, so the present ones are read first and kept.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // A child program that inherited the master would keep the line up after closeMaster.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // The slave keeps the kernel's cooked defaults (echo, line editing, CR/LF
    // mapping) until OpenPort makes it raw, so a port that is not raw shows.
}

PtyPair::~PtyPair() {
    closeMaster();
    if (slave_ >= 0) close(slave_);
}

void PtyPair::closeMaster() {
    if (master_ >= 0) close(master_);
    // The destructor calls this again; -1 keeps it from closing a number that may by then belong
    // to another file.
    master_ = -1;
}

void PtyPair::sendToPort(const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw std::runtime_error("write to pty master failed");
        } else if (std::chrono::steady_clock::now() > giveUp) {
            throw std::runtime_error("pty master does not take data");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

std::vector<uint8_t> PtyPair::readFromPort() {
    std::vector<uint8_t> out;
    uint8_t chunk[8192];
    for (;;) {
        ssize_t n = read(master_, chunk, sizeof chunk);
        // An empty queue, end of file and a read error all end the loop, and the bytes gathered so
        // far are returned.
        if (n <= 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

std::vector<uint8_t> PtyPair::readFromPortFor(std::size_t count, int limitMs) {
    std::vector<uint8_t> out;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // The result can be longer than count, since each pass drains all that is waiting.
    while (out.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd readable{master_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the time left is worked out
        // anew.
        if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
        std::vector<uint8_t> chunk = readFromPort();
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

int PtyPair::slaveInputQueue() const {
    // If the ioctl fails, -1 is returned, which waitForSlaveInput treats as fewer than any count
    // from zero up.
    int waiting = -1;
    ioctl(slave_, FIONREAD, &waiting);
    return waiting;
}

bool PtyPair::waitForSlaveInput(int count) const {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (slaveInputQueue() < count) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int openDescriptorCount() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (dirent* entry = readdir(dir)) {
        // Skips "." and "..". With descriptors 0, 1 and 2 open the listing has four numbers, one
        // being dir itself, and the result is 3.
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count - 1;  // the directory's own descriptor
}

}  // namespace testsupport
