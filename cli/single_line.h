/* SPDX-License-Identifier: MIT */
// Progress as one line redrawn in place with a carriage return alone, for
// consoles that take no cursor sequences (the older Windows console): the
// lanes side by side, cut to the width, and blanks over what a longer
// previous line left behind.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The text that redraws the line: "\r", then the parts joined by " | " as
// far as whole parts fit in width - 1 columns (the first part always, cut
// when it alone is too long), padded with blanks to previousLength. Sets
// previousLength to the length drawn.
std::string singleLineFrame(const std::vector<std::string>& parts, int width,
                            size_t& previousLength);
// The text that blanks the line drawn last and leaves the cursor at its start.
std::string singleLineErase(size_t& previousLength);

}  // namespace cli
