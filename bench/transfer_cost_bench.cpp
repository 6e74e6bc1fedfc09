// SPDX-License-Identifier: MIT
// CPU cost of the protocol code: one YMODEM-1K transfer, both ends in this
// process, over a virtual null-modem without a rate limit, driven by a busy
// loop on a clock the program moves itself. Run it under
// `valgrind --tool=callgrind` (bench/instruction_count.sh does) for a
// repeatable count of instructions per payload byte; on its own it prints
// the time and the driver calls.
//
// Exits 1 only when the transfer fails or the file arrives wrong.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/virtual_transfer.h"

int main(int argc, char** argv) {
    std::size_t kib = 4096;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--size-kib") == 0) kib = std::strtoul(argv[i + 1], nullptr, 10);
    }
    std::size_t bytes = (kib == 0 ? 1 : kib) * 1024;

    bench::SteppedClock clock;
    bench::VirtualTransfers transfers(1, 0, bytes, bench::Protocol::Ymodem, bench::Timing{});
    if (!transfers.ready()) {
        std::printf("transfer cost: set-up failed\n");
        return 1;
    }
    auto started = std::chrono::steady_clock::now();
    bench::DriveStats stats = transfers.run(clock, bench::DriveOptions{});
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string problem;
    bool ok = transfers.verifiedLanes(&problem) == 1;

    std::printf("YMODEM-1K, %zu KiB, both ends in one process, unlimited virtual cable\n", kib);
    std::printf("  driver calls %llu (%.3f per payload byte), passes %llu, virtual ticks %u\n",
                static_cast<unsigned long long>(stats.driverCalls),
                static_cast<double>(stats.driverCalls) / static_cast<double>(bytes),
                static_cast<unsigned long long>(stats.passes), stats.ticks);
    std::printf("  wall %.3f s, %.1f MiB/s, %.1f ns per payload byte\n", wall,
                static_cast<double>(bytes) / wall / (1024 * 1024),
                wall * 1e9 / static_cast<double>(bytes));
    if (!ok) {
        std::printf("  ** transfer FAILED: %s\n", problem.c_str());
        return 1;
    }
    std::printf("  file arrived byte for byte\n");
    return 0;
}
