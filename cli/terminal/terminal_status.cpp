// SPDX-License-Identifier: MIT
#include "cli/terminal/terminal_status.h"

#include <cstdio>

#include "cli/exit_status.h"
#include "zmodem/zmt64.h"

namespace cli {
namespace {

// Shows a ZMODEM transfer on one terminal row and turns key presses and the receiver's state into
// a RoundAnswer. The constructor announces the transfer, update() is polled and rewrites the row
// in place, and finish() replaces it with the outcome. Name, position and size are read from the
// library by port number at each redraw.
constexpr int32_t kLinePort = 0;
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

}  // namespace

TransferStatusLine::TransferStatusLine(TerminalConsole& console, bool receiving)
    : console_(console),
      receiving_(receiving),
      start_(std::chrono::steady_clock::now()),
      lastDrawn_(start_) {
    // Starts on a cleared row: the greeting's first bytes may stand there.
    console_.write(std::string("\r\x1b[K*** ") + (receiving ? "receiving" : "sending") +
                   " with ZMODEM; Ctrl-C cancels\r\n");
}

RoundAnswer TransferStatusLine::update() {
    // Read on every call, ahead of the redraw limit, so a cancel never waits for the next redraw.
    // Other keys are dropped.
    for (char key : console_.readKeys())
        if (key == 3 || key == 0x18) return RoundAnswer::Cancel;
    if (receiving_ && zmGetParameter(kLinePort, ZM_GET_STATE) == ZM_STATE_RX_AWAITING_OO)
        return RoundAnswer::Finished;
    auto now = std::chrono::steady_clock::now();
    if (now - lastDrawn_ < kRedrawEvery) return RoundAnswer::GoOn;
    lastDrawn_ = now;
    char name[256] = "";
    if (zmGetFileName(kLinePort, name, sizeof name) <= 0) return RoundAnswer::GoOn;
    // A changed name restarts the clock, so rate and time left describe the current file, not the
    // whole batch.
    if (lastName_ != name) {
        lastName_ = name;
        start_ = now;
    }
    double seconds = std::chrono::duration<double>(now - start_).count();
    console_.write("\r\x1b[K" + transferStatusText(name, zmGetParameter(kLinePort, ZM_GET_POSITION),
                                                   zmGetParameter(kLinePort, ZM_GET_FILE_SIZE),
                                                   seconds));
    return RoundAnswer::GoOn;
}

void TransferStatusLine::finish(int status, const std::string& error) {
    std::string text = receiving_ ? "receiving " : "sending ";
    // An error text wins over the status, even over kExitSuccess.
    if (!error.empty())
        text += "failed: " + error;
    else if (status == kExitSuccess)
        text += "done";
    else
        text += "failed (exit status " + std::to_string(status) + ")";
    console_.write("\r\x1b[K*** " + text + "\r\n");
}

std::string transferStatusText(const std::string& name, long long position, long long size,
                               double seconds) {
    char text[160];
    double rate = seconds > 0 ? static_cast<double>(position) / seconds : 0;
    if (size > 0 && rate > 0) {
        // 250000 of 1000000 bytes after 10 s gives a rate of 25000 and 750000 / 25000 = 30 s,
        // shown as 25%, 25.0 kB/s and 0:30 left. Adding 0.5 rounds to the nearest second.
        long long left = static_cast<long long>(static_cast<double>(size - position) / rate + 0.5);
        std::snprintf(text, sizeof text, "%3lld%%  %.1f kB/s  %lld:%02lld left",
                      position * 100 / size, rate / 1000, left / 60, left % 60);
    } else if (size > 0) {
        std::snprintf(text, sizeof text, "%3lld%%", position * 100 / size);
    } else {
        std::snprintf(text, sizeof text, "%lld bytes  %.1f kB/s", position, rate / 1000);
    }
    return name + "  " + text;
}

}  // namespace cli
