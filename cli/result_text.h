/* SPDX-License-Identifier: MIT */
// Words for the libraries' result codes, as the block-transfer library names
// them in its own messages: "Cancelled by other end (-309)".
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// The code's text, or an empty text for a code that has none.
std::string resultCodeText(int32_t code);
// "Cancelled by other end (-309)"; "error -150" for a code without a text.
std::string describeResult(int32_t code);
// The same for the text-transfer library's codes (-700..-705 and PLK64 codes).
std::string describeTextResult(int32_t code);

}  // namespace cli
