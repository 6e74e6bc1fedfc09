// SPDX-License-Identifier: MIT
// ZMODEM figures. Prints, never fails on speed (exits 1 only when a transfer
// fails or a file arrives wrong):
//  1. 1 MiB of random data between our sender and our receiver over the
//     virtual null-modem at a simulated 115200 baud (11,520 characters a
//     second) on a clock the benchmark moves itself: the payload rate, its
//     share of the line, and ZMODEM's own limit for this data (escaped data,
//     subpacket ends and CRCs, the frames around the file).
//  2. 4 MiB over pty pairs made by socat, to lrzsz's rz behind socat: sent
//     by our sender and by lrzsz's sz in the same run, and from sz to our
//     receiver: wall time and CPU time per MiB of each, and the ratios.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "serial_port/plk64.h"
#include "tests/support/peer_process.h"
#include "zmodem/frame_writer.h"
#include "zmodem/zmt64.h"

namespace {

// At 11,520 characters a second this payload needs at least 91 simulated seconds (1,048,576 /
// 11,520), before any protocol cost.
constexpr std::size_t kVirtualPayload = 1024 * 1024;
constexpr std::size_t kPtyPayload = 4 * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;
// 115200 baud at ten bits a character: start bit, eight data bits and stop bit.
constexpr int32_t kLineRate = 11520;
constexpr int32_t kSender = 0;
constexpr int32_t kReceiver = 1;
constexpr int32_t kPtyPort = 2;
// The line carries about 11.5 characters per simulated millisecond; within that time each end gets
// up to this many driver steps.
constexpr int kCallsPerMs = 4;
// Simulated time, so a stalled transfer is given up after 1,800,000 clock steps, however long
// those take in reality.
constexpr uint32_t kVirtualLimitMs = 30 * 60 * 1000;
constexpr auto kRealLimit = std::chrono::seconds(120);
// An odd count gives the median a true middle run when all of them succeed.
constexpr int kPtyRuns = 3;

// Time stands still here until advance() is called, so the measured duration depends on the number
// of loop rounds and not on the speed of the machine.
class VirtualClock : public platform::ClockSource {
  public:
    uint32_t tick() override { return now_; }
    // Returns at once and leaves the time alone: a sleep that moved the clock would add time the
    // benchmark loop did not count out.
    void sleep(uint32_t) override {}
    platform::LocalTime localTime() override { return {12, 0, 0, 0}; }
    void advance(uint32_t ms) { now_ += ms; }

  private:
    uint32_t now_ = 1000;
};

// User plus system time in seconds, cumulative, so callers subtract an earlier reading.
// RUSAGE_CHILDREN covers only children that have ended and been waited for; a reading taken before
// the wait misses them.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool sameFile(const std::string& path, const std::string& content) {
    return interop::readFile(path) == content;
}

// Characters ZMODEM must send for a file of this content in subpackets of
// `subpacket` bytes with CRC-32: the escaped data, ZDLE and the end of each
// subpacket and its escaped CRC (about 4.1 characters), and the frames
// around the file (ZRQINIT, ZFILE with its subpacket, ZDATA, ZEOF, ZFIN, OO).
double zmodemCharacters(const std::string& content, int32_t subpacket) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
    double chars =
        static_cast<double>(zmt::escapedLength(bytes, static_cast<int32_t>(content.size()), false));
    // Rounds up, so a partial last subpacket counts as one: 1 MiB gives 1024 subpackets of 1024
    // bytes or 128 of 8192.
    double subpackets = static_cast<double>((content.size() + subpacket - 1) / subpacket);
    // Two characters end a subpacket, and each of the four CRC bytes counts as 1 + 7/256
    // characters, since 7 in 256 are taken to need an escape. That makes about 6.11 per subpacket:
    // 6,256 characters for 1024 subpackets, 782 for 128.
    chars += subpackets * (2 + 4 * (1 + 7.0 / 256));
    // The frames around the file add a fixed 128 characters, whatever the subpacket size.
    chars += 3 + 21 + 2 * 14 + 40 + 14 + 20 + 2;
    return chars;
}

// Runs the same file once per subpacket size. A failed transfer sets the status to 1 but the next
// size is still tried.
int virtualFigures() {
    std::printf("== ZMODEM over the virtual null-modem, 115200 baud, 1 MiB of random data\n");
    std::string dir = std::filesystem::temp_directory_path() / "zmodem_bench_virtual";
    // The directory name is fixed, so whatever an earlier run left there has to go first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/in");
    std::string content = interop::randomBytes(kVirtualPayload, 21);
    interop::writeFile(dir + "/payload.bin", content);
    int status = 0;
    for (int32_t subpacket : {1024, 8192}) {
        VirtualClock clock;
        // The clock lives only for this loop round. It is installed before the ports are acquired
        // and must be taken out again before the round ends, or the platform layer would keep a
        // pointer to a dead object.
        platform::setClockSource(&clock);
        zmAcquire(kSender, kReceiver);
        ConnectPorts(kSender, kReceiver, kLineRate);
        zmSetParameter(0, ZM_SET_SUBPACKET_SIZE, subpacket);
        zmSetString(kSender, ':', dir.c_str());
        zmSetString(kReceiver, ':', (dir + "/in").c_str());
        // Without this, the file received in the previous round could satisfy the comparison even
        // if this round delivered nothing.
        std::filesystem::remove(dir + "/in/payload.bin");
        zmStartRx(kReceiver, 0);
        zmStartTx(kSender, "payload.bin", 0);
        // Tick differences are unsigned, so they stay right even if the counter wraps.
        uint32_t started = clock.tick();
        // Starting at 1 gets both ends into the loop. Once a driver returns 0 or a negative code,
        // that end is not called again while the other finishes.
        int32_t tx = 1, rx = 1;
        while ((tx > 0 || rx > 0) && clock.tick() - started < kVirtualLimitMs) {
            for (int i = 0; i < kCallsPerMs; ++i) {
                // Both ends take turns in one thread, so neither may block waiting for the other.
                if (tx > 0) tx = zmDriver(kSender);
                if (rx > 0) rx = zmDriver(kReceiver);
            }
            clock.advance(1);
        }
        double seconds = (clock.tick() - started) / 1000.0;
        // The results are read while the ports are still acquired. A zero result from both ends is
        // not enough; the received bytes must match too.
        bool ok = zmGetParameter(kSender, ZM_GET_RESULT) == 0 &&
                  zmGetParameter(kReceiver, ZM_GET_RESULT) == 0 &&
                  sameFile(dir + "/in/payload.bin", content);
        zmRelease();
        ClosePort(kSender);
        ClosePort(kReceiver);
        // Also reached by a failed round, because the check for failure comes after the clean-up.
        platform::setClockSource(nullptr);
        if (!ok) {
            std::printf("subpackets of %d: transfer FAILED\n", subpacket);
            status = 1;
            continue;
        }
        double rate = kVirtualPayload / seconds;
        // Payload share of all characters sent, times the line rate. If escaping made 1,077,248
        // characters, 1024-byte subpackets would bring the total to 1,083,632 and the limit to
        // about 11,147 bytes/s, 96.8% of the line.
        double limit = kVirtualPayload / zmodemCharacters(content, subpacket) * kLineRate;
        std::printf(
            "subpackets of %5d: %.2f s, %.0f bytes/s = %.1f%% of the line; ZMODEM's own limit "
            "for this data %.0f bytes/s (%.1f%% of the line); reached %.1f%% of it\n",
            subpacket, seconds, rate, 100 * rate / kLineRate, limit, 100 * limit / kLineRate,
            100 * rate / limit);
    }
    std::filesystem::remove_all(dir);
    return status;
}

// Steps the driver until it reports 0 or a negative code, which is passed on. After kRealLimit of
// real time the transfer is aborted and -1 returned, so a hung peer cannot hang the benchmark.
int32_t driveUntilIdle(int32_t port) {
    auto giveUp = std::chrono::steady_clock::now() + kRealLimit;
    for (;;) {
        int32_t result = zmDriver(port);
        if (result <= 0) return result;
        if (std::chrono::steady_clock::now() > giveUp) {
            zmAbort(port);
            return -1;
        }
        // Pausing only when no received characters wait keeps idle polling out of the CPU figure
        // without holding up data that has already arrived.
        if (RxQue(port) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Times are in seconds for the whole payload. A run counts as failed until ok is set, so an early
// return needs no further marking.
struct PtyRun {
    bool ok = false;
    double wall = 0;
    double senderCpu = 0;
    double receiverCpu = 0;
    std::string detail;  // why a run failed
};

enum class Pairing { OursToRz, SzToRz, SzToOurs };

// Makes one transfer in fresh directories. CPU time of our end comes from this process's own
// usage, that of sz and rz from the usage of finished children.
PtyRun ptyRun(Pairing pairing, const std::string& sz, const std::string& rz) {
    PtyRun run;
    interop::TempDir temp;
    std::string source = temp.sub("source"), target = temp.sub("target");
    std::string content = interop::randomBytes(kPtyPayload, 33);
    interop::writeFile(source + "/payload.bin", content);
    std::string log = temp.path() + "/peer.log";
    // rz's last word is its ZFIN: on a socket, its exit cannot flush it away.
    interop::SocatPair pair(temp.path(), pairing == Pairing::SzToOurs ? interop::PeerLine::Pty
                                                                      : interop::PeerLine::Socket);
    if (!pair.ready()) return run;
    // Both usage counters run on from earlier runs, hence the baselines. They are taken after the
    // payload is made and written, so that work is not charged to the transfer.
    double selfBefore = cpuSeconds(RUSAGE_SELF);
    double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
    auto started = std::chrono::steady_clock::now();
    if (pairing == Pairing::OursToRz) {
        interop::PeerProcess receiver({rz}, target, pair, log);
        OpenPort(kPtyPort, pair.ourEnd().c_str(), 115200);
        zmAcquire(kPtyPort, kPtyPort);
        zmSetString(kPtyPort, ':', source.c_str());
        zmStartTx(kPtyPort, "payload.bin", 0);
        int32_t driven = driveUntilIdle(kPtyPort);
        int32_t result = zmGetParameter(kPtyPort, ZM_GET_RESULT);
        run.wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Read before waiting for rz, so the figure covers our sending only.
        run.senderCpu = cpuSeconds(RUSAGE_SELF) - selfBefore;
        // The wait must come before the next reading, as rz's CPU time is added to the children's
        // total only once it has been waited for.
        int peerStatus = receiver.waitFor(std::chrono::seconds(15));
        run.receiverCpu = cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
        zmRelease();
        ClosePort(kPtyPort);
        run.ok = driven == 0 && result == 0 && peerStatus == 0;
    } else if (pairing == Pairing::SzToRz) {
        interop::PeerProcess receiver({rz}, target, pair, log);
        interop::PeerProcess sender({sz, "payload.bin"}, source, pair.ourEnd(), log + ".sz");
        int senderStatus = sender.waitFor(kRealLimit);
        // Read between the two waits, this separates the programs: with 1.0 s before, 1.2 s here
        // and 1.5 s after rz, sz used 0.2 s and rz 0.3 s. Waiting for both first would merge them.
        double afterSender = cpuSeconds(RUSAGE_CHILDREN);
        int receiverStatus = receiver.waitFor(std::chrono::seconds(15));
        run.wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        run.senderCpu = afterSender - childrenBefore;
        run.receiverCpu = cpuSeconds(RUSAGE_CHILDREN) - afterSender;
        run.ok = senderStatus == 0 && receiverStatus == 0;
        run.detail = "sz status " + std::to_string(senderStatus) + ", rz status " +
                     std::to_string(receiverStatus);
    } else {
        OpenPort(kPtyPort, pair.ourEnd().c_str(), 115200);
        zmAcquire(kPtyPort, kPtyPort);
        zmSetString(kPtyPort, ':', target.c_str());
        // Our receiver is started before sz is launched, so it is ready for the first frame.
        zmStartRx(kPtyPort, 0);
        interop::PeerProcess sender({sz, "payload.bin"}, source, pair, log);
        int32_t driven = driveUntilIdle(kPtyPort);
        int32_t result = zmGetParameter(kPtyPort, ZM_GET_RESULT);
        run.wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        run.receiverCpu = cpuSeconds(RUSAGE_SELF) - selfBefore;
        int peerStatus = sender.waitFor(std::chrono::seconds(15));
        run.senderCpu = cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
        zmRelease();
        ClosePort(kPtyPort);
        run.ok = driven == 0 && result == 0 && peerStatus == 0;
    }
    // Compared after all the figures are taken, so reading the file back costs the run nothing.
    run.ok = run.ok && sameFile(target + "/payload.bin", content);
    return run;
}

// Picks a whole run by wall time, so its CPU figures belong to the same transfer and are not
// medians themselves. The list must not be empty; with two runs the slower one is returned.
PtyRun median(std::vector<PtyRun> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const PtyRun& a, const PtyRun& b) { return a.wall < b.wall; });
    return runs[runs.size() / 2];
}

int ptyFigures() {
    std::string sz = interop::findProgram("sz"), rz = interop::findProgram("rz");
    if (sz.empty() || rz.empty() || interop::findProgram("socat").empty()) {
        // Missing programs are no failure: the status stays 0.
        std::printf("== pty pairs: lrzsz or socat is not installed; left out\n");
        return 0;
    }
    std::printf("== 4 MiB over pty pairs (socat), median of %d runs each, in one run\n", kPtyRuns);
    // The order matters: the ratios below take index 0 as our sender, 1 as the sz to rz reference
    // and 2 as our receiver.
    const struct {
        Pairing pairing;
        const char* name;
    } kPairings[] = {{Pairing::OursToRz, "ZMT64 sender -> rz"},
                     {Pairing::SzToRz, "sz -> rz          "},
                     {Pairing::SzToOurs, "sz -> ZMT64 receiver"}};
    // An entry keeps ok == false when none of its runs succeeded, and the ratios that need it are
    // then left out.
    PtyRun medians[3];
    int status = 0;
    for (int p = 0; p < 3; ++p) {
        std::vector<PtyRun> runs;
        for (int i = 0; i < kPtyRuns; ++i) {
            PtyRun r = ptyRun(kPairings[p].pairing, sz, rz);
            // A failed run makes the exit status 1, but the median is still taken from the runs
            // that worked.
            if (!r.ok) {
                std::printf("%s: run %d FAILED (%s)\n", kPairings[p].name, i + 1, r.detail.c_str());
                status = 1;
                continue;
            }
            runs.push_back(r);
        }
        if (runs.empty()) continue;
        medians[p] = median(runs);
        const PtyRun& m = medians[p];
        double mib = kPtyPayload / kMiB;
        std::printf("%s: wall %.3f s/MiB, sender CPU %.3f s/MiB, receiver CPU %.3f s/MiB\n",
                    kPairings[p].name, m.wall / mib, m.senderCpu / mib, m.receiverCpu / mib);
    }
    if (medians[0].ok && medians[1].ok) {
        // Below 1 means our sender was quicker: 1.5 s against 2.0 s prints 0.75. If no CPU time
        // was measured for sz, 0.00 is printed instead of dividing by zero.
        std::printf("ZMT64 sender / sz: wall %.2f, sender CPU %.2f\n",
                    medians[0].wall / medians[1].wall,
                    medians[1].senderCpu > 0 ? medians[0].senderCpu / medians[1].senderCpu : 0.0);
    }
    if (medians[2].ok && medians[1].ok) {
        std::printf(
            "ZMT64 receiver / rz: wall %.2f, receiver CPU %.2f\n",
            medians[2].wall / medians[1].wall,
            medians[1].receiverCpu > 0 ? medians[2].receiverCpu / medians[1].receiverCpu : 0.0);
    }
    return status;
}

}  // namespace

int main() {
    int status = virtualFigures();
    // The pty figures run even after a virtual failure, and a failure in either part gives exit
    // status 1.
    status |= ptyFigures();
    return status;
}
