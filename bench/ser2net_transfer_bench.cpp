// SPDX-License-Identifier: MIT
// YMODEM-1K through a serial server. Prints, never fails on a slow machine:
// 4 MiB sent by our sender to lrzsz's rb, and sent by lrzsz's sb (-k) to our
// receiver, each over three lines in the same run:
//   pty      our end opens the socat pty pair directly (the reference)
//   socket   ser2net raw TCP in front of that pty, our end at socket://
//   rfc2217  ser2net telnet with RFC 2217 in front of it, our end at rfc2217://
// For each: wall time, our process's CPU time, and both as ratios to the
// bare pty. The peer sits behind socat on a socket pair (rb flushes its last
// ACK away on a pty).
//
// Usage: ser2net_transfer_bench [--size-kib N] [--runs N]
// Exits 1 only when a transfer that both ends call a success left a wrong file.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "block_transfer/bkt64.h"
#include "serial_port/plk64.h"
#include "tests/support/peer_process.h"
#include "tests/support/ser2net_server.h"

namespace {

constexpr int32_t kPort = 3;
constexpr auto kRealLimit = std::chrono::seconds(600);

enum class Line { Pty, Raw, Telnet };
constexpr Line kLines[] = {Line::Pty, Line::Raw, Line::Telnet};
const char* lineName(Line line) {
    return line == Line::Pty ? "pty" : line == Line::Raw ? "socket" : "rfc2217";
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The longest sleep in WaitPorts between two steps: the library's own time
// limits (a hold, a quiet line after EOT) are acted on at most this late.
constexpr int32_t kLongestWaitMs = 10;

// Steps the transfer until it ends; after a step that moved nothing (no new
// state, nothing more waiting) it sleeps in WaitPorts until characters come,
// as an application's loop would, instead of spinning while a block comes in
// piece by piece. The last bkDriver result, or interop::kGaveUp.
int32_t drive(int32_t port) {
    auto giveUp = std::chrono::steady_clock::now() + kRealLimit;
    int32_t lastQueued = -1;
    int32_t lastState = -1;
    for (;;) {
        int32_t result = bkDriver(port);
        if (result <= 0) return result;
        if (std::chrono::steady_clock::now() > giveUp) {
            bkAbort(port);
            return interop::kGaveUp;
        }
        int32_t queued = RxQue(port);
        if (queued == lastQueued && result == lastState) {
            WaitPorts(&port, 1, PLK_WAIT_RX, kLongestWaitMs);
        }
        lastQueued = queued;
        lastState = result;
    }
}

struct Figures {
    double wall = -1;  // negative: the run failed
    double cpu = 0;
    bool wrongFile = false;
    int32_t ourResult = 0;
    int peerStatus = 0;
};

// One transfer of size bytes over line; weSend picks the direction.
Figures transfer(Line line, bool weSend, std::size_t size) {
    Figures figures;
    interop::TempDir temp;
    std::string source = temp.sub("source"), target = temp.sub("target");
    interop::writeFile(source + "/payload.bin", interop::randomBytes(size, 17));
    interop::SocatPair pair(temp.path(), interop::PeerLine::Socket);
    if (!pair.ready()) return figures;
    std::unique_ptr<testsupport::Ser2netServer> server;
    std::string device = pair.ourEnd();
    if (line != Line::Pty) {
        server = std::make_unique<testsupport::Ser2netServer>(temp.path(), pair.ourEnd());
        if (!server->ready()) return figures;
        device = line == Line::Raw ? server->rawUrl() : server->telnetUrl();
    }
    bkAcquire(kPort, kPort);
    if (OpenPort(kPort, device.c_str(), 115200) != 0) {
        bkRelease();
        return figures;
    }
    std::vector<std::string> argv{interop::findProgram(weSend ? "rb" : "sb"), "-q"};
    if (!weSend) argv.insert(argv.end(), {"-k", "payload.bin"});
    interop::PeerProcess peer(argv, weSend ? target : source, pair, temp.path() + "/peer.log");
    bkSetString(kPort, ':', (weSend ? source : target).c_str());

    double cpuBefore = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    if (weSend) {
        bkStartTx(kPort, "payload.bin", 1, 1);
    } else {
        bkStartRx(kPort, nullptr, 'C', 1);
    }
    int32_t driven = drive(kPort);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpu = cpuSeconds() - cpuBefore;
    figures.ourResult = driven == 0 ? bkGetParameter(kPort, BK_GET_RESULT) : driven;
    bool ours = figures.ourResult == 0;
    int peerStatus = peer.waitFor(std::chrono::seconds(15));
    figures.peerStatus = peerStatus;
    bkRelease();
    ClosePort(kPort);
    bool intact =
        interop::readFile(source + "/payload.bin") == interop::readFile(target + "/payload.bin");
    if (ours && peerStatus == 0) {
        if (intact) figures.wall = wall;
        figures.wrongFile = !intact;
    }
    return figures;
}

std::size_t argument(int argc, char** argv, const char* name, std::size_t fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return std::strtoul(argv[i + 1], nullptr, 10);
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t size = argument(argc, argv, "--size-kib", 4096) * 1024;
    int runs = static_cast<int>(argument(argc, argv, "--runs", 1));
    for (const char* needed : {"sb", "rb", "socat"}) {
        if (interop::findProgram(needed).empty()) {
            std::printf("ser2net transfer bench: skipped (needs %s)\n", needed);
            return 0;
        }
    }
    if (testsupport::Ser2netServer::findSer2net().empty()) {
        std::printf("ser2net transfer bench: skipped (needs ser2net)\n");
        return 0;
    }
    std::printf("YMODEM-1K, %zu KiB, through ser2net against a bare pty pair (same run)\n",
                size / 1024);
    int status = 0;
    for (bool weSend : {true, false}) {
        std::printf("%s:\n", weSend ? "our sender -> rb" : "sb -k -> our receiver");
        for (int run = 1; run <= runs; ++run) {
            Figures reference;
            for (Line line : kLines) {
                Figures f = transfer(line, weSend, size);
                if (f.wrongFile) status = 1;
                if (line == Line::Pty) reference = f;
                std::printf("  run %d %-8s ", run, lineName(line));
                if (f.wall < 0) {
                    std::printf("failed%s: our result %d, peer status %d\n",
                                f.wrongFile ? " (wrong file)" : "", f.ourResult, f.peerStatus);
                    continue;
                }
                std::printf("wall %6.2f s (%7.0f KiB/s), our CPU %5.2f s", f.wall,
                            size / 1024.0 / f.wall, f.cpu);
                if (line != Line::Pty && reference.wall > 0) {
                    std::printf("  ratio to pty: wall %.2f, CPU %.2f", f.wall / reference.wall,
                                reference.cpu > 0 ? f.cpu / reference.cpu : 0.0);
                }
                std::printf("\n");
            }
        }
    }
    return status;
}
