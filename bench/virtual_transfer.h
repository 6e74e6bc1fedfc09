/* SPDX-License-Identifier: MIT */
// In-process transfers for the benchmarks: pairs of block-transfer ports
// joined by virtual null-modem cables, driven by one application loop on a
// clock that the benchmark moves by hand, so that every figure is
// deterministic and no benchmark ever waits for real time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace bench {

// The four variants the benchmarks compare.
enum class Protocol { Xmodem, Xmodem1K, Ymodem, YmodemG };

struct ProtocolInfo {
    const char* name;
    int32_t oneK;   // bkStartTx oneKflag
    int32_t batch;  // batch (YMODEM) mode
    char startup;   // the receiver's startup character
};
const ProtocolInfo& infoOf(Protocol protocol);
constexpr Protocol kAllProtocols[] = {Protocol::Xmodem, Protocol::Xmodem1K, Protocol::Ymodem,
                                      Protocol::YmodemG};

// A clock moved by hand. While it exists it serves the platform's ticks; the
// drivers' Sleep(0) only counts, so a loop of millions of calls stays cheap.
class SteppedClock : public platform::ClockSource {
  public:
    explicit SteppedClock(uint32_t startTick = 1000);
    ~SteppedClock() override;
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    uint32_t tick() override { return now_; }
    void sleep(uint32_t ms) override;
    platform::LocalTime localTime() override { return {12, 0, 0, 0}; }

    void advance(uint32_t ticks) { now_ += ticks; }
    uint64_t yields() const { return yields_; }
    // When on, Sleep(0) gives up the time slice for real, as on the system clock.
    void setRealYield(bool on) { realYield_ = on; }
    // When on, a sleep of n ms (WaitPorts sleeping on the cables) moves the
    // clock on by n.
    void setSleepAdvances(bool on) { sleepAdvances_ = on; }

  private:
    uint32_t now_;
    uint64_t yields_ = 0;
    uint64_t sleeps_ = 0;
    bool realYield_ = false;
    bool sleepAdvances_ = false;
};

// The library-wide timing settings of a run, in ticks of the benchmark's
// clock. One tick is normally a millisecond; a benchmark may make it shorter
// and scale these with it.
struct Timing {
    uint32_t timeUnit = 1000;
    int32_t startupSeconds = 60;  // stored as seconds x 1000 ticks
};

// A throw-away directory under /tmp, removed with its contents.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Reproducible file content.
std::string randomContent(std::size_t length, uint64_t seed);
std::string readWholeFile(const std::string& path);
bool writeWholeFile(const std::string& path, const std::string& content);

// One sender and its receiver.
struct Lane {
    int32_t sender = 0;
    int32_t receiver = 0;
    std::string fileName;  // in the source directory
    std::string expected;  // what the receiver's file must hold
    int32_t txState = 0;   // last driver results; 0 or below: stopped
    int32_t rxState = 0;
    int32_t txResult = 0;  // result codes once stopped
    int32_t rxResult = 0;
    uint32_t doneTicks = 0;   // ticks from the start until both ends stopped
    uint64_t donePasses = 0;  // passes of the drive loop until then
    bool done = false;
};

struct DriveOptions {
    // Driver calls per port in each tick; 0: a busy application, which keeps
    // calling every port until a whole pass changes no state.
    int callsPerTick = 0;
    int maxPassesPerTick = 4096;  // bound for the busy loop
    uint32_t limitTicks = 0;      // 0: no limit (the run ends when all lanes stop)
    // Above 0: after a quiet pass the loop sleeps in WaitPortsReady on every
    // running port, up to this many ticks, instead of moving on one tick (the
    // clock must advance on sleeps). After a wake it steps only the ports
    // that are ready (and, pass after pass, those whose state moved), and
    // every port once the time runs out or fullPassTicks have passed since
    // the last pass over all of them: the libraries' holds and deadlines run
    // on the clock, not on characters.
    int32_t waitLimitTicks = 0;
    int32_t fullPassTicks = 10;
    std::function<void()> onTick;  // called after each tick's calls
};

struct DriveStats {
    uint32_t ticks = 0;        // from the start until every lane stopped
    uint64_t driverCalls = 0;  // bkDriver calls, all ports
    uint64_t passes = 0;       // passes over the lanes
};

// pairs lanes on ports 0/1, 2/3, ...; each sends one file of fileBytes.
// The clock must be installed before construction (the cables read it).
class VirtualTransfers {
  public:
    VirtualTransfers(int pairs, int32_t charsPerSecond, std::size_t fileBytes, Protocol protocol,
                     const Timing& timing, uint64_t seed = 1);
    ~VirtualTransfers();
    VirtualTransfers(const VirtualTransfers&) = delete;
    VirtualTransfers& operator=(const VirtualTransfers&) = delete;

    bool ready() const { return ready_; }
    // Starts every lane and drives them all until they have stopped.
    DriveStats run(SteppedClock& clock, const DriveOptions& options);
    std::vector<Lane>& lanes() { return lanes_; }
    // Lanes whose both ends succeeded and whose file arrived byte for byte.
    int verifiedLanes(std::string* firstProblem) const;
    std::size_t payloadBytes() const { return fileBytes_ * lanes_.size(); }

  private:
    std::string receivedPath(const Lane& lane) const;
    // Sleeps in WaitPortsReady; marks the ready ports in stepNext_. False when
    // the time ran out with none ready.
    bool waitOnRunningPorts(SteppedClock& clock, int32_t limitTicks);

    ScratchDir scratch_;
    std::string sourceDir_;
    std::string targetDir_;
    Protocol protocol_;
    std::size_t fileBytes_;
    std::vector<Lane> lanes_;
    bool ready_ = false;
    // The ports the loop waits on, kept from one wait to the next as an
    // application serving many ports would; rebuilt when an end has stopped.
    std::vector<int32_t> waitList_;
    std::vector<int32_t> readyList_;
    std::size_t waitListEnds_ = 0;
    std::vector<char> stepNext_;  // by port: step it in the next pass
};

// Restores the library's default settings (they outlive bkRelease).
void restoreDefaultSettings();

}  // namespace bench
