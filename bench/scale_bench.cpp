// SPDX-License-Identifier: MIT
// Scale: many ports served by one application loop. Pairs of ports joined by
// virtual null-modem cables each send one file with YMODEM-1K, all at once,
// while a single loop calls bkDriver for every port (a busy application:
// passes over all ports until a pass changes no state, then the next
// millisecond). Prints, for 2, 16, 64 and 256 ports, the CPU the loop
// needed, the CPU per MiB and per port-second (flat when the cost grows
// linearly with the ports), and the spread between the first and the last
// port to finish; first over cables at 115200 baud, then over unlimited ones.
//
// The clock is the benchmark's own, so the drivers' Sleep(0) costs nothing
// here; the cost of a real one (a sched_yield per step) is measured apart.
// Last, the most ports at 115200 baud once more with the loop sleeping in
// WaitPortsReady after a quiet pass (up to a tenth of the time unit, the
// finest of the library's time limits) instead of moving on one tick, and
// stepping after a wake only the ports that are ready, with a pass over every
// port at least every 10 ms for the libraries' holds and deadlines.
//
// --only-wait 1 runs only that last comparison (e.g. under callgrind);
// --wait-runs N runs each of its two loops N times (5 unless told) and
// prints the medians.
//
// Exits 1 only when a transfer fails or a file arrives wrong.
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/virtual_transfer.h"

namespace {

constexpr int32_t kLineRate = 11520;  // 115200 baud
constexpr double kMiB = 1024.0 * 1024.0;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct ScaleResult {
    bool ok = false;
    std::string problem;
    int ports = 0;
    double payload = 0;                    // bytes
    double wall = 0;                       // seconds of real time for the drive loop
    double cpu = 0;                        // seconds of CPU for the drive loop
    uint32_t ticks = 0;                    // virtual ms until every port had finished
    uint32_t firstDone = 0, lastDone = 0;  // virtual ms
    uint64_t firstPass = 0, lastPass = 0;  // drive-loop passes
    uint64_t driverCalls = 0;
    uint64_t yields = 0;
};

// The loop's longest sleep in WaitPorts: a tenth of the default time unit.
constexpr int32_t kWaitLimitTicks = 100;

ScaleResult runScale(int ports, int32_t rate, std::size_t bytes, bool realYield = false,
                     bool withWait = false) {
    ScaleResult result;
    result.ports = ports;
    bench::SteppedClock clock;
    clock.setRealYield(realYield);
    clock.setSleepAdvances(withWait);
    bench::VirtualTransfers transfers(ports / 2, rate, bytes, bench::Protocol::Ymodem,
                                      bench::Timing{}, 1000);
    if (!transfers.ready()) {
        result.problem = "set-up failed";
        return result;
    }
    bench::DriveOptions options;
    options.limitTicks = 3600 * 1000;
    if (withWait) options.waitLimitTicks = kWaitLimitTicks;
    double cpuBefore = cpuSeconds();
    auto wallBefore = std::chrono::steady_clock::now();
    bench::DriveStats stats = transfers.run(clock, options);
    result.wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    result.cpu = cpuSeconds() - cpuBefore;
    result.ticks = stats.ticks;
    result.driverCalls = stats.driverCalls;
    result.yields = clock.yields();
    result.payload = static_cast<double>(transfers.payloadBytes());
    const std::vector<bench::Lane>& lanes = transfers.lanes();
    auto [firstT, lastT] = std::minmax_element(
        lanes.begin(), lanes.end(),
        [](const bench::Lane& a, const bench::Lane& b) { return a.doneTicks < b.doneTicks; });
    result.firstDone = firstT->doneTicks;
    result.lastDone = lastT->doneTicks;
    auto [firstP, lastP] = std::minmax_element(
        lanes.begin(), lanes.end(),
        [](const bench::Lane& a, const bench::Lane& b) { return a.donePasses < b.donePasses; });
    result.firstPass = firstP->donePasses;
    result.lastPass = lastP->donePasses;
    result.ok = transfers.verifiedLanes(&result.problem) == ports / 2;
    return result;
}

// What one Sleep(0) of the real platform costs: a sched_yield.
double yieldNanoseconds() {
    constexpr int kCalls = 200000;
    auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) sched_yield();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - before)
               .count() /
           kCalls;
}

int failures = 0;

void printTable(const char* title, int32_t rate, std::size_t bytes, const std::vector<int>& counts,
                bool lineTimed) {
    std::printf("\n%s\n", title);
    std::printf("  %5s %9s %8s %8s %10s %12s %10s %14s %11s\n", "ports", "MiB", "wall s", "CPU s",
                "CPU ms/MiB", lineTimed ? "CPU us/port-s" : "MiB/s (wall)", "calls/MiB",
                lineTimed ? "finish ms" : "finish passes", "spread");
    for (int ports : counts) {
        ScaleResult r = runScale(ports, rate, bytes);
        if (!r.ok) {
            ++failures;
            std::printf("  %5d ** FAILED: %s\n", ports, r.problem.c_str());
            continue;
        }
        double mib = r.payload / kMiB;
        char finish[48], spread[32], perPort[24];
        if (lineTimed) {
            std::snprintf(finish, sizeof finish, "%u..%u", r.firstDone, r.lastDone);
            std::snprintf(spread, sizeof spread, "%u ms", r.lastDone - r.firstDone);
            // CPU per port per second of line time: flat when linear.
            std::snprintf(perPort, sizeof perPort, "%.1f",
                          1e6 * r.cpu / r.ports / (r.ticks / 1000.0));
        } else {
            std::snprintf(finish, sizeof finish, "%llu..%llu",
                          static_cast<unsigned long long>(r.firstPass),
                          static_cast<unsigned long long>(r.lastPass));
            std::snprintf(spread, sizeof spread, "%.2f%%",
                          100.0 * static_cast<double>(r.lastPass - r.firstPass) /
                              static_cast<double>(r.lastPass));
            std::snprintf(perPort, sizeof perPort, "%.1f", mib / r.wall);
        }
        std::printf("  %5d %9.1f %8.3f %8.3f %10.1f %12s %10.0f %14s %11s\n", r.ports, mib, r.wall,
                    r.cpu, 1000 * r.cpu / mib, perPort, static_cast<double>(r.driverCalls) / mib,
                    finish, spread);
        if (ports == counts.back()) {
            std::printf(
                "  (%d ports: %llu driver calls, %llu of them stepped and gave up the time"
                " slice; line time %.1f s)\n",
                r.ports, static_cast<unsigned long long>(r.driverCalls),
                static_cast<unsigned long long>(r.yields), r.ticks / 1000.0);
        }
    }
    std::printf("  every file byte-identical: %s\n", failures == 0 ? "yes" : "NO");
}

// The tables over every port count, then the most ports once more with a
// real Sleep(0).
void printTablesAndYield(std::size_t bytes, const std::vector<int>& counts) {
    printTable("Cables at 115200 baud (11520 characters/s each way), 1 ms clock:", kLineRate, bytes,
               counts, true);
    printTable("Unlimited cables (CPU-bound):", 0, bytes, counts, false);
    // Every step ends with Sleep(0); with a real one each costs a system call.
    ScaleResult real = runScale(counts.back(), kLineRate, bytes, true);
    if (!real.ok) {
        ++failures;
        std::printf("\n%d ports with a real Sleep(0): ** FAILED: %s\n", real.ports,
                    real.problem.c_str());
    } else {
        std::printf(
            "\n%d ports at 115200 baud with a real Sleep(0) (sched_yield) after each step:"
            "\n  CPU %.3f s (%.1f ms/MiB, %.1f us/port-s), wall %.3f s, %llu yields;"
            " one sched_yield alone costs %.0f ns here\n",
            real.ports, real.cpu, 1000 * real.cpu / (real.payload / kMiB),
            1e6 * real.cpu / real.ports / (real.ticks / 1000.0), real.wall,
            static_cast<unsigned long long>(real.yields), yieldNanoseconds());
    }
}

double cpuPerMiB(const ScaleResult& r) {
    return 1000 * r.cpu / (r.payload / kMiB);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One line per loop (medians over the runs), then the ratio of each run's
// pair and their median.
void printWaitComparison(const std::vector<ScaleResult>& ticked,
                         const std::vector<ScaleResult>& waited) {
    auto line = [](const char* name, const std::vector<ScaleResult>& runs) {
        std::vector<double> cpu, perMiB;
        for (const ScaleResult& r : runs) {
            cpu.push_back(r.cpu);
            perMiB.push_back(cpuPerMiB(r));
        }
        const ScaleResult& r = runs.front();
        std::printf("  %-38s CPU %.3f s, %.1f ms/MiB, line time %.1f s, %.0f calls/MiB\n", name,
                    median(cpu), median(perMiB), r.ticks / 1000.0,
                    static_cast<double>(r.driverCalls) / (r.payload / kMiB));
    };
    std::printf("\n%d ports at 115200 baud, a quiet pass followed by (median of %zu runs):\n",
                ticked.front().ports, ticked.size());
    line("the next tick (the loop above):", ticked);
    line("WaitPortsReady, ready ports:", waited);
    std::vector<double> ratios;
    std::string each;
    for (std::size_t i = 0; i < ticked.size(); ++i) {
        ratios.push_back(cpuPerMiB(waited[i]) / cpuPerMiB(ticked[i]));
        char one[16];
        std::snprintf(one, sizeof one, "%s%.2f", i == 0 ? "" : " ", ratios.back());
        each += one;
    }
    std::printf("  WaitPorts / one tick: %.2f of the CPU per MiB (runs: %s)\n", median(ratios),
                each.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t kib = 256;
    int maxPorts = 256;
    int onlyPorts = 0;      // one count only, e.g. for a profiler
    bool onlyWait = false;  // only the tick loop against the WaitPorts loop
    int waitRuns = 5;       // runs of each loop in that comparison
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--size-kib") == 0) kib = std::strtoul(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--max-ports") == 0) maxPorts = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--ports") == 0) onlyPorts = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--only-wait") == 0) onlyWait = std::atoi(argv[i + 1]) != 0;
        if (std::strcmp(argv[i], "--wait-runs") == 0)
            waitRuns = std::max(1, std::atoi(argv[i + 1]));
    }
    std::size_t bytes = (kib == 0 ? 1 : kib) * 1024;
    std::vector<int> counts;
    for (int ports : {2, 16, 64, 256}) {
        if (ports <= maxPorts) counts.push_back(ports);
    }
    if (onlyPorts >= 2 && onlyPorts <= 256) counts.assign(1, onlyPorts / 2 * 2);
    if (counts.empty()) counts.push_back(2);

    std::printf("Scale: one loop serving every port; each pair sends %zu KiB with YMODEM-1K\n",
                kib);
    if (!onlyWait) printTablesAndYield(bytes, counts);
    // The same loop sleeping in WaitPorts: the CPU per MiB side by side, the
    // two loops taking turns so that a busy moment of the machine falls on
    // both; the medians of the runs.
    std::vector<ScaleResult> ticked, waited;
    for (int run = 0; run < waitRuns; ++run) {
        ticked.push_back(runScale(counts.back(), kLineRate, bytes));
        waited.push_back(runScale(counts.back(), kLineRate, bytes, false, true));
        if (!ticked.back().ok || !waited.back().ok) {
            ++failures;
            std::printf("\n%d ports with WaitPorts: ** FAILED: %s\n", counts.back(),
                        (ticked.back().ok ? waited.back().problem : ticked.back().problem).c_str());
            break;
        }
    }
    if (failures == 0) printWaitComparison(ticked, waited);
    if (failures > 0) {
        std::printf("\n%d run(s) FAILED\n", failures);
        return 1;
    }
    return 0;
}
