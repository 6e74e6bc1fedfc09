// SPDX-License-Identifier: MIT
#include "serial_port/receive_buffer.h"

#include <algorithm>

#include "serial_port/count_answer.h"
#include "serial_port/plk64.h"

namespace plk {

// Unread characters lie in bytes_ from head_ up to tail_: taking moves head_, reading moves tail_,
// and compact or fill starts again at the front. Source calls go through read, which sets
// readFailed_ until a call reports or clears it, and sourceDrained_, which lets topUp skip a read.
// Taking and counting calls also adjust shown_, which hasNews compares with what waits.
ReceiveBuffer::ReceiveBuffer(ByteSource& source, std::size_t capacity)
    : source_(source), bytes_(capacity), capacity_(capacity) {}

int32_t ReceiveBuffer::getChar() {
    // Buffered characters go out before a pending error, which is looked at only when another read
    // brings nothing.
    if (head_ == tail_ && !fill()) {
        shown_.shown(0);
        return readFailed_ ? takeReadError() : PLK_NO_DATA;
    }
    shown_.taken(1);
    return bytes_[head_++];
}

int32_t ReceiveBuffer::getBlock(uint8_t* out, std::size_t count) {
    std::size_t got = take(out, count);
    while (got < count) {
        std::size_t rest = count - got;
        // The buffer is empty here, so order holds. With capacity 16, 5 buffered and count 40, 35
        // are asked for directly; if 20 come, the last 15 go through fill, which may keep one
        // extra.
        if (rest >= capacity_) {
            // A big request goes straight into the caller's buffer.
            long n = read(out + got, rest);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        } else {
            if (!fill()) break;
            got += take(out + got, rest);
        }
    }
    shown_.taken(got);
    if (got < count) shown_.shown(0);
    // An error met on the way belongs to this call: with nothing got it is
    // the result; after some characters the short count shows it. Either way
    // no later call reports it again.
    if (readFailed_ && got == 0) return takeReadError();
    readFailed_ = false;
    return toCount(got);
}

int32_t ReceiveBuffer::peek(uint8_t* out, std::size_t count) {
    compact();
    if (tail_ < capacity_) {
        long n = read(bytes_.data() + tail_, capacity_ - tail_);
        if (n > 0) tail_ += static_cast<std::size_t>(n);
    }
    // After compact head_ is 0, so tail_ is the unread count.
    std::size_t n = std::min(count, tail_);
    std::copy_n(bytes_.begin(), n, out);
    return toCount(n);
}

void ReceiveBuffer::topUp() {
    if (readFailed_ || sourceDrained_) return;
    compact();
    if (tail_ >= capacity_) return;
    long n = read(bytes_.data() + tail_, capacity_ - tail_);
    if (n > 0) tail_ += static_cast<std::size_t>(n);
}

int32_t ReceiveBuffer::answerWaiting(std::size_t deviceWaiting) {
    if (deviceWaiting > 0) sourceDrained_ = false;
    std::size_t waiting = buffered() + deviceWaiting;
    shown_.shown(waiting);
    return toCount(waiting);
}

bool ReceiveBuffer::hasNews(std::size_t deviceWaiting) const {
    return readFailed_ || shown_.hasNew(buffered() + deviceWaiting);
}

void ReceiveBuffer::clear() {
    head_ = tail_ = 0;
    sourceDrained_ = false;
    readFailed_ = false;
    shown_.shown(0);
}

void ReceiveBuffer::resize(std::size_t capacity) {
    // Compacting first means the resize cuts only free space. With 10 unread and capacity 4,
    // bytes_ keeps 10 and topUp reads nothing until they are taken.
    compact();
    capacity_ = capacity;
    bytes_.resize(std::max(capacity_, tail_));
    bytes_.shrink_to_fit();
}

// A failed read is remembered until a call reports it.
long ReceiveBuffer::read(uint8_t* out, std::size_t capacity) {
    long n = source_.readSome(out, capacity);
    if (n < 0) readFailed_ = true;
    // A full read or an error leaves this false, since more may wait.
    sourceDrained_ = n >= 0 && static_cast<std::size_t>(n) < capacity;
    return n;
}

void ReceiveBuffer::compact() {
    if (head_ == 0) return;
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(head_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(tail_), bytes_.begin());
    tail_ -= head_;
    head_ = 0;
}

bool ReceiveBuffer::fill() {
    // Callers come here only with nothing unread, as this reset would drop it.
    head_ = tail_ = 0;
    long n = read(bytes_.data(), capacity_);
    if (n <= 0) return false;
    tail_ = static_cast<std::size_t>(n);
    return true;
}

std::size_t ReceiveBuffer::take(uint8_t* out, std::size_t count) {
    std::size_t n = std::min(count, buffered());
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(head_), n, out);
    head_ += n;
    return n;
}

int32_t ReceiveBuffer::takeReadError() {
    readFailed_ = false;
    return PLK_IO_ERROR;
}

}  // namespace plk
