// SPDX-License-Identifier: MIT
// serialxfer sending to many lines at once against one lrzsz process per
// line: 1, 16, 64 (and 256 where the system gives that many ptys) socat pty
// pairs, each with an rz on its far end. Our one process sends the same
// file over every line with ZMODEM; then one sz per line sends it the same
// way. Prints the CPU time per MiB moved of the sending side (our process,
// or all the sz processes together) and the wall time of each run, and the
// ratios. Never fails on timing.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// main writes one pseudo-random file into a scratch directory and, for each line count, calls run
// twice: once with the single sender, once with one sz per line. run gets fresh socat pairs from
// makeLines, starts the receivers, times the sending side, then collects the receivers and ends
// the socats. Programs in a run are started by spawn and collected by reap, which takes CPU time
// from wait4. main must set scratch before the first run, because makeLines builds its paths from
// it.
constexpr size_t kFileBytes = 1 << 20;
constexpr double kMiB = 1024.0 * 1024.0;

std::string scratch;

// Starts argv with stdin/stdout on io (when not empty) in dir; returns the pid.
pid_t spawn(const std::vector<std::string>& argv, const std::string& io = "",
            const std::string& dir = "") {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    // Opened after the chdir, so a relative io would resolve inside dir; the callers here pass
    // absolute paths.
    int fd = io.empty() ? null : open(io.c_str(), O_RDWR | O_NOCTTY);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the flush of stdio buffers copied by fork, which
    // could print the parent's pending output twice; the status 127 makes reap return false.
    _exit(127);
}

double cpuSeconds(const rusage& usage) {
    // 1 s 600000 us of user time plus 0 s 700000 us of system time gives 1 + 1.3 = 2.3 s.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits for pid (at most seconds, then kills it); adds its CPU time.
bool reap(pid_t pid, double seconds, double* cpu) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        rusage usage{};
        // WNOHANG returns 0 while the child still runs, so the loop can also watch the deadline.
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            if (cpu != nullptr) *cpu += cpuSeconds(usage);
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        // A child killed here counts as failed and adds nothing to cpu; the second, blocking wait4
        // keeps it from staying a zombie.
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Parallel vectors: index i in each belongs to line i.
struct Lines {
    std::vector<pid_t> socats;
    std::vector<std::string> ours, peers, dirs;
    bool ok = true;
};

Lines makeLines(int count, const std::string& tag) {
    Lines lines;
    for (int i = 0; i < count; ++i) {
        // Tag "o16_" and i = 3 give the directory o16_3, so no two runs share links or received
        // files.
        std::string base = scratch + "/" + tag + std::to_string(i);
        mkdir(base.c_str(), 0700);
        lines.ours.push_back(base + "/ours");
        lines.peers.push_back(base + "/peer");
        lines.dirs.push_back(base + "/in");
        mkdir(lines.dirs.back().c_str(), 0700);
        lines.socats.push_back(spawn({"socat", "pty,raw,echo=0,link=" + lines.ours.back(),
                                      "pty,raw,echo=0,link=" + lines.peers.back()}));
    }
    // Waiting starts only after every socat is launched, so their startups overlap. Each line gets
    // up to 499 sleeps of 10 ms, about 5 s, before ok turns false.
    for (int i = 0; i < count; ++i) {
        struct stat st {};
        int tries = 0;
        while ((stat(lines.ours[i].c_str(), &st) != 0 || stat(lines.peers[i].c_str(), &st) != 0) &&
               ++tries < 500)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (tries >= 500) lines.ok = false;
    }
    return lines;
}

void endLines(Lines& lines) {
    // All are signalled before any is waited for, so they shut down in parallel.
    for (pid_t pid : lines.socats) kill(pid, SIGTERM);
    for (pid_t pid : lines.socats) reap(pid, 5, nullptr);
}

struct Figures {
    double cpu = 0;
    double wall = 0;
    // Counts processes, not lines: our single sender adds at most 1 however many lines it serves,
    // while sz adds one per failed line. If the pty pairs never appeared, it is the whole line
    // count.
    int failed = 0;
};

// ours: one serialxfer for every line; else one sz per line.
Figures run(int count, bool ours, const std::string& tool, const std::string& file) {
    Figures figures;
    Lines lines = makeLines(count, (ours ? "o" : "l") + std::to_string(count) + "_");
    if (!lines.ok) {
        figures.failed = count;
        endLines(lines);
        return figures;
    }
    std::vector<pid_t> receivers;
    for (int i = 0; i < count; ++i)
        receivers.push_back(spawn({"rz", "-q", "-y"}, lines.peers[i], lines.dirs[i]));
    // Spawning the receivers is left out of the wall time; spawning the senders is included.
    auto start = std::chrono::steady_clock::now();
    if (ours) {
        std::vector<std::string> argv = {tool, "send", "-p", "zmodem", "-q"};
        // One --device pair per line, all before the file name, which must come last.
        for (const std::string& line : lines.ours) argv.insert(argv.end(), {"--device", line});
        argv.push_back(file);
        if (!reap(spawn(argv), 600, &figures.cpu)) ++figures.failed;
    } else {
        std::vector<pid_t> senders;
        for (int i = 0; i < count; ++i) senders.push_back(spawn({"sz", "-q", file}, lines.ours[i]));
        // A sender that ends out of turn waits as a zombie with its usage intact, so collecting in
        // order loses no CPU time.
        for (pid_t pid : senders)
            if (!reap(pid, 600, &figures.cpu)) ++figures.failed;
    }
    figures.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Must come before endLines: ending the socats would cut the line under an rz that is still
    // finishing.
    for (pid_t pid : receivers) reap(pid, 30, nullptr);
    endLines(lines);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tool = argc > 1 ? argv[1] : SERIALXFER_CLI;
    char pattern[] = "/tmp/many-lines-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 0;
    scratch = pattern;
    std::string file = scratch + "/data.bin";
    {
        std::vector<char> data(kFileBytes);
        unsigned seed = 7;
        // The fixed seed and unsigned wraparound give the same bytes on every execution.
        for (char& byte : data) byte = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
        FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr) return 0;
        std::fwrite(data.data(), 1, data.size(), out);
        std::fclose(out);
    }
    if (std::system("command -v rz >/dev/null && command -v sz >/dev/null && "
                    "command -v socat >/dev/null") != 0) {
        std::printf("many_lines_bench: needs socat and lrzsz (rz, sz); skipped\n");
        return 0;
    }
    std::printf("ZMODEM, %.0f MiB per line over socat pty pairs, an rz on every far end\n",
                kFileBytes / kMiB);
    std::printf("%6s  %14s  %14s  %7s  %10s  %10s  %7s\n", "lines", "ours CPU ms/MiB",
                "sz CPU ms/MiB", "ratio", "ours wall s", "sz wall s", "failed");
    std::vector<int> counts = {1, 16, 64};
    // Only looked at as the second argument, so the tool path has to be given first.
    if (argc > 2 && std::string(argv[2]) == "--256") counts.push_back(256);
    double oneLineWall = 0;
    for (int count : counts) {
        Figures ours = run(count, true, tool, file);
        Figures theirs = run(count, false, tool, file);
        double mib = count * kFileBytes / kMiB;
        // 0.8 s of CPU over 16 lines of 1 MiB is 800 / 16 = 50 ms per MiB.
        double oursPerMiB = ours.cpu * 1000 / mib, theirsPerMiB = theirs.cpu * 1000 / mib;
        // Relies on 1 being first in counts, so the base exists before any larger count is
        // compared with it.
        if (count == 1) oneLineWall = ours.wall;
        std::printf("%6d  %14.1f  %14.1f  %7.2f  %10.2f  %10.2f  %3d/%-3d\n", count, oursPerMiB,
                    theirsPerMiB, theirsPerMiB > 0 ? oursPerMiB / theirsPerMiB : 0, ours.wall,
                    theirs.wall, ours.failed, theirs.failed);
        // 1.00 would mean that many lines take no longer than one.
        if (count > 1 && oneLineWall > 0)
            std::printf("        wall time at %d lines / at 1 line (ours): %.2f\n", count,
                        ours.wall / oneLineWall);
        std::fflush(stdout);
    }
    std::string clean = "rm -rf '" + scratch + "'";
    if (std::system(clean.c_str()) != 0) return 0;
    return 0;
}
