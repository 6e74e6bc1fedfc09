// SPDX-License-Identifier: MIT
// Line efficiency: how close each protocol comes to the line's limit over the
// virtual null-modem at a simulated 115200 baud (11520 characters per second),
// on a clock the benchmark moves itself, so every figure is exact and the
// same on every machine. For XMODEM (128, CRC), XMODEM-1K, YMODEM and
// YMODEM-G it prints the payload rate next to the protocol's own limit, where
// the time goes, what the first-packet hold costs (time unit 1000 ms against
// 100 ms), and what the application's calling rate costs.
//
// Exits 1 only when a transfer fails or a file arrives wrong; never on speed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/protocol_limit.h"
#include "bench/virtual_transfer.h"
#include "block_transfer/bkt64.h"
#include "serial_port/plk64.h"

namespace {

using bench::Protocol;

constexpr double kLineCharsPerSecond = 11520;  // 115200 baud, 10 bits per character

// How the simulation measures time. The virtual cable delivers characters at
// whole ticks, so a 1 ms tick makes every reply wait for the next
// millisecond; a tick of one character time (86.8 us) makes the simulated line
// as fine-grained as a real one, where a character takes exactly that long.
struct ClockModel {
    const char* name;
    double ticksPerSecond;
    int32_t cableRate;  // characters per 1000 ticks, as ConnectPorts counts them
    double charsPerTick() const { return cableRate / 1000.0; }
    uint32_t ticksFor(double ms) const { return static_cast<uint32_t>(ms * ticksPerSecond / 1000); }
};
constexpr ClockModel kCharClock{"tick = one character time (86.8 us)", kLineCharsPerSecond, 1000};
constexpr ClockModel kMsClock{"tick = 1 ms", 1000, 11520};

// Where each tick of a run went, seen from the line.
struct Breakdown {
    uint64_t forward = 0;   // characters on their way from the sender
    uint64_t replies = 0;   // only the receiver's characters on the line
    uint64_t holdIdle = 0;  // line idle while the sender's first-packet hold lasts
    uint64_t idle = 0;      // line idle otherwise
    std::map<std::pair<int32_t, int32_t>, uint64_t> idleStates;  // (sender, receiver) states
};

struct RunResult {
    bool ok = false;
    std::string problem;
    uint32_t ticks = 0;
    uint64_t driverCalls = 0;
    Breakdown breakdown;
};

RunResult runOnce(Protocol protocol, std::size_t bytes, const ClockModel& clockModel,
                  double timeUnitMs, int callsPerTick) {
    RunResult result;
    bench::SteppedClock clock;
    bench::Timing timing;
    timing.timeUnit = clockModel.ticksFor(timeUnitMs);
    timing.startupSeconds = 3600;
    bench::VirtualTransfers transfers(1, clockModel.cableRate, bytes, protocol, timing);
    if (!transfers.ready()) {
        result.problem = "set-up failed";
        return result;
    }
    bench::Lane& lane = transfers.lanes().front();
    bench::DriveOptions options;
    options.callsPerTick = callsPerTick;
    options.limitTicks = clockModel.ticksFor(3 * 3600 * 1000.0);
    Breakdown& b = result.breakdown;
    options.onTick = [&] {
        if (TxQue(lane.sender) > 0) {
            ++b.forward;
        } else if (TxQue(lane.receiver) > 0) {
            ++b.replies;
        } else if (lane.txState == BK_DRIVER_HOLD) {
            ++b.holdIdle;
        } else {
            ++b.idle;
            ++b.idleStates[{lane.txState, lane.rxState}];
        }
    };
    bench::DriveStats stats = transfers.run(clock, options);
    result.ticks = stats.ticks;
    result.driverCalls = stats.driverCalls;
    result.ok = transfers.verifiedLanes(&result.problem) == 1;
    return result;
}

double seconds(double ticks, const ClockModel& clockModel) {
    return ticks / clockModel.ticksPerSecond;
}

double ms(double ticks, const ClockModel& clockModel) {
    return 1000 * seconds(ticks, clockModel);
}

std::string stateName(int32_t state) {
    if (state <= 0) return "done";
    if (state == BK_DRIVER_HOLD) return "hold";
    return std::to_string(state);
}

int failures = 0;

void noteFailure(const char* protocol, const RunResult& r) {
    ++failures;
    std::printf("  ** %s: transfer FAILED: %s\n", protocol, r.problem.c_str());
}

// The main table: busy application, both time units, with breakdowns.
void efficiencyTable(std::size_t bytes, const ClockModel& clockModel, double timeUnitMs,
                     bool breakdowns) {
    std::printf("\n%s, time unit %.0f ms (first-packet hold %.0f ms), busy application\n",
                clockModel.name, timeUnitMs, timeUnitMs / 4);
    std::printf("  %-18s %9s %11s %8s %11s %8s %9s %8s\n", "protocol", "time s", "payload B/s",
                "of line", "limit B/s", "of line", "of limit", "gap ms");
    uint32_t holdTicks = clockModel.ticksFor(timeUnitMs) / 4;
    std::vector<std::pair<Protocol, RunResult>> runs;
    for (Protocol protocol : bench::kAllProtocols) {
        const char* name = bench::infoOf(protocol).name;
        RunResult r = runOnce(protocol, bytes, clockModel, timeUnitMs, 0);
        if (!r.ok) {
            noteFailure(name, r);
            continue;
        }
        bench::Limit limit =
            bench::protocolLimit(protocol, bytes, clockModel.charsPerTick(), holdTicks);
        double limitSeconds = limit.continuous.total() / kLineCharsPerSecond;
        double achieved = seconds(r.ticks, clockModel);
        double rate = static_cast<double>(bytes) / achieved;
        double limitRate = static_cast<double>(bytes) / limitSeconds;
        std::printf("  %-18s %9.3f %11.1f %7.2f%% %11.1f %7.2f%% %8.2f%% %8.1f\n", name, achieved,
                    rate, 100 * rate / kLineCharsPerSecond, limitRate,
                    100 * limitRate / kLineCharsPerSecond, 100 * limitSeconds / achieved,
                    1000 * (achieved - limitSeconds));
        runs.emplace_back(protocol, std::move(r));
    }
    if (!breakdowns) return;
    for (const auto& [protocol, r] : runs) {
        bench::Limit limit =
            bench::protocolLimit(protocol, bytes, clockModel.charsPerTick(), holdTicks);
        const bench::LimitParts& p = limit.continuous;
        auto charMs = [](double chars) { return 1000 * chars / kLineCharsPerSecond; };
        const Breakdown& b = r.breakdown;
        std::printf("  %s: where the time goes\n", bench::infoOf(protocol).name);
        std::printf(
            "    limit    %9.1f ms = payload %.1f + framing %.1f + packet 0/end of batch %.1f"
            " + ACKs %.1f + startup %.1f + EOT exchange %.1f + hold (line idle) %.1f\n",
            charMs(p.total()), charMs(p.payload), charMs(p.framing), charMs(p.headerPackets),
            charMs(p.replies), charMs(p.startup), charMs(p.eot), charMs(p.holdIdle));
        std::printf(
            "    measured %9.1f ms = line busy sender->receiver %.1f + replies only %.1f"
            " + hold (line idle) %.1f + line idle otherwise %.1f\n",
            ms(r.ticks, clockModel), ms(static_cast<double>(b.forward), clockModel),
            ms(static_cast<double>(b.replies), clockModel),
            ms(static_cast<double>(b.holdIdle), clockModel),
            ms(static_cast<double>(b.idle), clockModel));
        // The idle time by the states the two ends were in, largest first.
        std::vector<std::pair<uint64_t, std::pair<int32_t, int32_t>>> idle;
        for (const auto& [states, ticks] : b.idleStates) idle.emplace_back(ticks, states);
        std::sort(idle.rbegin(), idle.rend());
        std::string line;
        for (std::size_t i = 0; i < idle.size() && i < 4; ++i) {
            char item[96];
            std::snprintf(item, sizeof item, "%s%.1f ms (sender %s, receiver %s)",
                          i == 0 ? "" : ", ", ms(static_cast<double>(idle[i].first), clockModel),
                          stateName(idle[i].second.first).c_str(),
                          stateName(idle[i].second.second).c_str());
            line += item;
        }
        if (!line.empty()) std::printf("      line idle: %s\n", line.c_str());
        std::printf("      driver calls: %llu (%.2f per payload byte)\n",
                    static_cast<unsigned long long>(r.driverCalls),
                    static_cast<double>(r.driverCalls) / static_cast<double>(bytes));
    }
}

// The 1 ms clock at several calling rates: what the application's loop costs.
void callingRateTable(std::size_t bytes) {
    const ClockModel& clockModel = kMsClock;
    const int rates[] = {1, 2, 4, 16, 0};
    std::printf("\n%s, time unit 1000 ms: payload rate as %% of the line at each calling rate\n",
                clockModel.name);
    std::printf(
        "  (driver calls per port per ms; busy = until neither end moves; the 1 ms-tick\n"
        "   limit makes each reply wait for the next tick)\n");
    std::printf("  %-18s %8s %8s %8s %8s %8s | %11s %11s\n", "protocol", "1/ms", "2/ms", "4/ms",
                "16/ms", "busy", "1ms limit", "line limit");
    uint32_t holdTicks = clockModel.ticksFor(1000) / 4;
    for (Protocol protocol : bench::kAllProtocols) {
        const char* name = bench::infoOf(protocol).name;
        std::printf("  %-18s", name);
        for (int rate : rates) {
            RunResult r = runOnce(protocol, bytes, clockModel, 1000, rate);
            if (!r.ok) {
                std::printf(" %8s", "FAILED");
                noteFailure(name, r);
                continue;
            }
            double rate100 = 100 * static_cast<double>(bytes) / seconds(r.ticks, clockModel) /
                             kLineCharsPerSecond;
            std::printf(" %7.2f%%", rate100);
        }
        bench::Limit limit =
            bench::protocolLimit(protocol, bytes, clockModel.charsPerTick(), holdTicks);
        double tickedRate = static_cast<double>(bytes) / seconds(limit.tickedTicks, clockModel);
        double lineRate =
            static_cast<double>(bytes) * kLineCharsPerSecond / limit.continuous.total();
        std::printf(" | %10.2f%% %10.2f%%\n", 100 * tickedRate / kLineCharsPerSecond,
                    100 * lineRate / kLineCharsPerSecond);
    }
}

std::size_t parseSize(int argc, char** argv) {
    std::size_t kib = 1024;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--size-kib") == 0) kib = std::strtoul(argv[i + 1], nullptr, 10);
    }
    return (kib == 0 ? 1 : kib) * 1024;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t bytes = parseSize(argc, argv);
    std::printf(
        "Line efficiency: %zu KiB per protocol over the virtual null-modem at 115200 baud"
        " (%.0f characters/s)\n",
        bytes / 1024, kLineCharsPerSecond);
    std::printf(
        "'limit' is the protocol's own: every character of framing, checks, replies,\n"
        "startup and EOT exchanges, packet 0 and the end of the batch, plus the idle part\n"
        "of the hold after the first packet, on a line busy the rest of the time.\n");
    efficiencyTable(bytes, kCharClock, 1000, true);
    efficiencyTable(bytes, kCharClock, 100, false);
    callingRateTable(bytes);
    if (failures > 0) {
        std::printf("\n%d transfer(s) FAILED\n", failures);
        return 1;
    }
    return 0;
}
