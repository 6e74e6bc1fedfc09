/* SPDX-License-Identifier: MIT */
// Reads a fuzzer's input as a stream of small decisions. Reading past the
// end yields zeros, so a harness never has to check the length itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    std::size_t remaining() const { return size_ - pos_; }

    uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
    uint16_t u16() {
        uint16_t high = byte();
        return static_cast<uint16_t>((high << 8) | byte());
    }
    uint32_t u32() {
        uint32_t high = u16();
        return (high << 16) | u16();
    }
    bool flag() { return (byte() & 1) != 0; }

    // Up to n bytes, fewer at the end of the input.
    std::string bytes(std::size_t n) {
        if (n > remaining()) n = remaining();
        std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return out;
    }
    // A length byte, then that many bytes (at most max).
    std::string text(std::size_t max) { return bytes(byte() % (max + 1)); }

  private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace fuzzsupport
