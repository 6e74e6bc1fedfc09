#include "cli/block_drive.h"

#include "cli/interrupt.h"
#include "cli/wall_clock.h"
#include "serial_port/plk64.h"

namespace cli {
namespace {

// A sender is not stepped while more than about two 1K packets wait to go
// out: a streaming ('G') sender never waits for replies, and a packet handed
// to a full transmit queue would be lost.
constexpr int32_t kSenderHighWater = 2 * 1030;
// Rest after a round in which nothing moved: short enough to keep up with
// the line, long enough not to spin a core.
constexpr int kIdleRestMs = 1;
constexpr int kStartupRestMs = 5;

}  // namespace

DriveOutcome driveBlockEnds(const std::vector<BlockEnd*>& ends, const DriveSettings& settings) {
    DriveOutcome outcome;
    for (;;) {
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
        bool allStarting = true;
        for (BlockEnd* end : ends) {
            if (!end->running()) continue;
            if (end->role() == BlockEnd::Role::Sender) {
                if (TxQue(end->port()) > kSenderHighWater) continue;
                if (settings.peerPortOfSender >= 0 &&
                    RxQue(settings.peerPortOfSender) > kSenderHighWater)
                    continue;
            }
            if (end->step()) moved = true;
            if (end->running()) {
                anyRunning = true;
                if (!end->beforeFirstPacket()) allStarting = false;
            }
        }
        if (settings.receiverStartLimit > 0) {
            double now = monotonicSeconds();
            for (BlockEnd* end : ends) {
                if (end->role() == BlockEnd::Role::Receiver && end->beforeFirstPacket() &&
                    now - end->startedAt() > settings.receiverStartLimit) {
                    end->giveUp();
                    outcome.receiverNeverStarted = true;
                }
            }
            if (outcome.receiverNeverStarted) {
                for (BlockEnd* end : ends) end->cancel();
                break;
            }
        }
        if (settings.board != nullptr) {
            for (size_t i = 0; i < ends.size() && i < settings.lanes.size(); ++i)
                settings.board->update(settings.lanes[i], ends[i]->laneStatus());
            settings.board->render();
        }
        if (!anyRunning) break;
        if (!moved) sleepMilliseconds(allStarting ? kStartupRestMs : kIdleRestMs);
    }
    if (settings.board != nullptr) settings.board->clear();
    return outcome;
}

}  // namespace cli
