// SPDX-License-Identifier: MIT
#include "cli/terminal/terminal_autozmodem.h"

#include <algorithm>

namespace cli {
namespace {

// Endings of the text that may begin a greeting once more bytes come.
constexpr const char* kGreetingStarts[] = {"*\x18",
                                           "*\x18"
                                           "B",
                                           "*\x18"
                                           "B0"};

// The size test comes first because the subtraction would wrap below zero for a text shorter than
// the tail.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

GreetingSpotter::Decision GreetingSpotter::decide(const std::string& available, bool leftInQueue) {
    Decision d;
    const std::size_t offset = lastShownStar_ ? 1 : 0;  // the star already on the screen
    // Joins the shown star, the held bytes and the new ones, so a greeting cut between two calls
    // is still found whole.
    const std::string text = (lastShownStar_ ? "*" : "") + held_ + available;
    std::size_t pos = findZmodemGreeting(text, &d.seen);
    if (pos != std::string::npos) {
        std::size_t showEnd = std::max(pos, offset);
        d.show = text.substr(offset, showEnd - offset);
        std::size_t before = offset + held_.size();  // text not in the queue any more
        // Bytes held earlier were already taken from the line, so only text past them counts: with
        // a shown star, 1 held byte and pos 5, 3 bytes are consumed and the greeting stays queued.
        d.consume = leftInQueue ? (pos > before ? pos - before : 0) : available.size();
        reset();
        return d;
    }
    d.consume = available.size();
    std::size_t keep = 0;
    // The star itself is shown, hence the minus one: "ab", star, CAN shows "ab*" and holds only
    // CAN.
    for (const char* start : kGreetingStarts)
        if (endsWith(text, start)) keep = std::char_traits<char>::length(start) - 1;
    std::size_t showEnd = text.size() - keep;
    if (showEnd < offset) showEnd = offset;
    d.show = text.substr(offset, showEnd - offset);
    held_ = text.substr(showEnd);
    if (!d.show.empty()) lastShownStar_ = d.show.back() == '*';
    return d;
}

std::string GreetingSpotter::release() {
    std::string shown;
    shown.swap(held_);
    // Held text never ends in a star, so a later greeting must bring its own.
    if (!shown.empty()) lastShownStar_ = false;
    return shown;
}

void GreetingSpotter::reset() {
    held_.clear();
    lastShownStar_ = false;
}

}  // namespace cli
