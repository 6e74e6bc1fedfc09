/* SPDX-License-Identifier: MIT */
// Busy programs beside a benchmark: child processes that only spin, so that
// the programs measured share the processors with them as on a loaded
// machine. Each is ended by its own process id.
#pragma once

#include <sys/types.h>

#include <vector>

namespace bench {

class BusyLoops {
  public:
    // Starts perCore spinning processes for each online processor.
    explicit BusyLoops(int perCore);
    // Kills and reaps them.
    ~BusyLoops();
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

    int count() const { return static_cast<int>(pids_.size()); }

  private:
    std::vector<pid_t> pids_;
};

}  // namespace bench
