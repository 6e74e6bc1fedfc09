/* SPDX-License-Identifier: MIT */
// The loop that drives one or two block-transfer ends until they are done:
// one bkDriver call per end per round, a sleep in WaitPorts when a round moved
// nothing (until a character comes or one of the library's time limits may
// run out), a sender held back while its line is still busy, the progress
// display, and Ctrl-C.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "cli/block/block_end.h"
#include "cli/line_transfer.h"
#include "cli/progress.h"
#include "cli/wake_schedule.h"

namespace cli {

struct DriveSettings {
    ProgressBoard* board = nullptr;
    std::vector<int> lanes;            // the board lane of each end, in order
    double receiverStartLimit = 0;     // seconds a receiver waits for the first packet; 0: no limit
    int peerPortOfSender = -1;         // loopback: the port the sender's packets arrive at
    std::function<bool()> shouldStop;  // polled each round; true cancels every end
    // The library's time limits (blockTimeLimitsMs): after a round in which
    // nothing moved the loop sleeps until a character comes or one of them
    // may run out.
    std::vector<int64_t> libraryLimitsMs;
};

struct DriveOutcome {
    int signal = 0;  // the signal that stopped the loop, or 0
    bool receiverNeverStarted = false;
    bool stopped = false;  // shouldStop asked to end
};

// The block-transfer ends of one line (one, or both over the virtual cable)
// as one transfer of the drive loop.
class BlockLineTransfer : public LineTransfer {
  public:
    BlockLineTransfer(const std::vector<BlockEnd*>& ends, const DriveSettings& settings);

    const std::vector<int32_t>& ports() const override { return ports_; }
    bool done() const override { return done_; }
    int64_t wakeAtMs() const override { return wakeAt_; }
    void interrupt(int signal) override;
    bool step(bool charactersCame) override;
    const DriveOutcome& outcome() const { return outcome_; }

  private:
    void cancelAll();
    void showProgress();

    std::vector<BlockEnd*> ends_;
    DriveSettings settings_;
    WakeSchedule schedule_;
    std::vector<int32_t> ports_;
    DriveOutcome outcome_;
    bool done_ = false;
    int64_t wakeAt_ = 0;
};

DriveOutcome driveBlockEnds(const std::vector<BlockEnd*>& ends, const DriveSettings& settings);

}  // namespace cli
