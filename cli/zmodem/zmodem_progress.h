/* SPDX-License-Identifier: MIT */
// Progress of the ZMODEM ends on the progress board, as the block protocols
// show theirs: the file moving, bytes, rate and time left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/progress.h"

namespace cli {

class ZmodemProgress {
  public:
    explicit ZmodemProgress(bool quiet);
    void addEnd(int32_t port, const std::string& label);
    // Reads each end's file and position from the library and redraws when due.
    void update();
    // A lasting line (a library message), kept apart from the bar.
    void note(const std::string& line);
    void clear() { board_.clear(); }

  private:
    struct End {
        int32_t port;
        int lane;
        std::string fileName;
        double startedAt;
    };
    ProgressBoard board_;
    std::vector<End> ends_;
};

}  // namespace cli
