// SPDX-License-Identifier: MIT
// The cost of waiting: `serialxfer receive` on a pseudo-terminal whose far end
// never sends, for a number of seconds (default 10), then ended with SIGTERM.
// Prints the CPU time (user + system, from wait4) it used while it waited,
// the median of the runs, and how many startup characters ('C') it sent
// meanwhile, which shows that it was awake to its own time limits.
//
// Usage: idle_receive_bench [--seconds S] [--runs N] [--cli PATH]...
//        (several --cli compare builds, e.g. an older one, in the same run)
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/virtual_transfer.h"

#ifndef SERIALXFER_CLI
#define SERIALXFER_CLI "serialxfer"
#endif

namespace {

struct IdleRun {
    bool ok = false;
    double cpuMs = 0;
    int startups = 0;
};

void sleepSeconds(double seconds) {
    timespec t{static_cast<time_t>(seconds),
               static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
    while (nanosleep(&t, &t) != 0) {
    }
}

IdleRun runIdle(const std::string& cli, double seconds, const std::string& dir) {
    IdleRun run;
    int master = -1, slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return run;
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execl(cli.c_str(), cli.c_str(), "receive", "--device", name, "--dir", dir.c_str(),
              "--overwrite", "-q", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid > 0) {
        sleepSeconds(seconds);
        kill(pid, SIGTERM);
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) {
            run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
            run.ok = WIFEXITED(status) && WEXITSTATUS(status) != 127;
        }
        char got[4096];
        ssize_t n = read(master, got, sizeof got);
        for (ssize_t i = 0; i < n; ++i) run.startups += got[i] == 'C' ? 1 : 0;
    }
    close(master);
    close(slave);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    int runs = 3;
    std::vector<std::string> clis;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--cli") == 0) clis.push_back(argv[i + 1]);
    }
    if (clis.empty()) clis.push_back(SERIALXFER_CLI);
    bench::ScratchDir scratch;
    std::printf(
        "Idle receive: serialxfer receive waiting %.0f s for a sender that never comes,"
        " %d run(s) each; CPU is user + system time of the program\n",
        seconds, runs);
    std::printf("  %-60s %12s %16s %9s\n", "program", "CPU ms", "(runs)", "'C' sent");
    for (const std::string& cli : clis) {
        std::vector<double> cpu;
        std::string each;
        int startups = 0;
        for (int r = 0; r < runs; ++r) {
            IdleRun run = runIdle(cli, seconds, scratch.path());
            if (!run.ok) {
                each += " failed";
                continue;
            }
            cpu.push_back(run.cpuMs);
            each += " " + std::to_string(static_cast<int>(run.cpuMs + 0.5));
            startups = run.startups;
        }
        std::sort(cpu.begin(), cpu.end());
        double median = cpu.empty() ? 0 : cpu[cpu.size() / 2];
        std::printf("  %-60s %12.1f %16s %9d\n", cli.c_str(), median, each.c_str(), startups);
    }
    return 0;
}
