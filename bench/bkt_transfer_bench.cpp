// SPDX-License-Identifier: MIT
// Block-transfer figures. Prints, never fails:
//  1. 1 MiB as YMODEM-1K and as YMODEM-G between our sender and our receiver
//     over the virtual null-modem at a simulated 115200 baud (11,520
//     characters per second) on a virtual clock: payload bytes per second and
//     their share of the line's rate.
//  2. 1 MiB as YMODEM from lrzsz's sb over a pty pair made by socat, once to
//     our receiver and once to lrzsz's rb, in the same run: both receivers'
//     times and their ratio.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "block_transfer/bkt64.h"
#include "platform/platform.h"
#include "serial_port/plk64.h"
#include "tests/support/peer_process.h"

namespace {

constexpr std::size_t kPayload = 1024 * 1024;
constexpr int32_t kLineRate = 11520;
constexpr int32_t kSender = 0;
constexpr int32_t kReceiver = 1;
constexpr int32_t kPtyPort = 2;
constexpr int kCallsPerMs = 4;
constexpr int32_t kSenderQueueLimit = 2 * 1029;  // a careful application paces a 'G' sender
constexpr uint32_t kVirtualLimitMs = 30 * 60 * 1000;
constexpr auto kRealLimit = std::chrono::seconds(300);

// A clock that moves only when the benchmark moves it.
class VirtualClock : public platform::ClockSource {
  public:
    uint32_t tick() override { return now_; }
    void sleep(uint32_t) override {}
    platform::LocalTime localTime() override { return {12, 0, 0, 0}; }
    void advance(uint32_t ms) { now_ += ms; }

  private:
    uint32_t now_ = 1000;
};

bool sameFile(const std::string& a, const std::string& b) {
    return interop::readFile(a) == interop::readFile(b);
}

void virtualNullModem(const char* name, char ncg) {
    interop::TempDir temp;
    std::string source = temp.sub("source"), target = temp.sub("target");
    interop::writeFile(source + "/data.bin", interop::randomBytes(kPayload, 5));

    VirtualClock clock;
    platform::setClockSource(&clock);
    bkAcquire(kSender, kReceiver);
    ConnectPorts(kSender, kReceiver, kLineRate);
    bkSetString(kSender, ':', source.c_str());
    bkSetString(kReceiver, ':', target.c_str());
    bkStartRx(kReceiver, nullptr, ncg, 1);
    bkStartTx(kSender, "data.bin", 1, 1);

    uint32_t started = clock.tick();
    uint32_t receiverDone = 0;
    int32_t tx = 201, rx = 300;
    while (tx > 0 || rx > 0) {
        for (int i = 0; i < kCallsPerMs; ++i) {
            if (tx > 0 && TxQue(kSender) <= kSenderQueueLimit) tx = bkDriver(kSender);
            if (rx > 0) rx = bkDriver(kReceiver);
        }
        if (rx <= 0 && receiverDone == 0) receiverDone = clock.tick() - started;
        if (clock.tick() - started > kVirtualLimitMs) break;
        clock.advance(1);
    }
    int32_t txResult = bkGetParameter(kSender, 0), rxResult = bkGetParameter(kReceiver, 0);
    bkAbort(kSender);
    bkAbort(kReceiver);
    bkRelease();
    ClosePort(kSender);
    ClosePort(kReceiver);
    platform::setClockSource(nullptr);

    bool intact = sameFile(source + "/data.bin", target + "/data.bin");
    if (txResult != 0 || rxResult != 0 || receiverDone == 0 || !intact) {
        std::printf("  %-10s failed: sender %d, receiver %d, file %s\n", name, txResult, rxResult,
                    intact ? "intact" : "differs");
        return;
    }
    double seconds = receiverDone / 1000.0;
    double rate = kPayload / seconds;
    std::printf("  %-10s %7.2f s virtual, %7.0f payload bytes/s = %.3f of %d chars/s\n", name,
                seconds, rate, rate / kLineRate, kLineRate);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// sb on the peer's end of a fresh pair; the receiver on our end. Returns the
// receiver's time in seconds, or a negative value when it did not finish.
double sbToOurReceiver(const std::vector<std::string>& sbArgs) {
    interop::TempDir temp;
    std::string source = temp.sub("source"), target = temp.sub("target");
    interop::writeFile(source + "/data.bin", interop::randomBytes(kPayload, 6));
    interop::SocatPair pair(temp.path(), interop::PeerLine::Pty);
    if (!pair.ready()) return -1;
    bkAcquire(kPtyPort, kPtyPort);
    if (OpenPort(kPtyPort, pair.ourEnd().c_str(), 115200) != 0) {
        bkRelease();
        return -1;
    }
    bkSetString(kPtyPort, ':', target.c_str());
    interop::PeerProcess sb(sbArgs, source, pair, temp.path() + "/sb.log");
    auto start = std::chrono::steady_clock::now();
    bkStartRx(kPtyPort, nullptr, 'C', 1);
    int32_t driven = interop::driveUntilIdle(kPtyPort, kRealLimit);
    double seconds = secondsSince(start);
    bool ok = driven == 0 && bkGetParameter(kPtyPort, 0) == 0 &&
              sameFile(source + "/data.bin", target + "/data.bin");
    sb.waitFor(std::chrono::seconds(15));
    bkRelease();
    ClosePort(kPtyPort);
    return ok ? seconds : -1;
}

// sb on the peer's end, rb on our end of a fresh pair. rb's time ends when
// it exits with the file complete; its log counts the waits that timed out.
double sbToRb(const std::vector<std::string>& sbArgs, int& timeouts) {
    interop::TempDir temp;
    std::string source = temp.sub("source"), target = temp.sub("target");
    interop::writeFile(source + "/data.bin", interop::randomBytes(kPayload, 6));
    interop::SocatPair pair(temp.path(), interop::PeerLine::Pty);
    if (!pair.ready()) return -1;
    std::string rbPath = interop::findProgram("rb");
    std::string rbLog = temp.path() + "/rb.log";
    interop::PeerProcess rb({rbPath, "-v"}, target, pair.ourEnd(), rbLog);
    interop::PeerProcess sb(sbArgs, source, pair, temp.path() + "/sb.log");
    auto start = std::chrono::steady_clock::now();
    int status = rb.waitFor(kRealLimit);
    double seconds = secondsSince(start);
    bool ok = status == 0 && sameFile(source + "/data.bin", target + "/data.bin");
    std::string log = interop::readFile(rbLog);
    timeouts = 0;
    for (std::size_t at = log.find("TIMEOUT"); at != std::string::npos;
         at = log.find("TIMEOUT", at + 1)) {
        ++timeouts;
    }
    // sb may wait on for an end-of-batch ACK that rb's exit flushed away.
    sb.waitFor(std::chrono::seconds(15));
    return ok ? seconds : -1;
}

std::string timeText(double seconds) {
    if (seconds < 0) return "failed";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

void ptyComparison(const char* name, const std::vector<std::string>& sbArgs) {
    double ours = sbToOurReceiver(sbArgs);
    int timeouts = 0;
    double theirs = sbToRb(sbArgs, timeouts);
    std::printf("  %-18s our receiver %s, rb %s (rb timed out %d times)", name,
                timeText(ours).c_str(), timeText(theirs).c_str(), timeouts);
    if (ours > 0 && theirs > 0) std::printf(", time ratio ours/rb %.3f", ours / theirs);
    std::printf("\n");
}

}  // namespace

int main() {
    std::printf("BKT64 block transfer, 1 MiB payload\n");
    std::printf("Virtual null-modem at %d chars/s (115200 baud), virtual clock:\n", kLineRate);
    virtualNullModem("YMODEM-1K", 'C');
    virtualNullModem("YMODEM-G", 'G');

    std::string sb = interop::findProgram("sb");
    if (sb.empty() || interop::findProgram("rb").empty() || interop::findProgram("socat").empty()) {
        std::printf("Pty pair: skipped (needs lrzsz sb, rb and socat)\n");
        return 0;
    }
    std::printf("Pty pair made by socat, real time, lrzsz sb sending:\n");
    ptyComparison("YMODEM (128)", {sb, "-q", "data.bin"});
    ptyComparison("YMODEM-1K (sb -k)", {sb, "-q", "-k", "data.bin"});
    return 0;
}
