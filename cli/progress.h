/* SPDX-License-Identifier: MIT */
// Progress on stderr: a redrawn bar per transfer end when stderr is a
// terminal, plain periodic lines otherwise, nothing in quiet mode. Lasting
// lines (a file done, a warning) go through note() so that they are not
// mixed up with the bar.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

struct LaneStatus {
    // Shown instead of the figures: when no file is moving ("ending the
    // batch"), or after the file's name while the other end pauses
    // ("waiting for the receiver").
    std::string phase;
    std::string fileName;  // the file moving now, empty when none
    int64_t done = 0;      // bytes of it moved so far
    int64_t total = -1;    // its size, -1 when unknown
    double startedAt = 0;  // monotonic seconds when it began
};

class ProgressBoard {
  public:
    // Watched: an embedding application's watcher takes every update and
    // note (embedding_hooks.h); nothing is drawn.
    enum class Mode { Off, Bar, Lines, Watched };
    // Watched while a watcher is set, else off when quiet, Bar when stderr is
    // a terminal, Lines otherwise.
    static Mode chooseMode(bool quiet);

    explicit ProgressBoard(Mode mode, std::FILE* out = stderr);
    ~ProgressBoard();
    ProgressBoard(const ProgressBoard&) = delete;
    ProgressBoard& operator=(const ProgressBoard&) = delete;

    Mode mode() const { return mode_; }
    int addLane(const std::string& label);
    void update(int lane, const LaneStatus& status);
    // Redraws when due: the bar at most ten times a second, lines every few
    // seconds; force draws at once.
    void render(bool force = false);
    // Prints a lasting line above the bar (also in Lines mode; not when Off).
    void note(const std::string& line);
    // Removes the bar; the board stays usable.
    void clear();

  private:
    std::string describe(size_t lane, double now, int width) const;

    struct Lane {
        std::string label;
        LaneStatus status;
    };
    Mode mode_;
    std::FILE* out_;
    std::vector<Lane> lanes_;
    int drawnLines_ = 0;
    double drawCost_ = 0;  // seconds the last redraw took
    // A console without cursor sequences: one line redrawn with "\r" alone.
    bool singleLine_ = false;
    size_t singleLineLength_ = 0;
    double lastDraw_ = -1e9;
    std::vector<std::string> printedLines_;  // Lines mode: each lane's last line
};

}  // namespace cli
