/* SPDX-License-Identifier: MIT */
// The receive side of a port on a device read without waiting (a tty, a
// Windows COM port): one read takes everything that waits, up to the buffer
// size, so that a run of GetChar calls costs one system call. The backend
// only makes the read; this piece keeps the buffer, the characters the
// application has been shown (for WaitPorts) and a read error until a call
// reports it. It makes no system call itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "serial_port/shown_count.h"

namespace plk {

// Where the characters come from: the backend's read call.
class ByteSource {
  public:
    // Characters read into out (at most capacity), 0 when none wait, -1 on an
    // error.
    virtual long readSome(uint8_t* out, std::size_t capacity) = 0;

  protected:
    ~ByteSource() = default;
};

class ReceiveBuffer {
  public:
    ReceiveBuffer(ByteSource& source, std::size_t capacity);

    // GetChar: the next character, PLK_NO_DATA, or PLK_IO_ERROR for a read
    // error not yet reported.
    int32_t getChar();
    // GetBlock (count already checked): characters got, or PLK_IO_ERROR when
    // a read failed before any came.
    int32_t getBlock(uint8_t* out, std::size_t count);
    // PeekBlock: copies up to count waiting characters without taking them,
    // the buffered ones first, then what one read adds behind them.
    int32_t peek(uint8_t* out, std::size_t count);
    // Reads what waits into the free end of the buffer (before a wait, so
    // that the wait sees only characters that arrive after it). Skipped when
    // the last read already emptied the source and nothing since has said
    // it holds more: what comes after that read is news to the wait anyway,
    // so the wait itself sees it.
    void topUp();
    // The caller is about to sleep on the source: whatever wakes it must be
    // read, so the next topUp reads again.
    void beforeSleep() { sourceDrained_ = false; }

    // RxQue: the buffered characters plus deviceWaiting, the ones the device
    // still holds; the answer counts as shown.
    int32_t answerWaiting(std::size_t deviceWaiting);
    // For WaitPorts: a read error to report, or more characters than the
    // application has been shown (the buffered ones plus deviceWaiting).
    bool hasNews(std::size_t deviceWaiting) const;
    // False while the buffer is full: the device then keeps what comes.
    bool hasRoom() const { return tail_ < capacity_; }
    std::size_t buffered() const { return tail_ - head_; }

    // RxFlush: drops the buffered characters and a pending read error.
    void clear();
    // SetQueueSizes: later reads take at most capacity characters; unread
    // ones are kept, even more than that.
    void resize(std::size_t capacity);

  private:
    long read(uint8_t* out, std::size_t capacity);
    // Moves the unread characters to the front of the buffer.
    void compact();
    // One read into the empty buffer; false when nothing came.
    bool fill();
    std::size_t take(uint8_t* out, std::size_t count);
    int32_t takeReadError();

    ByteSource& source_;
    std::vector<uint8_t> bytes_;
    std::size_t capacity_;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    bool readFailed_ = false;
    // The last read took fewer characters than it asked for: the source
    // held no more at that moment.
    bool sourceDrained_ = false;
    ShownCount shown_;
};

}  // namespace plk
