// SPDX-License-Identifier: MIT
#include "bench/busy_loops.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

BusyLoops::BusyLoops(int perCore) {
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores < 1) cores = 1;
    for (long i = 0; i < cores * perCore; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            // Being volatile makes each addition real work the compiler must keep; the child never
            // leaves this loop by itself.
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        }
        // A failed fork adds nothing, so count() can be below cores * perCore.
        if (pid > 0) pids_.push_back(pid);
    }
}

BusyLoops::~BusyLoops() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    // Waiting starts only after all are signalled, so the children end together.
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
}

}  // namespace bench
