/* SPDX-License-Identifier: MIT */
// Recognises a ZMODEM peer by what it sends first: a ZMODEM receiver (rz, the
// default download of minicom and picocom) announces itself with a ZRINIT
// header, a ZMODEM sender (sz) with ZRQINIT. An XMODEM/YMODEM end would wait
// out its startup time for a 'C' or NAK that never comes; this sees the
// greeting at once. It only looks (PLK64 PeekBlock) and takes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

class ZmodemWatch {
  public:
    enum class Seen { Nothing, ZmodemReceiver, ZmodemSender };

    // Looks at what waits on port; remembers a little of it so that a header
    // split between two looks is still recognised.
    Seen look(int32_t port);

  private:
    std::string recent_;
};

// Where the first ZMODEM greeting (ZPAD ZDLE 'B' and the frame type) starts
// in text, and which peer it names in *seen; npos and Nothing when none.
std::size_t findZmodemGreeting(const std::string& text, ZmodemWatch::Seen* seen);

// What to tell the user, for a peer seen by look().
std::string zmodemAdvice(ZmodemWatch::Seen seen);

}  // namespace cli
