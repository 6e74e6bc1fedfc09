// SPDX-License-Identifier: MIT
#include "cli/block_drive.h"

#include <algorithm>

#include "cli/interrupt.h"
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

DriveOutcome driveBlockEnds(const std::vector<BlockEnd*>& ends, const DriveSettings& settings) {
    DriveOutcome outcome;
    WakeSchedule schedule(settings.libraryLimitsMs);
    std::vector<int32_t> ports = watchedPorts(ends, settings.peerPortOfSender);
    // Characters came during the last sleep: a library may arm a limit on
    // taking one (an EOT's quiet line) without any other visible change.
    bool charactersCame = false;
    for (;;) {
        int64_t roundMs = monotonicMs();
        if (int signal = interruptSignal()) {
            for (BlockEnd* end : ends) end->cancel();
            outcome.signal = signal;
            break;
        }
        if (settings.shouldStop && settings.shouldStop()) {
            for (BlockEnd* end : ends) end->cancel();
            outcome.stopped = true;
            break;
        }
        bool moved = false;
        bool anyRunning = false;
        bool queueHeld = false;
        for (BlockEnd* end : ends) {
            if (!end->running()) continue;
            if (end->role() == BlockEnd::Role::Sender && settings.peerPortOfSender >= 0) {
                if (TxQue(end->port()) > kSenderHighWater ||
                    RxQue(settings.peerPortOfSender) > kSenderHighWater) {
                    anyRunning = true;
                    continue;
                }
            }
            bool stepMoved = end->step();
            if (stepMoved) moved = true;
            if (stepMoved || charactersCame) schedule.changedAt(roundMs);
            if (end->running()) {
                anyRunning = true;
                if (!stepMoved && end->heldByTransmitQueue()) queueHeld = true;
            }
        }
        if (settings.receiverStartLimit > 0) {
            // The clock is read only while a receiver still waits for its
            // first packet: once data flows this costs nothing per round.
            for (BlockEnd* end : ends) {
                if (end->role() == BlockEnd::Role::Receiver && end->beforeFirstPacket() &&
                    monotonicSeconds() - end->startedAt() > settings.receiverStartLimit) {
                    end->giveUp();
                    outcome.receiverNeverStarted = true;
                }
            }
            if (outcome.receiverNeverStarted) {
                for (BlockEnd* end : ends) end->cancel();
                break;
            }
        }
        // A board that shows nothing (quiet) needs no lane status.
        if (settings.board != nullptr && settings.board->mode() != ProgressBoard::Mode::Off) {
            for (size_t i = 0; i < ends.size() && i < settings.lanes.size(); ++i)
                settings.board->update(settings.lanes[i], ends[i]->laneStatus());
            settings.board->render();
        }
        if (!anyRunning) break;
        charactersCame = false;
        if (moved) continue;
        // Nothing moved: sleep until a character comes or a limit may run out.
        int64_t nowMs = monotonicMs();
        int64_t wakeAt = nowMs + (queueHeld ? kQueueHeldWaitMs : kLongestWaitMs);
        int64_t limit = schedule.nextWake(roundMs);
        if (limit >= 0) wakeAt = std::min(wakeAt, limit);
        if (settings.receiverStartLimit > 0) {
            for (BlockEnd* end : ends) {
                if (end->role() != BlockEnd::Role::Receiver || !end->beforeFirstPacket()) continue;
                auto giveUpMs = static_cast<int64_t>(
                    (end->startedAt() + settings.receiverStartLimit) * 1000.0 + 1.0);
                wakeAt = std::min(wakeAt, giveUpMs);
            }
        }
        int64_t waitMs = std::max<int64_t>(0, wakeAt - nowMs);
        charactersCame = WaitPorts(ports.data(), static_cast<int32_t>(ports.size()), PLK_WAIT_RX,
                                   static_cast<int32_t>(waitMs)) > 0;
    }
    if (settings.board != nullptr) settings.board->clear();
    return outcome;
}

}  // namespace cli
