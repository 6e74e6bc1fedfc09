// SPDX-License-Identifier: MIT
// The virtual null-modem cable. Both ends share one Cable; nothing runs on its
// own, so every operation on either end first delivers whatever the clock
// says has crossed the line since the last look.
#include "serial_port/null_modem/null_modem.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

#include "platform/platform.h"
#include "serial_port/byte_queue.h"
#include "serial_port/null_modem/line_faults.h"
#include "serial_port/plk64.h"
#include "serial_port/port_backend.h"
#include "serial_port/shown_count.h"
#include "serial_port/wait_hint.h"
#include "serial_port/wait_set.h"

namespace plk {
namespace {

// Rates are counted in thousandths of a character per millisecond tick, which
// keeps the schedule exact however the clock is advanced.
constexpr int64_t kMillisPerSecond = 1000;

int32_t toCount(std::size_t n) {
    return static_cast<int32_t>(std::min<std::size_t>(n, INT32_MAX));
}

// One end of the cable: what it has received and not read yet, and what it
// has sent that is still on its way to the other end.
struct CableEnd {
    bool open = true;
    bool rts = true;
    ByteQueue received;
    std::size_t rxCapacity = kDefaultRxQueueSize;
    std::size_t txLimit = kDefaultTxQueueSize;
    int64_t overruns = 0;

    ByteQueue inFlight;
    int64_t credit = 0;  // thousandths of a character the line has carried but not delivered
    uint32_t lastTick = 0;
    LineFaults faults;

    // What the application has been shown of `received`, and the wait's
    // answer for this end, kept current by every change.
    ShownCount shown;
    WaitHint hint;
    void noteReceived() { hint.unseen = shown.hasNew(received.size()); }
};

class Cable {
  public:
    explicit Cable(int32_t charsPerSecond) : charsPerSecond_(charsPerSecond) {
        uint32_t now = platform::tickCount();
        for (CableEnd& e : ends_) e.lastTick = now;
        advancedAt_ = now;
    }

    CableEnd& end(int side) { return ends_[static_cast<std::size_t>(side)]; }
    CableEnd& peerOf(int side) { return end(1 - side); }

    // Delivers, both ways, everything that has finished crossing the line by now.
    void advance() {
        if (charsPerSecond_ != 0) advanceTo(platform::tickCount());
    }
    // A second look at the same tick finds nothing more on its way in: every
    // call of a loop that polls its ports within one tick costs a compare.
    void advanceTo(uint32_t now) {
        if (charsPerSecond_ != 0 && now != advancedAt_) catchUp(now);
    }

    // Puts characters on the line from `side`. With the other end closed they
    // go nowhere, as on a cable with nobody at the far end.
    void send(int side, const uint8_t* bytes, std::size_t count) {
        if (!peerOf(side).open) return;
        if (charsPerSecond_ == 0) {
            arrive(side, bytes, count);
        } else {
            bool wasIdle = end(side).inFlight.empty();
            end(side).inFlight.append(bytes, count);
            if (wasIdle) noteDue(1 - side);
        }
    }

    // Sets the due tick in the hint of the end `to` from what is on its way
    // there: the next character needs what its line has not yet carried of
    // it, counted from the tick the line was last brought up to.
    void noteDue(int to) {
        WaitHint& hint = end(to).hint;
        int32_t ms = msUntilDelivered(1 - to, 1);
        hint.hasDue = ms >= 0;
        if (hint.hasDue) hint.due = peerOf(to).lastTick + static_cast<uint32_t>(ms);
    }

    // Milliseconds until `count` more of the characters on their way from
    // `from` have arrived, at least 1; -1 when they never will (no rate, or
    // fewer on the line).
    int32_t msUntilDelivered(int from, std::size_t count) {
        const CableEnd& e = end(from);
        if (charsPerSecond_ == 0 || count == 0 || e.inFlight.size() < count) return -1;
        int64_t needed = static_cast<int64_t>(count) * kMillisPerSecond - e.credit;
        // At a thousand characters a second or more the next one is always
        // at most one tick away: no division for the common question.
        if (needed <= charsPerSecond_) return 1;
        int64_t ms = (needed + charsPerSecond_ - 1) / charsPerSecond_;
        return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(ms, 1), INT32_MAX));
    }

    // What the closing end had already sent still arrives; what was on its way
    // to it has nowhere to go.
    void close(int side) {
        CableEnd& e = end(side);
        e.open = false;
        e.received.clear();
        e.noteReceived();
        peerOf(side).inFlight.clear();
        peerOf(side).credit = 0;
        noteDue(side);
    }

  private:
    // Kept out of line so that the callers' usual case, nothing new since
    // this tick's look, stays a compare.
    [[gnu::noinline]] void catchUp(uint32_t now) {
        advancedAt_ = now;
        deliver(0, now);
        deliver(1, now);
        noteDue(0);
        noteDue(1);
    }

    void deliver(int from, uint32_t now) {
        CableEnd& e = end(from);
        int32_t elapsed = platform::tickDifference(now, e.lastTick);
        e.lastTick = now;
        // An idle line banks no time: the next character still needs its own
        // time on the wire. A clock that went back delivers nothing.
        if (e.inFlight.empty() || elapsed <= 0) {
            if (e.inFlight.empty()) e.credit = 0;
            return;
        }
        e.credit += static_cast<int64_t>(elapsed) * charsPerSecond_;
        std::size_t due = static_cast<std::size_t>(std::min<int64_t>(
            e.credit / kMillisPerSecond, static_cast<int64_t>(e.inFlight.size())));
        arrive(from, e.inFlight.front(), due);
        e.inFlight.discard(due);
        e.credit = e.inFlight.empty() ? 0 : e.credit - static_cast<int64_t>(due) * kMillisPerSecond;
    }

    // Characters reaching the far end of the line from `from`, after the
    // sender's faults; those meeting a full receive queue are lost and counted.
    void arrive(int from, const uint8_t* bytes, std::size_t count) {
        CableEnd& to = peerOf(from);
        if (!to.open) return;
        LineFaults& faults = end(from).faults;
        if (faults.active()) {
            for (std::size_t i = 0; i < count; ++i) {
                uint8_t ch = bytes[i];
                if (faults.pass(ch)) store(to, &ch, 1);
            }
        } else {
            store(to, bytes, count);
        }
    }

    static void store(CableEnd& to, const uint8_t* bytes, std::size_t count) {
        std::size_t held = to.received.size();
        std::size_t room = held < to.rxCapacity ? to.rxCapacity - held : 0;
        std::size_t kept = std::min(count, room);
        to.received.append(bytes, kept);
        to.overruns += static_cast<int64_t>(count - kept);
        // Nothing shown can exceed what was held before: these are unseen.
        if (kept > 0) to.hint.unseen = true;
    }

    int32_t charsPerSecond_;
    std::array<CableEnd, 2> ends_;
    // The tick both ends were last brought up to.
    uint32_t advancedAt_ = 0;
};

class NullModemPort : public PortBackend {
  public:
    NullModemPort(std::shared_ptr<Cable> cable, int side) : cable_(std::move(cable)), side_(side) {
        keepWaitHint(&self().hint);
    }
    ~NullModemPort() override { cable_->close(side_); }
    NullModemPort(const NullModemPort&) = delete;
    NullModemPort& operator=(const NullModemPort&) = delete;

    int32_t getChar() override {
        cable_->advance();
        CableEnd& me = self();
        if (me.received.empty()) {
            me.shown.shown(0);
            me.hint.unseen = false;
            return PLK_NO_DATA;
        }
        me.shown.taken(1);
        uint8_t ch = me.received.pop();
        me.noteReceived();
        return ch;
    }
    int32_t putChar(uint8_t ch) override {
        cable_->advance();
        if (transmitQueueFull()) return PLK_BUFFERS;
        cable_->send(side_, &ch, 1);
        return ch;
    }
    int32_t getBlock(uint8_t* buffer, int32_t count) override {
        cable_->advance();
        std::size_t got = self().received.take(buffer, static_cast<std::size_t>(count));
        self().shown.taken(got);
        if (got < static_cast<std::size_t>(count)) self().shown.shown(0);
        self().noteReceived();
        return toCount(got);
    }
    int32_t putBlock(const uint8_t* buffer, int32_t count) override {
        cable_->advance();
        if (transmitQueueFull()) return PLK_BUFFERS;
        cable_->send(side_, buffer, static_cast<std::size_t>(count));
        return count;
    }
    int32_t rxQue() override {
        cable_->advance();
        self().shown.shown(self().received.size());
        self().hint.unseen = false;
        return toCount(self().received.size());
    }
    int32_t txQue() override {
        cable_->advance();
        return toCount(self().inFlight.size());
    }
    int32_t cts() override {
        cable_->advance();
        const CableEnd& peer = cable_->peerOf(side_);
        return peer.open && peer.rts ? 1 : 0;
    }
    int32_t rxFlush() override {
        cable_->advance();
        self().received.clear();
        self().shown.shown(0);
        self().hint.unseen = false;
        return 0;
    }
    int32_t txFlush() override {
        cable_->advance();
        self().inFlight.clear();
        self().credit = 0;
        cable_->noteDue(1 - side_);
        return 0;
    }
    int32_t setRts(bool on) override {
        cable_->advance();
        self().rts = on;
        return 0;
    }
    int32_t setQueueSizes(int32_t rxSize, int32_t txSize) override {
        cable_->advance();
        self().rxCapacity = static_cast<std::size_t>(rxSize);
        self().txLimit = static_cast<std::size_t>(txSize);
        return 0;
    }
    int32_t setLineFaults(int32_t flipsPerMillion, int32_t dropsPerMillion,
                          uint32_t seed) override {
        cable_->advance();
        self().faults.configure(flipsPerMillion, dropsPerMillion, seed);
        return 0;
    }
    int32_t overrunCount() override {
        cable_->advance();
        return static_cast<int32_t>(std::min<int64_t>(self().overruns, INT32_MAX));
    }

    // Nothing runs while the application sleeps, so the wait is until the
    // next character is due on the cable's clock: one more arriving here,
    // or one more of ours leaving a full transmit queue.
    bool prepareWait(int32_t events, WaitSet& set) override {
        uint32_t now = set.now();
        cable_->advanceTo(now);
        bool wantRead = (events & PLK_WAIT_RX) != 0;
        bool wantRoom = (events & PLK_WAIT_TX) != 0;
        if (wantRead && self().shown.hasNew(self().received.size())) return true;
        if (wantRoom && !transmitQueueFull()) return true;
        if (wantRead) {
            int32_t ms = cable_->msUntilDelivered(1 - side_, 1);
            if (ms > 0) set.lookAgainAt(now + static_cast<uint32_t>(ms));
        }
        if (wantRoom) {
            std::size_t excess = self().inFlight.size() - self().txLimit + 1;
            int32_t ms = cable_->msUntilDelivered(side_, excess);
            if (ms > 0) set.lookAgainAt(now + static_cast<uint32_t>(ms));
        }
        return false;
    }

  private:
    CableEnd& self() { return cable_->end(side_); }
    // A write is refused only when the characters still on the line already
    // reach the limit; otherwise the whole write is taken.
    bool transmitQueueFull() { return self().inFlight.size() >= self().txLimit; }

    std::shared_ptr<Cable> cable_;
    int side_;
};

bool validPort(int32_t port) {
    return port >= 0 && port < kPortCount;
}

}  // namespace

int32_t connectNullModem(int32_t portA, int32_t portB, int32_t charsPerSecond) {
    if (!validPort(portA) || !validPort(portB) || portA == portB) return PLK_BAD_PORT;
    if (backendOf(portA) != nullptr || backendOf(portB) != nullptr) return PLK_ALREADY_OPEN;
    if (charsPerSecond < 0) return PLK_RANGE;
    auto cable = std::make_shared<Cable>(charsPerSecond);
    auto endA = std::make_unique<NullModemPort>(cable, 0);
    auto endB = std::make_unique<NullModemPort>(cable, 1);
    int32_t result = attachBackend(portA, std::move(endA));
    if (result != 0) return result;
    result = attachBackend(portB, std::move(endB));
    if (result != 0) detachBackend(portA);
    return result;
}

}  // namespace plk
