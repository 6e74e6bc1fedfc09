/* SPDX-License-Identifier: MIT */
// The inside of a port: one backend per open port, chosen when it is opened.
#pragma once

#include <cstdint>
#include <memory>

#include "serial_port/plk64.h"
#include "serial_port/wait_hint.h"

namespace plk {

class WaitSet;

class PortBackend {
  public:
    virtual ~PortBackend() = default;
    virtual int32_t getChar() = 0;
    virtual int32_t putChar(uint8_t ch) = 0;
    virtual int32_t getBlock(uint8_t* buffer, int32_t count) = 0;
    virtual int32_t putBlock(const uint8_t* buffer, int32_t count) = 0;
    virtual int32_t rxQue() = 0;
    virtual int32_t txQue() = 0;
    virtual int32_t cts() = 0;
    virtual int32_t rxFlush() = 0;
    virtual int32_t txFlush() = 0;
    virtual int32_t setRts(bool on) = 0;
    virtual int32_t setQueueSizes(int32_t rxSize, int32_t txSize) = 0;
    virtual int32_t setLineFaults(int32_t flipsPerMillion, int32_t dropsPerMillion,
                                  uint32_t seed) = 0;
    virtual int32_t overrunCount() = 0;
    // Copies waiting received characters without taking them (arguments
    // already checked); lines that cannot keep this answer.
    virtual int32_t peekBlock(uint8_t* /*buffer*/, int32_t /*count*/) { return PLK_RANGE; }
    // Framing and flow control (arguments already checked); lines without
    // them keep this answer.
    virtual int32_t setLineFormat(int32_t /*dataBits*/, int32_t /*parity*/, int32_t /*stopBits*/,
                                  int32_t /*flow*/) {
        return PLK_RANGE;
    }

    // SetWriteGathering: a backend that holds writes to send them together
    // does so only while this is on (and lets what it holds go when it is
    // turned off); one that delivers each write at once keeps this answer.
    virtual int32_t setWriteGathering(bool /*on*/) { return 0; }
    // A break on the line (SetBreak); lines that carry none keep this.
    virtual int32_t setBreak(bool /*on*/) { return PLK_NOT_SUPPORTED; }

    // For WaitPorts: true when the port is ready now for events (PLK_WAIT_RX,
    // PLK_WAIT_TX); otherwise adds to set what to sleep on until it may be
    // (a descriptor, an event handle, or a tick to be looked at again).
    // Characters held for sending go out here. The default, for a backend
    // with nothing to sleep on, answers from RxQue and asks to be looked at
    // again within a millisecond.
    virtual bool prepareWait(int32_t events, WaitSet& set);

    // The backend's own answer to a wait for PLK_WAIT_RX alone while nothing
    // is due, when it keeps one (see WaitHint); null when WaitPorts must ask.
    const WaitHint* waitHint() const { return waitHint_; }

  protected:
    void keepWaitHint(const WaitHint* hint) { waitHint_ = hint; }

  private:
    const WaitHint* waitHint_ = nullptr;
};

constexpr int32_t kPortCount = 256;
constexpr int32_t kDefaultRxQueueSize = 4096;
constexpr int32_t kDefaultTxQueueSize = 16384;
constexpr int32_t kMinQueueSize = 16;
constexpr int32_t kMaxQueueSize = 16 * 1024 * 1024;

// Puts a backend on a closed port: 0, -1 for a bad index, -2 when the port is
// open already. Tests use it to put a scripted line on a port.
int32_t attachBackend(int32_t port, std::unique_ptr<PortBackend> backend);
// The backend of an open port, or nullptr.
PortBackend* backendOf(int32_t port);
// The whole table, kPortCount slots indexed by port (empty when closed), for
// a call that looks up many ports at once.
const std::unique_ptr<PortBackend>* backendSlots();
// Closes the port: 0, -1 or -3.
int32_t detachBackend(int32_t port);

}  // namespace plk
