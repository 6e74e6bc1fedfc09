/* SPDX-License-Identifier: MIT */
// A line made as a new user makes one: `socat pty,raw,echo=0,link=A
// pty,raw,echo=0,link=B`, two pseudo-terminals joined by a socat process.
// Both programs open their end by its path. The benchmark keeps a descriptor
// on both ends until stop(), so that socat does not end (and hang up the
// other end) when the first program closes its end.
#pragma once

#include <sys/types.h>

#include <string>

namespace bench {

class SocatLine {
  public:
    // Starts socat with both links in dir; waits up to five seconds for them.
    explicit SocatLine(const std::string& dir);
    ~SocatLine();
    SocatLine(const SocatLine&) = delete;
    SocatLine& operator=(const SocatLine&) = delete;

    bool ready() const { return ready_; }
    const std::string& devicePath(int end) const { return paths_[end]; }
    // Ends socat (by its process id, SIGTERM, then SIGKILL after two
    // seconds) and closes the ends.
    void stop();
    // socat's CPU, user + system seconds, once stopped.
    double cpuSeconds() const { return cpuSeconds_; }

  private:
    pid_t pid_ = -1;
    std::string paths_[2];
    int held_[2] = {-1, -1};
    bool ready_ = false;
    double cpuSeconds_ = 0;
};

// The socat program's path, or empty when it is not installed.
std::string socatProgram();

}  // namespace bench
