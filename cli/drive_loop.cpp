// SPDX-License-Identifier: MIT
#include "cli/drive_loop.h"

#include <algorithm>
#include <cstddef>

#include "cli/interrupt.h"
#include "cli/wake_schedule.h"
#include "serial_port/plk64.h"

namespace cli {
namespace {

// The longest sleep: a transfer's own wake-up time is normally sooner.
constexpr int64_t kLongestWaitMs = 500;

struct LineState {
    bool due = true;  // step in the next round (the first round, or it moved)
    bool charactersCame = false;
};

}  // namespace

int driveLines(const std::vector<LineTransfer*>& lines, const std::function<void()>& eachRound) {
    std::vector<LineState> states(lines.size());
    std::vector<int32_t> ports;
    std::vector<std::size_t> owners;  // the line of each entry in ports
    std::vector<int32_t> ready;
    for (;;) {
        if (int signal = interruptSignal()) {
            for (LineTransfer* line : lines)
                if (!line->done()) line->interrupt(signal);
            return signal;
        }
        int64_t nowMs = monotonicMs();
        bool anyMoved = false;
        bool anyRunning = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            LineTransfer* line = lines[i];
            LineState& state = states[i];
            if (line->done()) continue;
            if (!state.due && !state.charactersCame && nowMs < line->wakeAtMs()) {
                anyRunning = true;
                continue;
            }
            state.due = line->step(state.charactersCame);
            state.charactersCame = false;
            anyMoved = anyMoved || state.due;
            anyRunning = anyRunning || !line->done();
        }
        if (eachRound) eachRound();
        if (!anyRunning) return 0;

        // Listen on the ports of the lines still running; a line that moved
        // is stepped again at once, the others when a character comes or
        // their wake-up time arrives.
        ports.clear();
        owners.clear();
        bool everyLineDue = true;
        int64_t wakeAt = -1;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i]->done()) continue;
            if (!states[i].due) {
                everyLineDue = false;
                int64_t lineWake = lines[i]->wakeAtMs();
                if (wakeAt < 0 || lineWake < wakeAt) wakeAt = lineWake;
            }
            for (int32_t port : lines[i]->ports()) {
                ports.push_back(port);
                owners.push_back(i);
            }
        }
        // Lines that all step again anyway need not be asked about.
        if (everyLineDue || ports.empty()) continue;
        int64_t waitMs = 0;
        if (!anyMoved) {
            nowMs = monotonicMs();
            waitMs = std::min(kLongestWaitMs, std::max<int64_t>(0, wakeAt - nowMs));
        }
        ready.assign(ports.size(), 0);
        int32_t found = WaitPortsReady(ports.data(), static_cast<int32_t>(ports.size()),
                                       PLK_WAIT_RX, static_cast<int32_t>(waitMs), ready.data());
        for (std::size_t j = 0; j < ports.size(); ++j) {
            // A port that cannot be waited on (closed under the transfer)
            // lets its line step and meet the error itself.
            if (found < 0 || ready[j] != 0) states[owners[j]].charactersCame = true;
        }
    }
}

}  // namespace cli
