// SPDX-License-Identifier: MIT
#include "cli/zmodem/zmodem_line.h"

#include <algorithm>

#include "cli/wake_schedule.h"
#include "cli/wall_clock.h"
#include "serial_port/plk64.h"
#include "zmodem/zmt64.h"

namespace cli {
namespace {

// The longest rest of a step in which nothing moved: deadlines of the
// library are whole time units, so this late is never noticed.
constexpr int64_t kLongestIdleWaitMs = 100;

ZmodemProgressFigures progressOf(int32_t port) {
    ZmodemProgressFigures p;
    p.values[0] = zmGetParameter(port, ZM_GET_STATE);
    p.values[1] = zmGetParameter(port, ZM_GET_POSITION);
    p.values[2] = zmGetParameter(port, ZM_GET_RX_BYTES);
    p.values[3] = zmGetParameter(port, ZM_GET_TX_BYTES);
    p.values[4] = TxQue(port);
    p.values[5] = RxQue(port);
    return p;
}

// How long a step in which nothing moved may rest: until a character
// comes, or (with characters still queued to go out) about until half of
// them have gone, or a time unit of the library.
int64_t idleWaitMs(const ZmodemLineSettings& settings, int32_t sender) {
    int64_t wait = std::min<int64_t>(kLongestIdleWaitMs, settings.timeUnitMs);
    int32_t queued = sender >= 0 ? TxQue(sender) : 0;
    if (queued > 0) {
        int64_t drainMs =
            settings.baud > 0 ? static_cast<int64_t>(queued) * 10 * 1000 / settings.baud / 2 : 0;
        wait = std::min(wait, drainMs);
    }
    return std::max<int64_t>(1, wait);
}

// A sender that streams reads our cancel only between its writes, and a
// writer blocked on a full line never gets there: what it still sends is
// taken and dropped until the line is quiet (or for a second at most).
void discardUntilQuiet(int32_t port) {
    constexpr double kLongestSeconds = 1.0;
    constexpr int32_t kQuietMs = 200;
    double giveUpAt = monotonicSeconds() + kLongestSeconds;
    char sink[4096];
    while (monotonicSeconds() < giveUpAt) {
        if (RxQue(port) == 0 && WaitPorts(&port, 1, PLK_WAIT_RX, kQuietMs) <= 0) return;
        if (GetBlock(port, sink, sizeof sink) < 0) return;
    }
}

}  // namespace

void SentFiles::look(int32_t sender) {
    if (transferWatcher() == nullptr) return;
    int32_t done = zmGetParameter(sender, ZM_GET_FILES_DONE);
    if (done > confirmed) watchFileDone({name, size, ""});
    confirmed = done;
    name = currentName(sender);
    size = zmGetParameter(sender, ZM_GET_FILE_SIZE);
}

bool ZmodemProgressFigures::operator==(const ZmodemProgressFigures& other) const {
    return std::equal(values, values + 6, other.values);
}

// Shows (unless quiet) the texts the port has queued.
void showMessages(int32_t port, bool quiet, ZmodemProgress& progress) {
    char text[128];
    while (zmGetMessage(port, text, sizeof text) > 0) {
        if (!quiet || text[0] == '!') progress.note(text);
    }
}

std::string currentName(int32_t port) {
    char name[256];
    return zmGetFileName(port, name, sizeof name) > 0 ? std::string(name) : std::string();
}

void ZmodemLineTransfer::cancel() {
    // The other end hears of it through the cancel sequence.
    static const char kCancel[] = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";
    if (tx_ > 0) zmAbort(sender_);
    if (rx_ > 0) zmAbort(receiver_);
    if (!settings_.loopback) {
        PutBlock(ports_[0], kCancel, sizeof kCancel - 1);
        discardUntilQuiet(ports_[0]);
    }
    done_ = true;
}

bool ZmodemLineTransfer::step(bool /*charactersCame*/) {
    if (tx_ > 0) tx_ = zmDriver(sender_);
    if (sender_ >= 0) sentFiles_.look(sender_);
    if (rx_ > 0) rx_ = zmDriver(receiver_);
    if (received_) received_->look();
    if (sender_ >= 0) showMessages(sender_, settings_.quiet, progress_);
    if (receiver_ >= 0 && receiver_ != sender_) showMessages(receiver_, settings_.quiet, progress_);
    progress_.update();
    RoundAnswer answer = settings_.eachRound ? settings_.eachRound() : RoundAnswer::GoOn;
    if (answer == RoundAnswer::Finished) {
        finishedEarly_ = true;
        done_ = true;
        return false;
    }
    if (answer == RoundAnswer::Cancel) {
        cancel();
        return false;
    }
    if (tx_ <= 0 && rx_ <= 0) {
        done_ = true;
        return false;
    }
    // Rest when the step changed nothing the library shows.
    bool moved = false;
    for (size_t i = 0; i < ports_.size(); ++i) {
        ZmodemProgressFigures now = progressOf(ports_[i]);
        if (!(now == before_[i])) moved = true;
        before_[i] = now;
    }
    if (!moved) wakeAt_ = monotonicMs() + idleWaitMs(settings_, sender_);
    return moved;
}

}  // namespace cli
