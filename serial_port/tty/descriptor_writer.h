/* SPDX-License-Identifier: MIT */
// The transmit side of a port on a POSIX descriptor (a tty; sockets and pipes
// the same way): each write goes to the descriptor at once, or, while
// gathering is on, characters written one after another are held and leave
// together in one write(), so that a packet's header, data and check cost one
// system call. What the descriptor does not take at once stays queued, so no
// write blocks and no accepted character is lost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serial_port/byte_queue.h"

namespace plk {

class DescriptorWriter {
  public:
    // Held characters leave at the latest when this many are held (or the
    // transmit queue size, when that is smaller).
    static constexpr std::size_t kHoldSize = 4096;

    explicit DescriptorWriter(int fd) : fd_(fd) {}

    // PutChar and PutBlock: refuses (PLK_BUFFERS) only when the transmit
    // queue already holds its size, otherwise takes all count characters
    // and answers result. Without gathering they go to the descriptor now
    // and a failing descriptor answers PLK_IO_ERROR. While gathering, once a
    // write has failed (the held characters are then dropped), each put
    // writes at once and answers PLK_IO_ERROR while the descriptor still
    // fails.
    int32_t put(const uint8_t* bytes, std::size_t count, int32_t result);
    // Hands the held characters to the descriptor as far as it takes them;
    // false on a descriptor error (a full descriptor is no error), which
    // drops them.
    bool flush();
    // True once after held characters were dropped by a failed write: their
    // PutChar and PutBlock had answered success, so the next read reports
    // the loss instead of letting the peer's silence tell it much later.
    bool takeLoss() {
        bool lost = lost_;
        lost_ = false;
        return lost;
    }
    // Drops the held characters (TxFlush).
    void discard() { held_.clear(); }

    std::size_t held() const { return held_.size(); }
    // Held characters plus the descriptor's own output queue.
    std::size_t queued();
    // True while the transmit queue holds less than its size.
    bool hasRoom();
    void setLimit(std::size_t txLimit) { txLimit_ = txLimit; }
    // Turning gathering off lets what is held go at once.
    void setGathering(bool on) {
        gathering_ = on;
        if (!on) flush();
    }

  private:
    int32_t putNow(const uint8_t* bytes, std::size_t count, int32_t result);
    std::size_t holdCapacity() const { return txLimit_ < kHoldSize ? txLimit_ : kHoldSize; }
    // Characters written, 0 when the descriptor takes none now, -1 on an error.
    long writeDescriptor(const uint8_t* bytes, std::size_t count);
    std::size_t outputQueue();

    int fd_;
    ByteQueue held_;
    std::size_t txLimit_ = 16384;
    bool gathering_ = false;
    bool failed_ = false;
    bool lost_ = false;
    // At least what the descriptor's output queue holds: its last measure
    // plus what was written since (the queue only shrinks on its own). While
    // it is below the limit a write needs no measuring.
    std::size_t outputQueueBound_ = 0;
};

}  // namespace plk
