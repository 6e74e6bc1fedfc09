#include "cli/block_drive.h"

#include <algorithm>

#include "cli/interrupt.h"
#include "cli/wall_clock.h"
#include "serial_port/plk64.h"

namespace cli {
namespace {

// On the virtual cable a sender is not stepped while more than about two 1K
// packets wait to go out or to be read: characters that reach a full receive
// queue there are lost. (On a device the library itself holds a streaming
// sender back, and the device's queue keeps what it cannot send yet.)
constexpr int32_t kSenderHighWater = 2 * 1030;
// Rest after a round in which nothing moved (on a device it ends early when
// characters arrive). It starts short, so that a reply that comes at once is
// taken at once, and doubles while nothing moves, so that a long wait costs
// little CPU.
constexpr int kFirstRestMicros = 100;
constexpr int kLongestRestMicros = 1000;
constexpr int kStartupRestMicros = 5000;

}  // namespace

DriveOutcome driveBlockEnds(const std::vector<BlockEnd*>& ends, const DriveSettings& settings) {
    DriveOutcome outcome;
    int restMicros = kFirstRestMicros;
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
            if (end->role() == BlockEnd::Role::Sender && settings.peerPortOfSender >= 0) {
                if (TxQue(end->port()) > kSenderHighWater ||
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
        if (moved) {
            restMicros = kFirstRestMicros;
        } else {
            int micros = allStarting ? kStartupRestMicros : restMicros;
            if (settings.rest) {
                settings.rest(micros);
            } else {
                sleepMicroseconds(micros);
            }
            restMicros = std::min(2 * restMicros, kLongestRestMicros);
        }
    }
    if (settings.board != nullptr) settings.board->clear();
    return outcome;
}

}  // namespace cli
