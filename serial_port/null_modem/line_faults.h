/* SPDX-License-Identifier: MIT */
// Damage for a simulated line: drops characters or flips one bit of them at
// given rates per million, from a seeded generator so that a run can be
// repeated exactly.
#pragma once

#include <cstdint>

namespace plk {

class LineFaults {
  public:
    void configure(int32_t flipsPerMillion, int32_t dropsPerMillion, uint32_t seed) {
        flipsPerMillion_ = static_cast<uint32_t>(flipsPerMillion);
        dropsPerMillion_ = static_cast<uint32_t>(dropsPerMillion);
        state_ = seed;
    }
    bool active() const { return flipsPerMillion_ != 0 || dropsPerMillion_ != 0; }

    // Decides the fate of one character on its way: false when it is lost,
    // otherwise true with ch possibly damaged. Every character draws the same
    // amount from the generator, so the outcome depends only on the seed and
    // the position of the character in the stream.
    bool pass(uint8_t& ch) {
        uint64_t draw = next();
        if (perMillion(static_cast<uint32_t>(draw >> 32)) < dropsPerMillion_) return false;
        if (perMillion(static_cast<uint32_t>(draw)) < flipsPerMillion_) {
            ch = static_cast<uint8_t>(ch ^ (1u << (next() & 7u)));
        }
        return true;
    }

  private:
    // splitmix64: small, fast, and every seed (0 included) gives a full-quality stream.
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Maps 32 random bits evenly onto 0..999999.
    static uint32_t perMillion(uint32_t bits) {
        return static_cast<uint32_t>((static_cast<uint64_t>(bits) * 1000000u) >> 32);
    }

    uint32_t flipsPerMillion_ = 0;
    uint32_t dropsPerMillion_ = 0;
    uint64_t state_ = 0;
};

}  // namespace plk
