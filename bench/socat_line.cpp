// SPDX-License-Identifier: MIT
#include "bench/socat_line.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace bench {
namespace {

constexpr int kStartTenthsMs = 50000;  // 5 s in steps of 0.1 ms
constexpr int kStopPolls = 2000;       // 2 s in steps of 1 ms

void sleepMicros(long us) {
    // Splits the time so that the nanosecond field stays below one second: 1500000 us gives 1 s
    // and 500000000 ns.
    timespec t{us / 1000000, (us % 1000000) * 1000};
    nanosleep(&t, nullptr);
}

// stat follows a symbolic link, so a link whose terminal is gone counts as absent.
bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string socatProgram() {
    for (const char* candidate : {"/usr/bin/socat", "/bin/socat", "/usr/local/bin/socat"})
        if (access(candidate, X_OK) == 0) return candidate;
    return "";
}

SocatLine::SocatLine(const std::string& dir) {
    std::string socat = socatProgram();
    if (socat.empty()) return;
    paths_[0] = dir + "/lineA";
    paths_[1] = dir + "/lineB";
    // A link left from an earlier run could end the wait below before socat has made its own.
    unlink(paths_[0].c_str());
    unlink(paths_[1].c_str());
    std::string a = "pty,raw,echo=0,link=" + paths_[0];
    std::string b = "pty,raw,echo=0,link=" + paths_[1];
    pid_ = fork();
    if (pid_ == 0) {
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execl(socat.c_str(), "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit keeps the child from flushing stdio buffers copied
        // from the parent.
        _exit(127);
    }
    if (pid_ < 0) return;
    // Running out of time is not handled here: the open below then fails and ready_ stays false.
    for (int i = 0; i < kStartTenthsMs && !(exists(paths_[0]) && exists(paths_[1])); ++i)
        sleepMicros(100);
    for (int end = 0; end < 2; ++end)
        held_[end] = open(paths_[end].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ready_ = held_[0] >= 0 && held_[1] >= 0;
}

SocatLine::~SocatLine() {
    stop();
}

void SocatLine::stop() {
    // The guard matters: kill with -1 would signal every process it may. It also lets the
    // destructor follow an explicit stop().
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        rusage usage{};
        pid_t got = 0;
        for (int i = 0; i < kStopPolls && got == 0; ++i) {
            // Returns 0 while socat still runs; once it has ended, this reaps it and fills usage
            // for that child alone.
            got = wait4(pid_, &status, WNOHANG, &usage);
            if (got == 0) sleepMicros(1000);
        }
        if (got == 0) {
            kill(pid_, SIGKILL);
            got = wait4(pid_, &status, 0, &usage);
        }
        if (got == pid_) {
            cpuSeconds_ =
                static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        }
        pid_ = -1;
    }
    // Resetting to -1 keeps a second call from closing a descriptor number since reused elsewhere.
    for (int& fd : held_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    for (const std::string& path : paths_)
        if (!path.empty()) unlink(path.c_str());
}

}  // namespace bench
