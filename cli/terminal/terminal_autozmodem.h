/* SPDX-License-Identifier: MIT */
// Spots a ZMODEM greeting in what the line brings to the console, so that the
// terminal can start the transfer itself. Only the exact header counts; the
// bytes are shown as they come, except those that follow "*" and CAN and may
// still turn out to be a greeting (a console never prints that pair).
#pragma once

#include <cstddef>
#include <string>

#include "cli/zmodem/zmodem_watch.h"

namespace cli {

class GreetingSpotter {
  public:
    struct Decision {
        std::string show;         // bytes for the screen now
        std::size_t consume = 0;  // bytes of `available` to take from the line
        ZmodemWatch::Seen seen = ZmodemWatch::Seen::Nothing;
    };
    // available: what waits on the line (peeked when leftInQueue, so that a
    // greeting stays there for the transfer; otherwise already read).
    Decision decide(const std::string& available, bool leftInQueue);
    bool holding() const { return !held_.empty(); }
    // Shows what was held back when nothing followed it.
    std::string release();
    // Forgets everything (after a transfer).
    void reset();

  private:
    std::string held_;
    bool lastShownStar_ = false;
};

}  // namespace cli
