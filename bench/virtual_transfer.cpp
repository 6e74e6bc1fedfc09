// SPDX-License-Identifier: MIT
#include "bench/virtual_transfer.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "block_transfer/bkt64.h"
#include "serial_port/plk64.h"

namespace bench {
namespace {

// Builds pairs of ports joined by virtual cables, drives file transfers across them in one thread
// and compares the received files with what was sent. The constructor writes one source file per
// lane and connects its two ports; run() then starts both ends and alternates passes of bkDriver
// calls with moves of the clock until the lanes stop. The outcome of each step is kept in the
// lane's states and in stepNext_, which decides who is stepped next. Check ready() before run(),
// and call verifiedLanes() after it, since it relies on the result codes that run() stores.
constexpr ProtocolInfo kInfo[] = {
    {"XMODEM (128, CRC)", 0, 0, 'C'},
    {"XMODEM-1K", 1, 0, 'C'},
    {"YMODEM (1K)", 1, 1, 'C'},
    {"YMODEM-G", 1, 1, 'G'},
};

constexpr char kPadChar = 0x1A;
constexpr int32_t kXmodemBlock = 128;

// Without batch mode the receiver keeps the sender's padding.
std::string expectedAt(const std::string& data, Protocol protocol) {
    if (infoOf(protocol).batch != 0) return data;
    // Rounds up to whole 128-byte blocks, for XMODEM-1K too: 300 bytes give (300 + 127) / 128 *
    // 128 = 384, and 128 stays 128. Empty data is a separate case because the formula would give
    // 0, while one block of padding is expected.
    std::size_t length = data.empty()
                             ? kXmodemBlock
                             : (data.size() + kXmodemBlock - 1) / kXmodemBlock * kXmodemBlock;
    std::string out = data;
    out.resize(length, kPadChar);
    return out;
}

bool stopped(int32_t state) {
    return state <= 0;
}

}  // namespace

const ProtocolInfo& infoOf(Protocol protocol) {
    // The enum value is the index, so the rows of kInfo must stay in the order of Protocol.
    return kInfo[static_cast<int>(protocol)];
}

SteppedClock::SteppedClock(uint32_t startTick) : now_(startTick) {
    platform::setClockSource(this);
}

SteppedClock::~SteppedClock() {
    platform::setClockSource(nullptr);
}

void SteppedClock::sleep(uint32_t ms) {
    if (ms != 0) {
        ++sleeps_;
        // Without sleepAdvances_ a sleep returns with the tick unchanged, so a wait that relies on
        // sleeping to reach its limit needs the option on.
        if (sleepAdvances_) now_ += ms;
        return;
    }
    ++yields_;
    if (realYield_) sched_yield();
}

ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/serialxfer_bench_XXXXXX";
    // mkdtemp fills in the X's in place, hence a writable array. On failure path_ stays empty,
    // which the VirtualTransfers constructor tests and the destructor skips.
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, as an exception leaving a
    // destructor would end the program.
    std::filesystem::remove_all(path_, ignored);
}

std::string randomContent(std::size_t length, uint64_t seed) {
    // xorshift64*: fast, and the same bytes on every machine.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    // Seed 0 starts from state 1 thanks to the + 1; a zero state would yield zeros for ever.
    std::string out(length, '\0');
    for (std::size_t i = 0; i < length; i += 8) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        uint64_t word = state * 0x2545F4914F6CDD1Dull;
        // Taking bytes by shifts, lowest first, makes the content independent of byte order. The
        // second bound cuts the last word: for length 10 it supplies only 2 bytes.
        for (std::size_t b = 0; b < 8 && i + b < length; ++b) {
            out[i + b] = static_cast<char>((word >> (8 * b)) & 0xFF);
        }
    }
    return out;
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, with no separate error.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeWholeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(out);
}

void restoreDefaultSettings() {
    bkSetParameter(0, BK_SET_RETRY_FACTOR, 2);
    bkSetParameter(0, BK_SET_PAD_CHAR, kPadChar);
    bkSetParameter(0, BK_SET_STARTUP_TIMEOUT, 60);
    bkSetParameter(0, BK_SET_TIME_UNIT, 1000);
    bkSetParameter(0, BK_SET_SHORT_PACKET_NAK, 1);
    bkSetParameter(0, BK_SET_ACK_WAIT_FACTOR, 10);
    bkSetParameter(0, BK_SET_RX_CHAR_FACTOR, 5);
    bkDebug(0);
}

VirtualTransfers::VirtualTransfers(int pairs, int32_t charsPerSecond, std::size_t fileBytes,
                                   Protocol protocol, const Timing& timing, uint64_t seed)
    : protocol_(protocol), fileBytes_(fileBytes) {
    // 128 pairs use ports 0 to 255, which is just what the 256 entries of stepNext_ can index.
    if (scratch_.path().empty() || pairs < 1 || pairs > 128) return;
    sourceDir_ = scratch_.path() + "/source";
    targetDir_ = scratch_.path() + "/target";
    std::error_code error;
    std::filesystem::create_directories(sourceDir_, error);
    std::filesystem::create_directories(targetDir_, error);
    if (error) return;

    // Defaults come first so that settings left by an earlier user of the library do not leak into
    // this run; the timing is then laid over them.
    restoreDefaultSettings();
    bkSetParameter(0, BK_SET_TIME_UNIT, static_cast<int32_t>(timing.timeUnit));
    bkSetParameter(0, BK_SET_STARTUP_TIMEOUT, timing.startupSeconds);
    if (bkAcquire(0, 2 * pairs - 1) != 0) return;

    for (int i = 0; i < pairs; ++i) {
        Lane lane;
        lane.sender = 2 * i;
        lane.receiver = 2 * i + 1;
        char name[32];
        std::snprintf(name, sizeof name, "lane%03d.bin", i);
        lane.fileName = name;
        // Each lane gets its own seed, so lanes normally differ in content and a file delivered to
        // the wrong lane shows up in the comparison.
        std::string data = randomContent(fileBytes, seed + static_cast<uint64_t>(i));
        if (!writeWholeFile(sourceDir_ + "/" + lane.fileName, data)) return;
        lane.expected = expectedAt(data, protocol);
        if (ConnectPorts(lane.sender, lane.receiver, charsPerSecond) != 0) return;
        bkSetString(lane.sender, ':', sourceDir_.c_str());
        bkSetString(lane.receiver, ':', targetDir_.c_str());
        // A lane is added only once its ports are connected. After an early return ready_ stays
        // false and the destructor closes just the lanes listed so far.
        lanes_.push_back(std::move(lane));
    }
    ready_ = true;
}

VirtualTransfers::~VirtualTransfers() {
    for (const Lane& lane : lanes_) {
        bkAbort(lane.sender);
        bkAbort(lane.receiver);
        ClosePort(lane.sender);
        ClosePort(lane.receiver);
    }
    bkRelease();
    restoreDefaultSettings();
}

std::string VirtualTransfers::receivedPath(const Lane& lane) const {
    // Without batch mode the receiver names the file itself.
    std::string name = infoOf(protocol_).batch != 0 ? lane.fileName : "copy_" + lane.fileName;
    // The prefix must match the name that run() hands to bkStartRx.
    return targetDir_ + "/" + name;
}

bool VirtualTransfers::waitOnRunningPorts(SteppedClock& clock, int32_t limitTicks) {
    // Within a run ends only ever stop, so the same number running is the
    // same ports.
    std::size_t running = 0;
    for (const Lane& lane : lanes_) {
        if (lane.done) continue;
        running += (stopped(lane.txState) ? 0 : 1) + (stopped(lane.rxState) ? 0 : 1);
    }
    // An unchanged count lets the lists be reused; run() resets the count to 0, so its first wait
    // rebuilds them.
    if (running != waitListEnds_) {
        waitList_.clear();
        for (const Lane& lane : lanes_) {
            if (lane.done) continue;
            if (!stopped(lane.txState)) waitList_.push_back(lane.sender);
            if (!stopped(lane.rxState)) waitList_.push_back(lane.receiver);
        }
        waitListEnds_ = running;
        readyList_.assign(waitList_.size(), 0);
    }
    uint32_t before = clock.tick();
    int32_t ready = WaitPortsReady(waitList_.data(), static_cast<int32_t>(waitList_.size()),
                                   PLK_WAIT_RX, limitTicks, readyList_.data());
    for (std::size_t i = 0; i < waitList_.size(); ++i) {
        // readyList_ runs parallel to waitList_, so entry i speaks for port waitList_[i]. Marks
        // are only set here; stepEnd replaces them when it steps the port.
        if (readyList_[i] != 0) stepNext_[static_cast<std::size_t>(waitList_[i])] = 1;
    }
    // Ready at once after a pass that changed nothing: on to the next tick,
    // as the loop without the wait does.
    if (clock.tick() == before) clock.advance(1);
    return ready > 0;
}

DriveStats VirtualTransfers::run(SteppedClock& clock, const DriveOptions& options) {
    const ProtocolInfo& info = infoOf(protocol_);
    for (Lane& lane : lanes_) {
        std::string rxName = "copy_" + lane.fileName;
        bkStartRx(lane.receiver, info.batch != 0 ? nullptr : rxName.c_str(), info.startup,
                  info.batch);
        bkStartTx(lane.sender, lane.fileName.c_str(), info.oneK, info.batch);
        // These starting states are what stepEnd compares against; an end already at 0 or below is
        // not stepped at all.
        lane.rxState = bkGetParameter(lane.receiver, BK_GET_STATE);
        lane.txState = bkGetParameter(lane.sender, BK_GET_STATE);
        lane.done = false;
    }
    waitList_.clear();
    waitListEnds_ = 0;
    stepNext_.assign(256, 0);  // every port index PLK64 has
    DriveStats stats;
    uint32_t started = clock.tick();
    uint32_t lastFullPass = started;
    bool fullPass = true;
    std::size_t running = lanes_.size();
    // Steps one end when the pass covers it; a port whose state moved is
    // stepped again in the next pass.
    auto stepEnd = [&](int32_t port, int32_t& laneState, bool& changed) {
        char& next = stepNext_[static_cast<std::size_t>(port)];
        // A stopped end is skipped even on a full pass, so bkDriver is not called again after it
        // reported its end.
        if (stopped(laneState) || !(fullPass || next != 0)) return;
        int32_t state = bkDriver(port);
        next = state != laneState ? 1 : 0;
        changed |= state != laneState;
        laneState = state;
        ++stats.driverCalls;
    };
    for (;;) {
        if (fullPass) lastFullPass = clock.tick();
        for (int pass = 1;; ++pass) {
            bool changed = false;
            for (Lane& lane : lanes_) {
                if (lane.done) continue;
                stepEnd(lane.sender, lane.txState, changed);
                stepEnd(lane.receiver, lane.rxState, changed);
            }
            // Without the wait every pass covers every port.
            fullPass = options.waitLimitTicks <= 0;
            ++stats.passes;
            // With callsPerTick 3 a tick has exactly three passes, changed or not. With 0 it runs
            // until a pass changes nothing, or until maxPassesPerTick cuts off a transfer that
            // keeps moving.
            if (options.callsPerTick > 0 ? pass >= options.callsPerTick
                                         : (!changed || pass >= options.maxPassesPerTick)) {
                break;
            }
        }
        if (options.onTick) options.onTick();
        // Unsigned subtraction stays right when the tick counter wraps: from 4294967290 to 4 is 10
        // ticks.
        uint32_t elapsed = clock.tick() - started;
        for (Lane& lane : lanes_) {
            // One end often stops before the other, so the lane is timed only when both have.
            if (lane.done || !stopped(lane.txState) || !stopped(lane.rxState)) continue;
            lane.done = true;
            lane.doneTicks = elapsed;
            lane.donePasses = stats.passes;
            lane.txResult = bkGetParameter(lane.sender, BK_GET_RESULT);
            lane.rxResult = bkGetParameter(lane.receiver, BK_GET_RESULT);
            --running;
        }
        if (running == 0) break;
        if (options.limitTicks != 0 && elapsed >= options.limitTicks) {
            for (Lane& lane : lanes_) {
                if (lane.done) continue;
                lane.done = true;
                lane.doneTicks = elapsed;
                lane.donePasses = stats.passes;
                // At the limit, an end that had stopped keeps its own result, and one still
                // running is recorded as BK_ABORTED. Its port is left as it is until the
                // destructor calls bkAbort.
                lane.txResult =
                    stopped(lane.txState) ? bkGetParameter(lane.sender, BK_GET_RESULT) : BK_ABORTED;
                lane.rxResult = stopped(lane.rxState) ? bkGetParameter(lane.receiver, BK_GET_RESULT)
                                                      : BK_ABORTED;
            }
            break;
        }
        if (options.waitLimitTicks > 0) {
            bool anyReady = waitOnRunningPorts(clock, options.waitLimitTicks);
            // With fullPassTicks 10 and the last full pass at tick 1000, a wake at 1007 steps only
            // marked ports, while one at 1010 steps all that still run. Without this, steady
            // traffic on some ports could keep the quiet ones from seeing their deadlines.
            fullPass = !anyReady ||
                       clock.tick() - lastFullPass >= static_cast<uint32_t>(options.fullPassTicks);
        } else {
            clock.advance(1);
        }
    }
    stats.ticks = clock.tick() - started;
    return stats;
}

int VirtualTransfers::verifiedLanes(std::string* firstProblem) const {
    int good = 0;
    for (const Lane& lane : lanes_) {
        char problem[160] = "";
        if (lane.txResult != 0 || lane.rxResult != 0) {
            std::snprintf(problem, sizeof problem, "%s: sender result %d, receiver result %d",
                          lane.fileName.c_str(), lane.txResult, lane.rxResult);
        } else if (readWholeFile(receivedPath(lane)) != lane.expected) {
            std::snprintf(problem, sizeof problem, "%s: the received file differs",
                          lane.fileName.c_str());
        } else {
            ++good;
            continue;
        }
        // Only the first failure is kept, so the caller must pass an empty string, or null to get
        // just the count.
        if (firstProblem != nullptr && firstProblem->empty()) *firstProblem = problem;
    }
    return good;
}

}  // namespace bench
