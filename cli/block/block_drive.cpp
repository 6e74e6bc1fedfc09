// SPDX-License-Identifier: MIT
#include "cli/block/block_drive.h"

#include <algorithm>

#include "cli/drive_loop.h"
#include "cli/line_transfer.h"
#include "cli/wake_schedule.h"
#include "cli/wall_clock.h"
#include "serial_port/plk64.h"

namespace cli {
namespace {

// On the virtual cable a sender is not stepped while more than about two 1K
// packets wait to go out or to be read: characters that reach a full receive
// queue there are lost. (On a device the library itself holds a streaming
// sender back, and the device's queue keeps what it cannot send yet.)
constexpr int32_t kSenderHighWater = 2 * 1030;
// The longest sleep with nothing to wake for: the progress display's pace.
constexpr int64_t kLongestWaitMs = 500;
// A streaming ('G') sender waits in its header state until its transmit queue
// holds no more than a packet; WaitPorts cannot wake for that, so the loop
// looks again this often while it does.
constexpr int64_t kQueueHeldWaitMs = 1;

// The ports whose characters may move an end on.
std::vector<int32_t> watchedPorts(const std::vector<BlockEnd*>& ends, int32_t peerPortOfSender) {
    std::vector<int32_t> ports;
    for (BlockEnd* end : ends) ports.push_back(end->port());
    if (peerPortOfSender >= 0) ports.push_back(peerPortOfSender);
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

}  // namespace

BlockLineTransfer::BlockLineTransfer(const std::vector<BlockEnd*>& ends,
                                     const DriveSettings& settings)
    : ends_(ends),
      settings_(settings),
      schedule_(settings.libraryLimitsMs),
      ports_(watchedPorts(ends, settings.peerPortOfSender)) {}

void BlockLineTransfer::interrupt(int signal) {
    for (BlockEnd* end : ends_) end->cancel();
    outcome_.signal = signal;
    done_ = true;
}

void BlockLineTransfer::cancelAll() {
    for (BlockEnd* end : ends_) end->cancel();
    done_ = true;
}

bool BlockLineTransfer::step(bool charactersCame) {
    // A library may arm a limit on taking a character (an EOT's quiet line)
    // without any other visible change, so characters count as a change.
    int64_t roundMs = monotonicMs();
    if (settings_.shouldStop && settings_.shouldStop()) {
        cancelAll();
        outcome_.stopped = true;
        return false;
    }
    bool moved = false;
    bool anyRunning = false;
    bool queueHeld = false;
    for (BlockEnd* end : ends_) {
        if (!end->running()) continue;
        if (end->role() == BlockEnd::Role::Sender && settings_.peerPortOfSender >= 0) {
            if (TxQue(end->port()) > kSenderHighWater ||
                RxQue(settings_.peerPortOfSender) > kSenderHighWater) {
                anyRunning = true;
                continue;
            }
        }
        bool stepMoved = end->step();
        if (stepMoved) moved = true;
        if (stepMoved || charactersCame) schedule_.changedAt(roundMs);
        if (end->running()) {
            anyRunning = true;
            if (!stepMoved && end->heldByTransmitQueue()) queueHeld = true;
        }
    }
    if (settings_.receiverStartLimit > 0) {
        // The clock is read only while a receiver still waits for its first
        // packet: once data flows this costs nothing per step.
        for (BlockEnd* end : ends_) {
            if (end->role() == BlockEnd::Role::Receiver && end->beforeFirstPacket() &&
                monotonicSeconds() - end->startedAt() > settings_.receiverStartLimit) {
                end->giveUp();
                outcome_.receiverNeverStarted = true;
            }
        }
        if (outcome_.receiverNeverStarted) {
            cancelAll();
            return false;
        }
    }
    showProgress();
    if (!anyRunning) {
        done_ = true;
        return moved;
    }
    if (moved) return true;
    // Nothing moved: look again when a limit may run out (or a character comes).
    int64_t nowMs = monotonicMs();
    wakeAt_ = nowMs + (queueHeld ? kQueueHeldWaitMs : kLongestWaitMs);
    int64_t limit = schedule_.nextWake(roundMs);
    if (limit >= 0) wakeAt_ = std::min(wakeAt_, limit);
    if (settings_.receiverStartLimit > 0) {
        for (BlockEnd* end : ends_) {
            if (end->role() != BlockEnd::Role::Receiver || !end->beforeFirstPacket()) continue;
            auto giveUpMs = static_cast<int64_t>(
                (end->startedAt() + settings_.receiverStartLimit) * 1000.0 + 1.0);
            wakeAt_ = std::min(wakeAt_, giveUpMs);
        }
    }
    return false;
}

void BlockLineTransfer::showProgress() {
    // A board that shows nothing (quiet) needs no lane status.
    ProgressBoard* board = settings_.board;
    if (board == nullptr || board->mode() == ProgressBoard::Mode::Off) return;
    for (size_t i = 0; i < ends_.size() && i < settings_.lanes.size(); ++i)
        board->update(settings_.lanes[i], ends_[i]->laneStatus());
    board->render();
}

DriveOutcome driveBlockEnds(const std::vector<BlockEnd*>& ends, const DriveSettings& settings) {
    BlockLineTransfer line(ends, settings);
    driveLines({&line});
    if (settings.board != nullptr) settings.board->clear();
    return line.outcome();
}

}  // namespace cli
