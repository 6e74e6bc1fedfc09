// SPDX-License-Identifier: MIT
#include "cli/progress.h"

#include <algorithm>

#include "cli/embedding_hooks.h"
#include "cli/os/console.h"
#include "cli/single_line.h"
#include "cli/text_format.h"
#include "cli/wall_clock.h"

namespace cli {
namespace {

// Shows the progress of one or more transfer lanes as redrawn bars, as plain lines, through a
// watcher, or not at all. update() stores the latest status of a lane; render() decides whether a
// redraw is due and has describe() build the text of each lane. drawnLines_ remembers how much of
// the screen the bars occupy, and render(), note() and clear() rely on it to redraw or erase just
// that part. Other output to the same terminal should therefore go through note(), or follow a
// clear().
constexpr double kBarInterval = 0.1;
constexpr double kLineInterval = 2.0;
// Redraws take at most about 1/20 of the time: a console that is slow to draw
// (wine's renders each character on its own) must not hold up the transfer.
constexpr double kDrawCostFactor = 20.0;

// Records how long a redraw took, however it returns.
class DrawTimer {
  public:
    // Keeps a reference to the caller's variable, which must outlive the timer.
    explicit DrawTimer(double& cost) : cost_(cost), began_(monotonicSeconds()) {}
    ~DrawTimer() { cost_ = monotonicSeconds() - began_; }
    DrawTimer(const DrawTimer&) = delete;
    DrawTimer& operator=(const DrawTimer&) = delete;

  private:
    double& cost_;
    double began_;
};

int terminalWidth(std::FILE* out) {
    int columns = os::terminalColumns(out);
    // Widths below 40, among them a 0 for an unknown width, count as 80.
    return columns >= 40 ? columns : 80;
}

// Counts bytes, dots included: "abcdefghij" at width 8 becomes "abcde...".
std::string shortened(const std::string& text, size_t width) {
    if (text.size() <= width) return text;
    if (width <= 3) return text.substr(0, width);
    return text.substr(0, width - 3) + "...";
}

}  // namespace

ProgressBoard::Mode ProgressBoard::chooseMode(bool quiet) {
    // A watcher comes before quiet, so it is still told of progress when nothing is to be printed.
    if (transferWatcher() != nullptr) return Mode::Watched;
    if (quiet) return Mode::Off;
    return os::isTerminal(stderr) ? Mode::Bar : Mode::Lines;
}

ProgressBoard::ProgressBoard(Mode mode, std::FILE* out)
    : mode_(mode), out_(out), singleLine_(mode == Mode::Bar && !os::terminalTakesAnsi(out)) {}

ProgressBoard::~ProgressBoard() {
    clear();
}

int ProgressBoard::addLane(const std::string& label) {
    lanes_.push_back(Lane{label, LaneStatus{}});
    return static_cast<int>(lanes_.size()) - 1;
}

// Draws nothing itself. A watcher gets the status even when the lane number is unknown; the board
// ignores such a number.
void ProgressBoard::update(int lane, const LaneStatus& status) {
    if (mode_ == Mode::Watched) watchProgress(status);
    if (lane >= 0 && static_cast<size_t>(lane) < lanes_.size()) lanes_[lane].status = status;
}

std::string ProgressBoard::describe(size_t index, double now, int width) const {
    const Lane& lane = lanes_[index];
    const LaneStatus& s = lane.status;
    // Labels padded to one width keep the bars of several lanes aligned.
    size_t labelWidth = 0;
    for (const Lane& other : lanes_) labelWidth = std::max(labelWidth, other.label.size());
    // With labels "a" and "abc" the heads are "a:" plus three spaces and "abc:" plus one, five
    // characters each.
    std::string head = lane.label + ":" + std::string(labelWidth - lane.label.size() + 1, ' ');
    if (s.fileName.empty()) return shortened(head + s.phase, width);
    if (!s.phase.empty()) {
        // The phase matters more than the name, so the name gives way first, though not below 8
        // characters.
        std::string name = shortened(
            s.fileName, static_cast<size_t>(std::max(
                            width - static_cast<int>(head.size() + s.phase.size()) - 3, 8)));
        return shortened(head + name + "  " + s.phase, width);
    }

    double elapsed = now - s.startedAt;
    // In the first 0.2 s the rate would jump wildly or divide by zero; it stays 0, which also
    // holds back the time left.
    double rate = elapsed > 0.2 ? static_cast<double>(s.done) / elapsed : 0.0;
    std::string amount = formatBytes(s.done);
    std::string percent, left;
    if (s.total >= 0) {
        amount += " of " + formatBytes(s.total);
        // An empty file counts as complete, which avoids a division by zero. A negative total
        // means the size is unknown and gives no percentage.
        int pct = s.total == 0 ? 100
                               : static_cast<int>(100.0 * static_cast<double>(s.done) /
                                                  static_cast<double>(s.total));
        percent = std::to_string(std::min(pct, 100)) + "%";
        if (rate > 0) left = formatDuration(static_cast<double>(s.total - s.done) / rate) + " left";
    }
    std::string tail = "  " + amount + (percent.empty() ? "" : "  " + percent) + "  " +
                       formatRate(rate) + (left.empty() ? "" : "  " + left);

    if (mode_ == Mode::Lines) return head + s.fileName + tail;

    // Bar mode: label, name, a bar when the size is known, then the figures.
    int room = width - static_cast<int>(head.size() + tail.size()) - 1;
    std::string bar;
    if (s.total > 0 && room > 30) {
        // With width 80, a head of 5 and a tail of 40, room is 34: the bar gets 18, plus 3 for its
        // space and brackets, and 13 remain for the name.
        int barWidth = std::min(30, room - 16);
        int filled = static_cast<int>(static_cast<double>(barWidth) * static_cast<double>(s.done) /
                                      static_cast<double>(s.total));
        filled = std::max(0, std::min(filled, barWidth));
        bar = " [" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]";
        room -= barWidth + 3;
    }
    std::string name = shortened(s.fileName, static_cast<size_t>(std::max(room, 8)));
    // The last column stays free so that the terminal does not wrap; a wrapped line would upset
    // the count that the cursor moves rely on.
    return shortened(head + name + bar + tail, width - 1);
}

void ProgressBoard::render(bool force) {
    if (mode_ == Mode::Off || mode_ == Mode::Watched || lanes_.empty()) return;
    double now = monotonicSeconds();
    double interval = mode_ == Mode::Bar ? kBarInterval : kLineInterval;
    // After a redraw that took 0.05 s the next one waits at least 1 s, even in bar mode. A forced
    // call skips the wait.
    if (!force && now - lastDraw_ < std::max(interval, kDrawCostFactor * drawCost_)) return;
    lastDraw_ = now;
    DrawTimer timer(drawCost_);
    if (mode_ == Mode::Lines) {
        // A file or pipe gets what changed: an unchanged line (a wait, an
        // ending) is not written again every few seconds.
        printedLines_.resize(lanes_.size());
        for (size_t i = 0; i < lanes_.size(); ++i) {
            std::string line = describe(i, now, 1000);
            if (line == printedLines_[i]) continue;
            std::fprintf(out_, "%s\n", line.c_str());
            printedLines_[i] = line;
        }
        std::fflush(out_);
        return;
    }
    int width = terminalWidth(out_);
    if (singleLine_) {
        std::vector<std::string> parts;
        for (size_t i = 0; i < lanes_.size(); ++i) parts.push_back(describe(i, now, width));
        std::fputs(singleLineFrame(parts, width, singleLineLength_).c_str(), out_);
        std::fflush(out_);
        // Marks that something is on screen, so that clear() knows to erase it.
        drawnLines_ = 1;
        return;
    }
    std::string text;
    // Goes back to the first lane's line and rewrites each in place. The cursor ends below the
    // block, where the next call expects it; the first draw has nothing to go back over.
    if (drawnLines_ > 0) text += "\x1b[" + std::to_string(drawnLines_) + "A";
    for (size_t i = 0; i < lanes_.size(); ++i) text += "\r\x1b[K" + describe(i, now, width) + "\n";
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
    drawnLines_ = static_cast<int>(lanes_.size());
}

void ProgressBoard::note(const std::string& line) {
    if (mode_ == Mode::Watched) watchNote(line);
    if (mode_ == Mode::Off || mode_ == Mode::Watched) return;
    // The bars are erased first so that the note takes their place, then drawn again below it. In
    // line mode clear() does nothing.
    clear();
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
    if (mode_ == Mode::Bar) render(true);
}

void ProgressBoard::clear() {
    if (mode_ != Mode::Bar || drawnLines_ == 0) return;
    if (singleLine_) {
        std::fputs(singleLineErase(singleLineLength_).c_str(), out_);
        std::fflush(out_);
        drawnLines_ = 0;
        return;
    }
    // Moves up to the first bar and erases to the end of the screen. With the count back at 0, a
    // second clear(), such as the destructor's, does nothing, and the next render() starts at the
    // cursor.
    std::fprintf(out_, "\x1b[%dA\r\x1b[J", drawnLines_);
    std::fflush(out_);
    drawnLines_ = 0;
}

}  // namespace cli
