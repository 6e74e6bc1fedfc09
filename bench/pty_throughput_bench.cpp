// SPDX-License-Identifier: MIT
// Throughput over a pseudo-terminal pair, against lrzsz: a YMODEM transfer
// (1K blocks) of one file between two programs on the two ends of a pty pair
// joined by a relay thread (no rate limit), in four pairings: lrzsz sb to
// lrzsz rb (the reference), our sender (serialxfer send) to rb, sb to our
// receiver (serialxfer receive), and our sender to our receiver. For each it
// prints the wall time and the CPU time of both programs (from wait4), as
// ratios against lrzsz to lrzsz in the same run; and each pairing of ours once
// more with the Sleep(0) after every driver step made a no-op, and our sender
// with a shorter time unit (its hold after packet 0 and after the end-of-batch
// packet is a quarter unit), to show what these kept timings cost.
// With --line socat the two ends are a socat pty pair instead (every program
// on a pseudo-terminal, as a new user sets it up), and each end's CPU per MiB
// is compared with the lrzsz program in the same role. With --busy N, N
// spinning processes per processor run beside every transfer (started before
// the first, ended after the last), as on a loaded machine.
//
// Usage: pty_throughput_bench [--size-kib N] [--runs N] [--timeout S] [--cli PATH]
//                             [--latencies-us 0,1000] [--line relay|socat] [--busy N]
// Exits 1 only when one of our programs crashes, or when both ends report
// success and the file still arrived wrong; a slow or stalled run is only
// reported.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/busy_loops.h"
#include "bench/line_relay.h"
#include "bench/socat_line.h"
#include "bench/virtual_transfer.h"

#ifndef SERIALXFER_CLI
#define SERIALXFER_CLI "serialxfer"
#endif
#ifndef BENCH_NO_YIELD_LIBRARY
#define BENCH_NO_YIELD_LIBRARY ""
#endif

namespace {

constexpr const char* kFileName = "payload.bin";
constexpr double kReceiverDelay = 0.15;  // the sender is up and waiting before the receiver asks

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void pause(double seconds) {
    timespec t{static_cast<time_t>(seconds),
               static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
    nanosleep(&t, nullptr);
}

std::string findProgram(const std::string& name) {
    // The programs run in a directory of their own: a relative path is made
    // absolute first, or it would not be found there.
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), X_OK) != 0) return "";
        return std::filesystem::absolute(name).string();
    }
    const char* path = std::getenv("PATH");
    std::string dirs = std::string(path != nullptr ? path : "/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// One program on one end of the pty pair. lrzsz speaks on its standard input
// and output; our tool opens the device itself.
struct Program {
    std::vector<std::string> argv;
    bool lineOnStdio = false;
    bool ours = false;
    std::string preload;  // LD_PRELOAD for the program, or empty
};

struct Running {
    pid_t pid = -1;
    bool ended = false;
    bool killedByUs = false;
    int status = 0;
    double endedAt = 0;
    double cpu = 0;  // user + system seconds
};

// The program's line: a device path it opens, or a socket for its
// standard input and output.
struct LineEnd {
    std::string device;
    int socket = -1;
};

pid_t spawn(const Program& program, const std::string& workDir, const LineEnd& lineEnd,
            const std::string& logPath) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    setsid();
    if (chdir(workDir.c_str()) != 0) _exit(126);
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (program.lineOnStdio) {
        int line =
            lineEnd.socket >= 0 ? lineEnd.socket : open(lineEnd.device.c_str(), O_RDWR | O_NOCTTY);
        if (line < 0) _exit(126);
        dup2(line, 0);
        dup2(line, 1);
        if (line > 2) close(line);
    } else {
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(log, 1);
    }
    dup2(log, 2);
    if (!program.preload.empty()) setenv("LD_PRELOAD", program.preload.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : program.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

void reap(Running& r, bool block) {
    if (r.ended || r.pid <= 0) return;
    int status = 0;
    rusage usage{};
    pid_t got = wait4(r.pid, &status, block ? 0 : WNOHANG, &usage);
    if (got != r.pid) return;
    r.ended = true;
    r.status = status;
    r.endedAt = now();
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    r.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Pairing {
    const char* name;
    bool oursSends;
    bool oursReceives;
    bool noYield;        // our programs with Sleep(0) made a no-op
    int32_t timeUnitMs;  // our programs' --time-unit, 0 for the default (1000)
};

// A shorter time unit shortens our sender's hold after packet 0 and after the
// end-of-batch packet (a quarter of a unit each).
constexpr int32_t kShortTimeUnitMs = 600;

constexpr Pairing kPairings[] = {
    {"lrzsz sb -> lrzsz rb", false, false, false, 0},
    {"serialxfer -> lrzsz rb", true, false, false, 0},
    {"  the same, no Sleep(0)", true, false, true, 0},
    {"  the same, --time-unit 600", true, false, false, kShortTimeUnitMs},
    {"  both of these", true, false, true, kShortTimeUnitMs},
    {"lrzsz sb -> serialxfer", false, true, false, 0},
    {"  the same, no Sleep(0)", false, true, true, 0},
    {"serialxfer -> serialxfer", true, true, false, 0},
    {"  the same, no Sleep(0)", true, true, true, 0},
    {"  the same, --time-unit 600", true, true, false, kShortTimeUnitMs},
};

struct Sample {
    bool completed = false;  // both ended with status 0 and the file is right
    double wall = 0;
    double senderCpu = 0;
    double receiverCpu = 0;
    double relayCpu = 0;
    uint64_t naks = 0;  // packets the receiver refused
    std::string note;
};

struct Setup {
    std::string cli;
    std::string sb;
    std::string rb;
    std::string sourceDir;
    std::string expected;
    std::string logDir;
    double timeout = 60;  // a 4 MiB transfer takes seconds; lrzsz on ptys sometimes never ends
    bool lrzszOnSockets = true;
    bool socatLine = false;  // a socat pty pair instead of the relay thread
    std::string noYieldLibrary;
};

int defects = 0;

Sample runPairing(const Pairing& pairing, const Setup& setup, const std::string& targetDir,
                  int latencyMicros) {
    Sample sample;
    auto kindOf = [&](bool ours) {
        return ours || !setup.lrzszOnSockets || setup.socatLine ? bench::EndKind::Pty
                                                                : bench::EndKind::Socket;
    };
    std::unique_ptr<bench::LineRelay> relay;
    std::unique_ptr<bench::SocatLine> socat;
    LineEnd senderEnd, receiverEnd;
    if (setup.socatLine) {
        socat = std::make_unique<bench::SocatLine>(setup.logDir);
        if (!socat->ready()) {
            sample.note = "socat did not make its pty pair";
            return sample;
        }
        senderEnd = {socat->devicePath(0), -1};
        receiverEnd = {socat->devicePath(1), -1};
    } else {
        relay = std::make_unique<bench::LineRelay>(kindOf(pairing.oursSends),
                                                   kindOf(pairing.oursReceives), latencyMicros);
        if (!relay->ready()) {
            sample.note = "no pseudo-terminals";
            return sample;
        }
        senderEnd = {relay->devicePath(0), relay->programSocket(0)};
        receiverEnd = {relay->devicePath(1), relay->programSocket(1)};
    }
    Program sender;
    if (pairing.oursSends) {
        sender = {
            {setup.cli, "send", "--device", senderEnd.device, "-q", kFileName}, false, true, ""};
    } else {
        sender = {{setup.sb, "-q", "-k", kFileName}, true, false, ""};
    }
    Program receiver;
    if (pairing.oursReceives) {
        receiver = {{setup.cli, "receive", "--device", receiverEnd.device, "--dir", targetDir,
                     "--overwrite", "-q"},
                    false,
                    true,
                    ""};
    } else {
        receiver = {{setup.rb, "-q"}, true, false, ""};
    }

    if (pairing.noYield) {
        sender.preload = setup.noYieldLibrary;
        receiver.preload = setup.noYieldLibrary;
    }
    if (pairing.timeUnitMs > 0) {
        for (Program* program : {&sender, &receiver}) {
            if (!program->ours) continue;
            // After the command word, before the file name.
            program->argv.insert(program->argv.begin() + 2,
                                 {"--time-unit", std::to_string(pairing.timeUnitMs)});
        }
    }
    Running tx, rx;
    tx.pid = spawn(sender, setup.sourceDir, senderEnd, setup.logDir + "/sender.log");
    pause(kReceiverDelay);
    double started = now();
    rx.pid = spawn(receiver, targetDir, receiverEnd, setup.logDir + "/receiver.log");
    double giveUpAt = started + setup.timeout;
    while ((!tx.ended || !rx.ended) && now() < giveUpAt) {
        reap(tx, false);
        reap(rx, false);
        if (!tx.ended || !rx.ended) pause(0.002);
    }
    for (Running* r : {&tx, &rx}) {
        if (r->ended) continue;
        kill(r->pid, SIGKILL);
        r->killedByUs = true;
        reap(*r, true);
    }
    if (socat) {
        socat->stop();
        sample.relayCpu = socat->cpuSeconds();
    } else {
        relay->stop();
        sample.relayCpu = relay->cpuSeconds();
        sample.naks = relay->naksFrom(1);
    }
    sample.wall = std::max(tx.endedAt, rx.endedAt) - started;
    sample.senderCpu = tx.cpu;
    sample.receiverCpu = rx.cpu;

    bool crashed = false;
    for (const auto& [r, ours, role] : {std::make_tuple(&tx, pairing.oursSends, "sender"),
                                        std::make_tuple(&rx, pairing.oursReceives, "receiver")}) {
        if (WIFSIGNALED(r->status) && !r->killedByUs) {
            sample.note += std::string(role) + " killed by signal " +
                           std::to_string(WTERMSIG(r->status)) + "; ";
            if (ours) crashed = true;
        } else if (r->killedByUs) {
            sample.note += std::string(role) + " did not finish in time; ";
        } else if (WEXITSTATUS(r->status) != 0) {
            sample.note +=
                std::string(role) + " exit status " + std::to_string(WEXITSTATUS(r->status)) + "; ";
        }
    }
    bool succeeded = sample.note.empty();
    bool fileRight = bench::readWholeFile(targetDir + "/" + kFileName) == setup.expected;
    if (succeeded && !fileRight) sample.note = "both ends succeeded but the file differs";
    if (crashed || (succeeded && !fileRight)) ++defects;
    sample.completed = succeeded && fileRight;
    return sample;
}

std::vector<int> parseList(const char* text) {
    std::vector<int> out;
    for (const char* p = text; *p != '\0';) {
        char* end = nullptr;
        long value = std::strtol(p, &end, 10);
        if (end == p) break;
        out.push_back(static_cast<int>(std::max(0L, value)));
        p = *end == ',' ? end + 1 : end;
    }
    return out;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Every pairing, runs times, interleaved so that a change in the machine's
// load touches every pairing alike; then the table of medians.
void measureAt(int latencyMicros, int runs, const Setup& setup, const std::string& scratchPath,
               std::size_t bytes) {
    if (latencyMicros == 0) {
        std::printf("\nNo line delay: each character is passed on as soon as the relay reads it\n");
    } else {
        std::printf("\nA line delay of %d us each way, as a real serial line or adapter adds\n",
                    latencyMicros);
    }
    std::vector<std::vector<Sample>> samples(std::size(kPairings));
    for (int run = 0; run < runs; ++run) {
        for (std::size_t p = 0; p < std::size(kPairings); ++p) {
            const Pairing& pairing = kPairings[p];
            bool needsCli = pairing.oursSends || pairing.oursReceives;
            bool needsLrzsz = !pairing.oursSends || !pairing.oursReceives;
            if ((pairing.noYield && setup.noYieldLibrary.empty()) ||
                (needsCli && setup.cli.empty()) ||
                (needsLrzsz && (setup.sb.empty() || setup.rb.empty()))) {
                continue;
            }
            std::string target =
                scratchPath + "/target" + std::to_string(run) + "_" + std::to_string(p);
            std::filesystem::create_directories(target);
            Sample s = runPairing(pairing, setup, target, latencyMicros);
            if (!s.completed) {
                std::printf("  run %d, %s: not completed: %s\n", run + 1, pairing.name,
                            s.note.c_str());
            }
            samples[p].push_back(s);
            std::filesystem::remove_all(target);
        }
    }

    double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
    std::printf("  %-26s %8s %15s %7s %8s %8s %10s %8s %7s %5s %5s %9s %9s %6s %6s\n", "pairing",
                "wall s", "(fastest..slow)", "MiB/s", "CPU tx s", "CPU rx s", "CPU ms/MiB",
                "wall/ref", "CPU/ref", "runs", "NAKs", "tx ms/MiB", "rx ms/MiB", "tx/sb", "rx/rb");
    double refWall = 0, refCpu = 0, refTx = 0, refRx = 0, refRelay = 0;
    for (std::size_t p = 0; p < std::size(kPairings); ++p) {
        std::vector<double> wall, tx, rx, cpu, relayCpu;
        uint64_t naks = 0;
        for (const Sample& s : samples[p]) {
            if (!s.completed) continue;
            wall.push_back(s.wall);
            tx.push_back(s.senderCpu);
            rx.push_back(s.receiverCpu);
            cpu.push_back(s.senderCpu + s.receiverCpu);
            relayCpu.push_back(s.relayCpu);
            naks += s.naks;
        }
        if (wall.empty()) {
            std::printf("  %-26s %8s\n", kPairings[p].name,
                        samples[p].empty() ? "skipped" : "no completed run");
            continue;
        }
        double w = median(wall), c = median(cpu), t = median(tx), r = median(rx);
        if (p == 0) {
            refWall = w;
            refCpu = c;
            refTx = t;
            refRx = r;
        }
        char wallRatio[16] = "-", cpuRatio[16] = "-";
        if (refWall > 0) {
            std::snprintf(wallRatio, sizeof wallRatio, "%.2f", w / refWall);
            std::snprintf(cpuRatio, sizeof cpuRatio, "%.2f", c / refCpu);
        }
        char range[32];
        std::snprintf(range, sizeof range, "(%.2f..%.2f)",
                      *std::min_element(wall.begin(), wall.end()),
                      *std::max_element(wall.begin(), wall.end()));
        char txRatio[16] = "-", rxRatio[16] = "-";
        if (refTx > 0) std::snprintf(txRatio, sizeof txRatio, "%.2f", t / refTx);
        if (refRx > 0) std::snprintf(rxRatio, sizeof rxRatio, "%.2f", r / refRx);
        std::printf(
            "  %-26s %8.3f %15s %7.2f %8.3f %8.3f %10.1f %8s %7s %2zu/%-2zu %5s %9.1f %9.1f %6s "
            "%6s\n",
            kPairings[p].name, w, range, mib / w, t, r, 1000 * c / mib, wallRatio, cpuRatio,
            wall.size(), samples[p].size(), setup.socatLine ? "-" : std::to_string(naks).c_str(),
            1000 * t / mib, 1000 * r / mib, txRatio, rxRatio);
        if (p == 0) refRelay = median(relayCpu);
    }
    std::printf(
        "  (the %s, not counted above, used %.1f ms of CPU per MiB with lrzsz on both ends)\n",
        setup.socatLine ? "socat process" : "relay thread", 1000 * refRelay / mib);
    std::printf(
        "  ratios: below 1.00 is faster or cheaper than lrzsz to lrzsz; tx/sb and rx/rb: each\n"
        "  end's CPU against lrzsz's program in the same role; NAKs: packets the\n"
        "  receivers refused in the completed runs. 'no Sleep(0)': serialxfer with the yield\n"
        "  that bkDriver makes after every step turned into a no-op (LD_PRELOAD), to show its "
        "cost;\n  '--time-unit 600': our programs with a 600 ms time unit, so that the sender's "
        "hold of a\n  quarter unit after packet 0 and after the end-of-batch packet is 150 ms "
        "instead of 250 ms\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t kib = 4096;
    int runs = 3;
    std::vector<int> latencies = {0, 1000};
    int busyPerCore = 0;
    Setup setup;
    setup.cli = SERIALXFER_CLI;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string option = argv[i];
        if (option == "--size-kib") kib = std::strtoul(argv[i + 1], nullptr, 10);
        if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--timeout") setup.timeout = std::atof(argv[i + 1]);
        if (option == "--cli") setup.cli = argv[i + 1];
        if (option == "--latencies-us") latencies = parseList(argv[i + 1]);
        if (option == "--lrzsz-line") setup.lrzszOnSockets = std::string(argv[i + 1]) != "pty";
        if (option == "--line") setup.socatLine = std::string(argv[i + 1]) == "socat";
        if (option == "--busy") busyPerCore = std::max(0, std::atoi(argv[i + 1]));
    }
    std::size_t bytes = (kib == 0 ? 1 : kib) * 1024;
    setup.cli = findProgram(setup.cli);
    if (access(BENCH_NO_YIELD_LIBRARY, R_OK) == 0) setup.noYieldLibrary = BENCH_NO_YIELD_LIBRARY;
    setup.sb = findProgram("sb");
    setup.rb = findProgram("rb");

    bench::ScratchDir scratch;
    setup.sourceDir = scratch.path() + "/source";
    setup.logDir = scratch.path();
    std::filesystem::create_directories(setup.sourceDir);
    setup.expected = bench::randomContent(bytes, 4242);
    bench::writeWholeFile(setup.sourceDir + "/" + kFileName, setup.expected);

    if (setup.socatLine) {
        if (bench::socatProgram().empty()) {
            std::printf("socat not found: --line socat needs it\n");
            return 0;
        }
        latencies.assign(1, 0);
        std::printf(
            "Pty throughput: %zu KiB YMODEM (1K blocks) between two programs on a socat pty pair"
            " (socat pty,raw,echo=0 pty,raw,echo=0), %d run(s) per pairing, medians; CPU is user +"
            " system time of each program; every end, lrzsz's too, on a pseudo-terminal.\n",
            kib, runs);
    } else {
        std::printf(
            "Pty throughput: %zu KiB YMODEM (1K blocks) between two programs joined by a relay"
            " thread (no rate limit), %d run(s) per pairing, medians; CPU is user + system time of"
            " both programs.\nserialxfer ends are pseudo-terminals; lrzsz ends are %s.\n",
            kib, runs,
            setup.lrzszOnSockets
                ? "sockets on its standard input and output (on a pty lrzsz's tty flushes lose"
                  " characters:\nits input after each ACK, its last ACK at exit; --lrzsz-line pty"
                  " shows that)"
                : "pseudo-terminals too");
    }
    if (setup.cli.empty()) std::printf("  serialxfer not found: its pairings are skipped\n");
    if (setup.sb.empty() || setup.rb.empty()) {
        std::printf("  lrzsz (sb, rb) not found: its pairings are skipped\n");
    }

    std::unique_ptr<bench::BusyLoops> busy;
    if (busyPerCore > 0) {
        busy = std::make_unique<bench::BusyLoops>(busyPerCore);
        std::printf("  %d busy loop(s) per processor run beside the transfers (%d in all)\n",
                    busyPerCore, busy->count());
    }
    for (int latency : latencies) {
        measureAt(latency, runs, setup, scratch.path(), bytes);
    }
    busy.reset();
    if (defects > 0) {
        std::printf("%d DEFECT(S): a crash of our program or a wrong file reported as success\n",
                    defects);
        return 1;
    }
    return 0;
}
