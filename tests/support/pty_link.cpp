// SPDX-License-Identifier: MIT
#include "tests/support/pty_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace clitest {
namespace {

// Gives a test a tty line to a peer by running socat as a child and holding both ends open. Once
// the constructor has waited for the links and opened them, a test either plays the peer itself
// with writePeer and readPeer or passes the peer end to a program through startPeer. Time limits
// are monotonic seconds from now(), and the descriptors are non-blocking so that no read or write
// can sleep past them.
double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

PtyLink::PtyLink(const std::string& dir) : toolEnd_(dir + "/tool"), peerEnd_(dir + "/peer") {
    socat_ = std::make_unique<Child>(std::vector<std::string>{
        "socat", "pty,raw,echo=0,link=" + toolEnd_, "pty,raw,echo=0,link=" + peerEnd_});
    double giveUpAt = now() + 5.0;
    // If the links do not appear within five seconds the opens below fail and ok() is false.
    while (now() < giveUpAt && (!fileExists(toolEnd_) || !fileExists(peerEnd_))) {
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    toolFd_ = open(toolEnd_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    peerFd_ = open(peerEnd_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (peerFd_ >= 0) {
        termios mode{};
        tcgetattr(peerFd_, &mode);
        cfmakeraw(&mode);
        tcsetattr(peerFd_, TCSANOW, &mode);
    }
}

PtyLink::~PtyLink() {
    if (toolFd_ >= 0) close(toolFd_);
    if (peerFd_ >= 0) close(peerFd_);
    if (socat_) {
        socat_->signal(SIGTERM);
        // SIGKILL is sent only when the first wait returns false.
        if (!socat_->wait(2)) socat_->signal(SIGKILL);
        socat_->wait(2);
    }
}

void PtyLink::writePeer(const std::string& bytes) {
    size_t done = 0;
    double giveUpAt = now() + 5.0;
    while (done < bytes.size() && now() < giveUpAt) {
        // A write may take only part of the bytes, or none while the queue is full; done marks
        // where the next try resumes. At the deadline the function returns without reporting what
        // is left.
        ssize_t n = write(peerFd_, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else {
            timespec pause{0, 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
}

std::string PtyLink::readPeer(double seconds, const std::string& until) {
    std::string got;
    double giveUpAt = now() + seconds;
    while (now() < giveUpAt) {
        pollfd watch{peerFd_, POLLIN, 0};
        // Waiting at most 10 ms at a time keeps the overall deadline in view.
        if (poll(&watch, 1, 10) > 0) {
            char buffer[4096];
            ssize_t n = read(peerFd_, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<size_t>(n));
        }
        // The search covers all of got, so a marker split over two reads is found. Bytes that came
        // after it in the same read are returned too.
        if (!until.empty() && got.find(until) != std::string::npos) break;
    }
    return got;
}

std::string peerCommand(const std::string& program) {
    const char* path = std::getenv("PATH");
    // chat lives in /usr/sbin, which a user's PATH may lack.
    std::stringstream dirs(std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/sbin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return dir + "/" + program;
    }
    return "";
}

bool peerAvailable(const std::string& program) {
    return !peerCommand(program).empty();
}

bool runningUnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

std::unique_ptr<Child> startPeer(const PtyLink& link, std::vector<std::string> argv,
                                 const std::string& workDir) {
    // A program that is not found leaves argv[0] empty, so check peerAvailable first; argv must
    // hold at least the name.
    argv[0] = peerCommand(argv[0]);
    ChildOptions options;
    options.stdinPath = link.peerEnd();
    options.stdoutPath = link.peerEnd();
    options.workDir = workDir;
    return std::make_unique<Child>(argv, options);
}

}  // namespace clitest
