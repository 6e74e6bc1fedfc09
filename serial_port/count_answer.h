/* SPDX-License-Identifier: MIT */
// A size as a C call of PLK64 answers it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace plk {

// Sizes past INT32_MAX answer INT32_MAX.
inline int32_t toCount(std::size_t n) {
    return static_cast<int32_t>(std::min<std::size_t>(n, INT32_MAX));
}

}  // namespace plk
