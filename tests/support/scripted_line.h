/* SPDX-License-Identifier: MIT */
// A port whose incoming characters come from a script and whose outgoing
// characters are recorded, so that a state machine can be driven call by
// call. Incoming bytes may be timed: they become readable once the platform
// tick (usually a VirtualClock) reaches their tick.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "serial_port/port_backend.h"

namespace testsupport {

enum class LineCall { GetChar, PutChar, GetBlock, PutBlock, RxQue, TxQue, Cts, RxFlush, TxFlush };

// One thing the port was asked to do, in order.
struct LineEvent {
    LineCall call;
    std::string bytes;  // what was written (PutChar, PutBlock); empty otherwise
    uint32_t tick;      // platform tick at the call
};

class ScriptedLine : public plk::PortBackend {
  public:
    // Bytes readable at once.
    void feed(std::string_view bytes);
    // Bytes readable from the given tick on (wrap-safe comparison).
    void feedAt(uint32_t tick, std::string_view bytes);
    // The next `times` calls of `call` return `code` instead of working.
    void failNext(LineCall call, int32_t code, int times = 1);
    void setCts(bool on) { cts_ = on; }
    void setTxQueReport(int32_t count) { txQueReport_ = count; }

    // Every byte written so far, in order.
    const std::string& written() const { return written_; }
    // Written bytes with "<TXFLUSH>" and "<RXFLUSH>" markers where flushes came.
    const std::string& transcript() const { return transcript_; }
    std::string takeWritten();
    const std::vector<LineEvent>& events() const { return events_; }
    int count(LineCall call) const;
    // Incoming bytes not read yet, readable or still timed.
    std::size_t pendingIncoming() const { return incoming_.size(); }
    bool rtsOn() const { return rts_; }

    int32_t getChar() override;
    int32_t putChar(uint8_t ch) override;
    int32_t getBlock(uint8_t* buffer, int32_t count) override;
    int32_t putBlock(const uint8_t* buffer, int32_t count) override;
    int32_t rxQue() override;
    int32_t txQue() override;
    int32_t cts() override;
    int32_t rxFlush() override;
    int32_t txFlush() override;
    int32_t setRts(bool on) override;
    int32_t setQueueSizes(int32_t rxSize, int32_t txSize) override;
    int32_t setLineFaults(int32_t flipsPerMillion, int32_t dropsPerMillion, uint32_t seed) override;
    int32_t overrunCount() override { return 0; }

  private:
    struct Incoming {
        uint32_t tick;
        uint8_t byte;
    };
    bool injectedFailure(LineCall call, int32_t& code);
    void record(LineCall call, std::string bytes = {});
    int32_t readable() const;

    std::deque<Incoming> incoming_;
    std::map<LineCall, std::deque<int32_t>> failures_;
    std::string written_;
    std::string transcript_;
    std::vector<LineEvent> events_;
    bool cts_ = true;
    bool rts_ = true;
    int32_t txQueReport_ = 0;
};

// Opens `port` on a new scripted line and returns it; the port owns the line
// until ClosePort.
ScriptedLine& openScriptedLine(int32_t port);

}  // namespace testsupport
