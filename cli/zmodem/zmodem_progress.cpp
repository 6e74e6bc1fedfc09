// SPDX-License-Identifier: MIT
// The ZMODEM ends' lanes on the progress board.
#include "cli/zmodem/zmodem_progress.h"

#include <cstdio>

#include "cli/wall_clock.h"
#include "zmodem/zmt64.h"

namespace cli {
namespace {

// The states in which no file moves yet: the start and the wait for the
// other end's first frame.
bool waitingForPeer(int32_t state) {
    return state == 401 || state == 402 || state == 501 || state == 502;
}

}  // namespace

ZmodemProgress::ZmodemProgress(bool quiet) : board_(ProgressBoard::chooseMode(quiet)) {}

void ZmodemProgress::addEnd(int32_t port, const std::string& label) {
    // The empty file name differs from the first real one, so update() restarts this clock when a
    // file appears.
    ends_.push_back(End{port, board_.addLane(label), std::string(), monotonicSeconds()});
}

void ZmodemProgress::update() {
    if (board_.mode() == ProgressBoard::Mode::Off) return;
    for (End& end : ends_) {
        int32_t state = zmGetParameter(end.port, ZM_GET_STATE);
        // An end whose state is zero or below gets no lane update in this round; the other ends
        // are still handled.
        if (state <= 0) continue;
        char name[256];
        zmGetFileName(end.port, name, sizeof name);
        LaneStatus status;
        // The waiting text is only for the time before the first file is finished or skipped.
        // Later in a batch the same states keep the file's name and figures.
        if (waitingForPeer(state) && zmGetParameter(end.port, ZM_GET_FILES_DONE) == 0 &&
            zmGetParameter(end.port, ZM_GET_FILES_SKIPPED) == 0) {
            status.phase = "waiting for the other end";
        } else {
            // A changed name is the only sign of a new file, so the clock restarts here and the
            // rate covers this file alone.
            if (end.fileName != name) {
                end.fileName = name;
                end.startedAt = monotonicSeconds();
            }
            status.fileName = end.fileName;
            status.done = zmGetParameter(end.port, ZM_GET_MOVED);
            status.total = zmGetParameter(end.port, ZM_GET_FILE_SIZE);
            status.startedAt = end.startedAt;
        }
        board_.update(end.lane, status);
    }
    board_.render();
}

void ZmodemProgress::note(const std::string& line) {
    // Without a board the line goes straight to stderr, even when quiet: showMessages() has
    // already dropped what quiet hides and passes only texts starting with '!'.
    if (board_.mode() == ProgressBoard::Mode::Off) {
        std::fprintf(stderr, "%s\n", line.c_str());
    } else {
        board_.note(line);
    }
}

}  // namespace cli
