/* SPDX-License-Identifier: MIT */
// The texts of the serial library's codes (-100 .. -107) and of the port
// codes (-1 .. -9), which every protocol library passes on, and the lookup
// of a library's own codes beside them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xfer {

// The text of a serial-library or port code, or nullptr when it has none.
const char* lineCodeText(int32_t code);

// table[index], or nullptr when index is outside the table.
template <std::size_t N>
const char* textAt(const char* const (&table)[N], int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < N ? table[index] : nullptr;
}

// The text of code: for base and below, ownTexts holds the texts of base,
// base - 1, ... in order; above base, the serial library's and port codes.
// nullptr when the code has none.
template <std::size_t N>
const char* codeText(const char* const (&ownTexts)[N], int32_t base, int32_t code) {
    if (code <= base) return textAt(ownTexts, base - code);
    return lineCodeText(code);
}

}  // namespace xfer
