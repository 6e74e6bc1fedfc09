/* SPDX-License-Identifier: MIT */
// The terminal command's help, around the line's options that usage.cpp adds.
#pragma once

namespace cli {

const char* terminalHelpHead();
const char* terminalHelpTail();

}  // namespace cli
