// SPDX-License-Identifier: MIT
// What a port's write gathering is worth on a pseudo-terminal: an application
// that uses only the libraries' exports runs a YMODEM-1K transfer in this
// process (its own bkDriver loop, sleeping in WaitPorts) against lrzsz on a
// socat pty pair, as sender into rb and as receiver from sb, with the port's
// write gathering off (the default) and on. Prints the wall time and this
// process's CPU per MiB, medians, and the default against the opt-in.
//
// Usage: write_gathering_bench [--size-kib N] [--runs N]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "block_transfer/bkt64.h"
#include "serial_port/plk64.h"
#include "tests/support/peer_process.h"

namespace {

using namespace interop;

constexpr int32_t kPort = 0;
constexpr const char* kFileName = "payload.bin";
constexpr auto kLimit = std::chrono::seconds(120);

struct Sample {
    bool ok = false;
    double wall = 0;
    double cpu = 0;
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The application's loop: a step, then a sleep in WaitPorts until something
// arrives (at most 1 ms, for the library's holds and time limits).
int32_t drive() {
    auto giveUp = std::chrono::steady_clock::now() + kLimit;
    int32_t port = kPort;
    for (;;) {
        int32_t result = bkDriver(kPort);
        if (result <= 0) return result;
        if (std::chrono::steady_clock::now() > giveUp) {
            bkAbort(kPort);
            return -1;
        }
        WaitPorts(&port, 1, PLK_WAIT_RX, 1);
    }
}

Sample runOnce(bool weSend, bool gathering, const std::string& content) {
    Sample sample;
    TempDir temp;
    std::string source = temp.sub("source"), target = temp.sub("target");
    writeFile(source + "/" + kFileName, content);
    std::string peerProgram = findProgram(weSend ? "rb" : "sb");
    std::vector<std::string> argv{peerProgram, "-q"};
    if (!weSend) argv.insert(argv.end(), {"-k", kFileName});
    // rb's last word is an ACK that its exit flush would drop on a pty.
    SocatPair pair(temp.path(), weSend ? PeerLine::Socket : PeerLine::Pty);
    if (!pair.ready() || OpenPort(kPort, pair.ourEnd().c_str(), 115200) != 0) return sample;
    SetWriteGathering(kPort, gathering ? 1 : 0);
    bkAcquire(kPort, kPort);
    bkSetParameter(kPort, BK_SET_STEP_YIELD, 0);
    double cpuBefore = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    PeerProcess peer(argv, weSend ? target : source, pair, temp.path() + "/peer.log");
    if (weSend) {
        bkSetString(kPort, ':', source.c_str());
        bkStartTx(kPort, kFileName, 1, 1);
    } else {
        bkSetString(kPort, ':', target.c_str());
        bkStartRx(kPort, nullptr, 'C', 1);
    }
    int32_t driven = drive();
    // The promise of the opt-in: a call after the last write lets it go.
    if (gathering) TxQue(kPort);
    int peerStatus = peer.waitFor(std::chrono::seconds(15));
    sample.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sample.cpu = cpuSeconds() - cpuBefore;
    sample.ok = driven == 0 && bkGetParameter(kPort, BK_GET_RESULT) == 0 && peerStatus == 0 &&
                readFile(target + "/" + kFileName) == content;
    bkRelease();
    ClosePort(kPort);
    return sample;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t kib = 4096;
    int runs = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string option = argv[i];
        if (option == "--size-kib") kib = std::strtoul(argv[i + 1], nullptr, 10);
        if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    }
    if (findProgram("sb").empty() || findProgram("rb").empty() || findProgram("socat").empty()) {
        std::printf("lrzsz (sb, rb) or socat not found: nothing to measure\n");
        return 0;
    }
    std::string content = randomBytes(kib * 1024, 77);
    double mib = static_cast<double>(kib) / 1024;
    std::printf(
        "Write gathering: %zu KiB YMODEM-1K, our end in this process against lrzsz on a "
        "socat pty pair, %d run(s) each, medians\n",
        kib, runs);
    std::printf("  %-22s %-10s %8s %12s %6s\n", "our end", "gathering", "wall s", "CPU ms/MiB",
                "runs");
    for (bool weSend : {true, false}) {
        double wallOn = 0, wallOff = 0, cpuOn = 0, cpuOff = 0;
        for (bool gathering : {false, true}) {
            std::vector<double> wall, cpu;
            for (int run = 0; run < runs; ++run) {
                Sample s = runOnce(weSend, gathering, content);
                if (!s.ok) continue;
                wall.push_back(s.wall);
                cpu.push_back(s.cpu);
            }
            double w = median(wall), c = median(cpu);
            (gathering ? wallOn : wallOff) = w;
            (gathering ? cpuOn : cpuOff) = c;
            std::printf("  %-22s %-10s %8.2f %12.1f %6zu\n",
                        weSend ? "sender into rb" : "receiver from sb",
                        gathering ? "on" : "off (default)", w, 1000 * c / mib, wall.size());
        }
        if (wallOn > 0 && cpuOn > 0)
            std::printf("  %-22s default/opt-in: wall %.2f, CPU %.2f\n", "", wallOff / wallOn,
                        cpuOff / cpuOn);
    }
    return 0;
}
