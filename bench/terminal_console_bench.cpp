// SPDX-License-Identifier: MIT
// The terminal as a console, against picocom in the same run: the far side's
// output of N MiB (default 16) over a pty pair reaches the program's screen (a
// second pty the benchmark reads), and the program's CPU time per MiB is
// printed with the ratio to picocom's; then the time from a key typed on the
// screen's pty to its byte on the line (median and worst of 200 keys).
//
// Usage: terminal_console_bench [--mib N] [--cli PATH]
// Prints figures only; a program that is missing or stalls is reported.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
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

#ifndef SERIALXFER_CLI
#define SERIALXFER_CLI "serialxfer"
#endif

namespace {

constexpr int kKeys = 200;
constexpr double kStallSeconds = 30;

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// user + system CPU seconds of a running process, from /proc.
double cpuSeconds(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return 0;
    char text[1024] = "";
    std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    const char* p = std::strrchr(text, ')');
    if (p == nullptr) return 0;
    unsigned long utime = 0, stime = 0;
    // Fields after the name: state ppid pgrp session tty tpgid flags minflt
    // cminflt majflt cmajflt utime stime.
    std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct PtyPair {
    int master = -1;
    std::string slave;
    bool open() {
        int slaveFd = -1;
        char name[128];
        if (openpty(&master, &slaveFd, name, nullptr, nullptr) != 0) return false;
        termios t{};
        tcgetattr(slaveFd, &t);
        cfmakeraw(&t);
        tcsetattr(slaveFd, TCSANOW, &t);
        close(slaveFd);
        slave = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        return true;
    }
    ~PtyPair() {
        if (master >= 0) close(master);
    }
};

// Reads and drops what waits on fd; returns how many bytes.
long drain(int fd) {
    char buffer[65536];
    long total = 0;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return total;
        total += n;
    }
}

struct Figures {
    bool ok = false;
    double seconds = 0;
    double cpu = 0;
    double medianKeyMs = 0;
    double worstKeyMs = 0;
};

Figures measure(const std::vector<std::string>& argv, long bytes) {
    Figures f;
    PtyPair line, screen;
    if (!line.open() || !screen.open()) return f;
    std::vector<std::string> args = argv;
    args.push_back(line.slave);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int tty = ::open(screen.slave.c_str(), O_RDWR);
        dup2(tty, 0);
        dup2(tty, 1);
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 2);
        std::vector<char*> c;
        for (std::string& a : args) c.push_back(&a[0]);
        c.push_back(nullptr);
        execvp(c[0], c.data());
        _exit(127);
    }
    // Ready once its banner stops coming.
    double start = now();
    long seen = 0;
    while (now() - start < 1.0) {
        seen += drain(screen.master);
        usleep(20000);
    }
    (void)seen;
    drain(line.master);

    std::string chunk;
    for (int i = 0; chunk.size() < 8192; ++i)
        chunk += "console line " + std::to_string(i) + " of the far side's output\r\n";
    double cpuBefore = cpuSeconds(pid);
    start = now();
    long written = 0, shown = 0;
    std::size_t offset = 0;
    while (shown < bytes && now() - start < kStallSeconds) {
        pollfd fds[2] = {{screen.master, POLLIN, 0},
                         {line.master, static_cast<short>(written < bytes ? POLLOUT : 0), 0}};
        poll(fds, 2, 100);
        if (written < bytes && (fds[1].revents & POLLOUT)) {
            std::size_t want = std::min<std::size_t>(chunk.size() - offset,
                                                     static_cast<std::size_t>(bytes - written));
            ssize_t n = write(line.master, chunk.data() + offset, want);
            if (n > 0) {
                written += n;
                offset = (offset + static_cast<std::size_t>(n)) % chunk.size();
            }
        }
        shown += drain(screen.master);
    }
    f.seconds = now() - start;
    f.cpu = cpuSeconds(pid) - cpuBefore;
    f.ok = shown >= bytes;

    // Key to line: one key at a time, timed until its byte is on the line.
    std::vector<double> ms;
    for (int k = 0; k < kKeys && f.ok; ++k) {
        drain(line.master);
        char key = static_cast<char>('a' + k % 26);
        double sent = now();
        if (write(screen.master, &key, 1) != 1) break;
        bool got = false;
        while (!got && now() - sent < 2) {
            pollfd fd{line.master, POLLIN, 0};
            poll(&fd, 1, 100);
            char c;
            while (read(line.master, &c, 1) == 1) got = got || c == key;
        }
        if (got) ms.push_back((now() - sent) * 1000);
    }
    if (!ms.empty()) {
        std::sort(ms.begin(), ms.end());
        f.medianKeyMs = ms[ms.size() / 2];
        f.worstKeyMs = ms.back();
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(20000);
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return f;
}

void print(const char* name, const Figures& f, double mib, const Figures* reference) {
    if (!f.ok) {
        std::printf("%-12s  did not show all the output (missing or stalled)\n", name);
        return;
    }
    std::printf("%-12s  %6.2f s  %7.1f MiB/s  CPU %6.1f ms/MiB", name, f.seconds, mib / f.seconds,
                f.cpu * 1000 / mib);
    if (reference != nullptr && reference->ok && reference->cpu > 0)
        std::printf(" (%.2f x picocom)", f.cpu / reference->cpu);
    std::printf("  key to line: median %.3f ms, worst %.3f ms\n", f.medianKeyMs, f.worstKeyMs);
}

}  // namespace

int main(int argc, char** argv) {
    double mib = 16;
    std::string cli = SERIALXFER_CLI;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mib") == 0) mib = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--cli") == 0) cli = argv[i + 1];
    }
    signal(SIGPIPE, SIG_IGN);
    long bytes = static_cast<long>(mib * 1024 * 1024);
    std::printf("far side's console output of %.1f MiB over a pty pair to a pty screen\n", mib);
    Figures picocom = measure({"picocom", "-q", "-b", "115200"}, bytes);
    Figures ours = measure({cli, "terminal", "--device"}, bytes);
    Figures oursPlain = measure({cli, "terminal", "--no-autozmodem", "--device"}, bytes);
    print("picocom", picocom, mib, nullptr);
    print("serialxfer", ours, mib, &picocom);
    print("(no autozm)", oursPlain, mib, &picocom);
    return 0;
}
