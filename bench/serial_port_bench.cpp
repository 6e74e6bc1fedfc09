// SPDX-License-Identifier: MIT
// PLK64 figures: throughput of the virtual null-modem cable without a rate
// limit, and the cost of GetChar on a tty port (a pseudo-terminal), empty and
// serving from its receive buffer. Prints figures only; never fails.
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "serial_port/plk64.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Pushes blocks of blockSize from one end to the other for about a quarter
// of a second and answers characters per second.
double cableThroughput(int32_t blockSize) {
    constexpr int32_t kA = 0;
    constexpr int32_t kB = 1;
    if (ConnectPorts(kA, kB, 0) != 0) return 0;
    std::vector<uint8_t> out(static_cast<std::size_t>(blockSize), 0x55);
    std::vector<uint8_t> in(out.size());
    int64_t moved = 0;
    Clock::time_point start = Clock::now();
    double elapsed = 0;
    do {
        for (int i = 0; i < 64; ++i) {
            PutBlock(kA, out.data(), blockSize);
            moved += GetBlock(kB, in.data(), blockSize);
        }
        elapsed = secondsSince(start);
    } while (elapsed < 0.25);
    ClosePort(kA);
    ClosePort(kB);
    return static_cast<double>(moved) / elapsed;
}

double cableCharByChar() {
    constexpr int32_t kA = 0;
    constexpr int32_t kB = 1;
    if (ConnectPorts(kA, kB, 0) != 0) return 0;
    int64_t moved = 0;
    Clock::time_point start = Clock::now();
    double elapsed = 0;
    do {
        for (int i = 0; i < 4096; ++i) {
            PutChar(kA, i);
            if (GetChar(kB) >= 0) ++moved;
        }
        elapsed = secondsSince(start);
    } while (elapsed < 0.25);
    ClosePort(kA);
    ClosePort(kB);
    return static_cast<double>(moved) / elapsed;
}

void ttyGetChar() {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::printf("tty GetChar: skipped (no pseudo-terminal)\n");
        return;
    }
    constexpr int32_t kPort = 2;
    if (OpenPort(kPort, name, 115200) != 0) {
        std::printf("tty GetChar: skipped (OpenPort failed on %s)\n", name);
        close(master);
        close(slave);
        return;
    }

    constexpr int kCalls = 200000;
    Clock::time_point start = Clock::now();
    int empty = 0;
    for (int i = 0; i < kCalls; ++i) empty += GetChar(kPort) == PLK_NO_DATA;
    double nsEmpty = secondsSince(start) * 1e9 / kCalls;
    std::printf(
        "tty GetChar on an empty port:           %8.0f ns per call (%d of %d answered -100)\n",
        nsEmpty, empty, kCalls);

    // Characters waiting: the first GetChar reads them all, the rest come from the buffer.
    std::vector<uint8_t> burst(4000, 'x');
    if (write(master, burst.data(), burst.size()) == static_cast<ssize_t>(burst.size())) {
        while (RxQue(kPort) < static_cast<int32_t>(burst.size())) usleep(100);
        int got = 0;
        start = Clock::now();
        while (GetChar(kPort) >= 0) ++got;
        double nsBuffered = secondsSince(start) * 1e9 / (got + 1);
        std::printf("tty GetChar with %d characters waiting: %8.1f ns per call\n", got, nsBuffered);
    }
    ClosePort(kPort);
    close(master);
    close(slave);
}

}  // namespace

int main() {
    std::printf("virtual null-modem, no rate limit, one process:\n");
    for (int32_t size : {16, 128, 1024, 16384}) {
        std::printf("  PutBlock/GetBlock of %5d: %12.0f characters per second\n", size,
                    cableThroughput(size));
    }
    std::printf("  PutChar/GetChar:            %12.0f characters per second\n", cableCharByChar());
    ttyGetChar();
    return 0;
}
