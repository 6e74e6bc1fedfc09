/* SPDX-License-Identifier: MIT */
// A first-in first-out queue of bytes that grows as needed and keeps its
// contents contiguous, so that the front can be handed to write() in one go.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace plk {

class ByteQueue {
  public:
    std::size_t size() const { return bytes_.size() - head_; }
    bool empty() const { return head_ == bytes_.size(); }
    // The oldest bytes, size() of them in a row.
    const uint8_t* front() const { return bytes_.data() + head_; }

    void append(const uint8_t* data, std::size_t count) {
        if (count == 0) return;
        compact();
        bytes_.insert(bytes_.end(), data, data + count);
    }
    // Removes and returns the oldest byte; the queue must not be empty.
    uint8_t pop() {
        uint8_t byte = bytes_[head_];
        discard(1);
        return byte;
    }
    // Moves up to count of the oldest bytes to out; returns how many.
    std::size_t take(uint8_t* out, std::size_t count) {
        std::size_t n = std::min(count, size());
        if (n > 0) std::memcpy(out, front(), n);
        discard(n);
        return n;
    }
    // Drops up to count of the oldest bytes.
    void discard(std::size_t count) {
        head_ += std::min(count, size());
        if (head_ == bytes_.size()) clear();
    }
    void clear() {
        head_ = 0;
        bytes_.clear();
        // One huge block must not pin its memory for the life of the port.
        if (bytes_.capacity() > kKeptCapacity) std::vector<uint8_t>().swap(bytes_);
    }

  private:
    static constexpr std::size_t kKeptCapacity = 1u << 20;

    // Moving the unread bytes down costs no more than the bytes already read
    // past, so appending stays linear overall.
    void compact() {
        if (head_ == 0 || head_ < size()) return;
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }

    std::vector<uint8_t> bytes_;
    std::size_t head_ = 0;
};

}  // namespace plk
