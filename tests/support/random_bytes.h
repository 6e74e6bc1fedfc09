/* SPDX-License-Identifier: MIT */
// Reproducible bytes of every value for files that tests and benchmarks send:
// the same seed gives the same bytes on every run and platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace testsupport {

inline std::string randomBytes(std::size_t length, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string out(length, '\0');
    for (char& c : out) c = static_cast<char>(generator() & 0xFF);
    return out;
}

}  // namespace testsupport
