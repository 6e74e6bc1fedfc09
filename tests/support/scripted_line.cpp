// SPDX-License-Identifier: MIT
#include "tests/support/scripted_line.h"

#include <algorithm>
#include <memory>

#include "platform/platform.h"
#include "serial_port/plk64.h"

namespace testsupport {

// Plays the far side of a serial port for a test: fed bytes wait in one queue, each stamped with
// the tick from which it may be read, and written bytes collect in two strings. The read, write
// and query calls share one order: log an event, return a queued failure if there is one, and only
// then touch the data. The flushes log too, but always succeed. Ticks come from the platform
// clock, so a test moves time on to release bytes.
void ScriptedLine::feed(std::string_view bytes) {
    feedAt(platform::tickCount(), bytes);
}

// Bytes keep the order of the calls, not of their ticks. After "A" is fed for tick 100 and then
// "B" for tick 50, nothing is readable at tick 60.
void ScriptedLine::feedAt(uint32_t tick, std::string_view bytes) {
    for (char c : bytes) incoming_.push_back(Incoming{tick, static_cast<uint8_t>(c)});
}

// Codes join the end of the queue for that call, so -1 twice and then -2 once gives -1, -1, -2
// before the call works again.
void ScriptedLine::failNext(LineCall call, int32_t code, int times) {
    for (int i = 0; i < times; ++i) failures_[call].push_back(code);
}

// The swap empties written_, so the next take returns only newer bytes; transcript_ keeps
// everything.
std::string ScriptedLine::takeWritten() {
    std::string out;
    out.swap(written_);
    return out;
}

int ScriptedLine::count(LineCall call) const {
    return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                          [call](const LineEvent& e) { return e.call == call; }));
}

// Uses up one queued code; when it returns false, code is left unchanged.
bool ScriptedLine::injectedFailure(LineCall call, int32_t& code) {
    auto found = failures_.find(call);
    if (found == failures_.end() || found->second.empty()) return false;
    code = found->second.front();
    found->second.pop_front();
    return true;
}

void ScriptedLine::record(LineCall call, std::string bytes) {
    events_.push_back(LineEvent{call, std::move(bytes), platform::tickCount()});
}

// Incoming bytes are delivered in order: a timed byte holds back those after it.
int32_t ScriptedLine::readable() const {
    uint32_t now = platform::tickCount();
    int32_t n = 0;
    for (const Incoming& in : incoming_) {
        if (platform::tickIsBefore(now, in.tick)) break;
        ++n;
    }
    return n;
}

int32_t ScriptedLine::getChar() {
    record(LineCall::GetChar);
    int32_t code = 0;
    // The event is already logged, so count() includes failed calls, and the waiting byte stays
    // queued for the next try.
    if (injectedFailure(LineCall::GetChar, code)) return code;
    if (readable() == 0) return PLK_NO_DATA;
    uint8_t c = incoming_.front().byte;
    incoming_.pop_front();
    return c;
}

int32_t ScriptedLine::putChar(uint8_t ch) {
    record(LineCall::PutChar, std::string(1, static_cast<char>(ch)));
    int32_t code = 0;
    if (injectedFailure(LineCall::PutChar, code)) return code;
    written_.push_back(static_cast<char>(ch));
    transcript_.push_back(static_cast<char>(ch));
    return ch;
}

int32_t ScriptedLine::getBlock(uint8_t* buffer, int32_t count) {
    record(LineCall::GetBlock);
    int32_t code = 0;
    if (injectedFailure(LineCall::GetBlock, code)) return code;
    // With 10 asked for and 3 readable it delivers 3; with none readable the result is 0, not
    // PLK_NO_DATA.
    int32_t n = std::min(count, readable());
    for (int32_t i = 0; i < n; ++i) {
        buffer[i] = incoming_.front().byte;
        incoming_.pop_front();
    }
    return n;
}

int32_t ScriptedLine::putBlock(const uint8_t* buffer, int32_t count) {
    std::string bytes(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
    record(LineCall::PutBlock, bytes);
    int32_t code = 0;
    if (injectedFailure(LineCall::PutBlock, code)) return code;
    // A block that failed shows its bytes in events() but never reaches written() or transcript().
    written_ += bytes;
    transcript_ += bytes;
    return count;
}

int32_t ScriptedLine::rxQue() {
    record(LineCall::RxQue);
    int32_t code = 0;
    if (injectedFailure(LineCall::RxQue, code)) return code;
    return readable();
}

int32_t ScriptedLine::txQue() {
    record(LineCall::TxQue);
    int32_t code = 0;
    if (injectedFailure(LineCall::TxQue, code)) return code;
    return txQueReport_;
}

int32_t ScriptedLine::cts() {
    record(LineCall::Cts);
    int32_t code = 0;
    if (injectedFailure(LineCall::Cts, code)) return code;
    return cts_ ? 1 : 0;
}

int32_t ScriptedLine::rxFlush() {
    record(LineCall::RxFlush);
    transcript_ += "<RXFLUSH>";
    int32_t n = readable();
    // Only bytes whose tick has come are dropped; those still timed arrive later as scripted.
    incoming_.erase(incoming_.begin(), incoming_.begin() + n);
    return 0;
}

int32_t ScriptedLine::txFlush() {
    record(LineCall::TxFlush);
    transcript_ += "<TXFLUSH>";
    return 0;
}

int32_t ScriptedLine::setRts(bool on) {
    rts_ = on;
    return 0;
}

int32_t ScriptedLine::setQueueSizes(int32_t, int32_t) {
    return 0;
}

int32_t ScriptedLine::setLineFaults(int32_t, int32_t, uint32_t) {
    return PLK_RANGE;
}

ScriptedLine& openScriptedLine(int32_t port) {
    auto line = std::make_unique<ScriptedLine>();
    // Taken before the move, which leaves line null. The object itself stays where it is, so the
    // reference holds for as long as the port keeps the line.
    ScriptedLine& ref = *line;
    plk::detachBackend(port);
    plk::attachBackend(port, std::move(line));
    return ref;
}

}  // namespace testsupport
