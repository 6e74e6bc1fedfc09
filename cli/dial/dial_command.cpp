// SPDX-License-Identifier: MIT
// dial: a command-and-answer dialogue with a modem through the dialogue
// library.
#include <cstdio>
#include <string>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/dial/dial_script.h"
#include "cli/embedding_hooks.h"
#include "cli/interrupt.h"
#include "cli/line.h"
#include "cli/options.h"
#include "cli/text_format.h"
#include "cli/wake_schedule.h"
#include "cli/wall_clock.h"
#include "modem_dialogue/dlr64.h"
#include "serial_port/plk64.h"

namespace cli {
namespace {

constexpr int32_t kPort = 0;
constexpr double kDrainSeconds = 1.0;
constexpr int kIdleRestMs = 1;
// How long the rest of an answer's line ("CONNECT" then " 115200\r") may take.
constexpr double kAnswerLineSeconds = 1.0;

// The rest of the recognised answer's line, up to its CR or LF, read from
// the line as the modem sent it.
std::string restOfAnswerLine() {
    std::string rest;
    double giveUpAt = monotonicSeconds() + kAnswerLineSeconds;
    while (monotonicSeconds() < giveUpAt && interruptSignal() == 0) {
        int32_t c = GetChar(kPort);
        if (c == PLK_NO_DATA) {
            sleepMilliseconds(kIdleRestMs);
            continue;
        }
        if (c < 0 || c == '\r' || c == '\n') break;
        rest.push_back(static_cast<char>(c));
    }
    return rest;
}

// The line of heard in which the answer was recognised (heard ends with it).
std::string lastLineOf(const std::string& heard) {
    size_t end = heard.find_last_of("\r\n");
    return end == std::string::npos ? heard : heard.substr(end + 1);
}
// The longest sleep between two dlDriver calls while nothing comes.
constexpr int64_t kLongestWaitMs = 500;

// Runs the slot's operation to its end, one dlDriver call at a time, and
// between the calls sleeps until a character comes or limitMs (the pace of a
// send, the time of a wait) has passed since the last call. Received
// characters go to heard; startedAt is when the answer wait with its limit
// was started. Returns false when a signal came (the operation is broken
// off).
bool runOperation(OpenLine& line, int64_t limitMs, std::string* heard, double startedAt,
                  double limitSeconds) {
    WakeSchedule schedule({limitMs});
    for (;;) {
        watchProgress(LaneStatus{});  // an embedding application may stop here
        if (interruptSignal() != 0) {
            dlBreak(kPort);
            return false;
        }
        int64_t roundMs = monotonicMs();
        int32_t r = dlDriver(kPort);
        if (r == DL_RUNNING) {
            schedule.changedAt(roundMs);
            line.waitForInput(1000 * msUntilWake(schedule, roundMs, kLongestWaitMs));
            continue;
        }
        if (heard == nullptr) return true;  // a send or a quiet wait has ended
        // An answer wait returns each character, and 0 both for a NUL byte and
        // at its end; only the end can come once the time limit has passed.
        if (r == DL_IDLE && (dlResult(kPort) >= DL_RESULT_ANSWER0 ||
                             monotonicSeconds() - startedAt >= limitSeconds)) {
            dlBreak(kPort);
            return true;
        }
        heard->push_back(static_cast<char>(r));
        if (dlResult(kPort) >= DL_RESULT_ANSWER0) return true;
    }
}

}  // namespace

int runDial(const Args& words) {
    ParsedArgs args = parseArgs(words, {{"device", 0, true},
                                        {"baud", 0, true},
                                        {"timeout", 0, true},
                                        {"pace", 0, true},
                                        {"quiet", 'q', false},
                                        {"data-bits", 0, true},
                                        {"parity", 0, true},
                                        {"stop-bits", 0, true},
                                        {"rtscts", 0, false},
                                        {"no-lock", 0, false},
                                        {"hangup", 0, false}});
    LineChoice choice = readLineChoice(args, false);
    int timeoutMs = static_cast<int>(args.integer("timeout", 1, 86400, 45)) * 1000;
    int32_t pace = static_cast<int32_t>(args.integer("pace", 0, 10000, 10));
    bool quiet = args.has("quiet");
    std::vector<DialStep> steps = parseDialScript(args.positionals(), timeoutMs);

    OpenLine line;
    line.open(kPort, choice);
    // A dial usually precedes a transfer by another command: the modem stays
    // connected when this one closes the line, unless asked to hang up.
    line.setHangupOnClose(args.has("hangup"));
    auto show = [quiet](const std::string& text) {
        if (!quiet) std::fprintf(stderr, "%s\n", text.c_str());
    };

    int status = kExitSuccess;
    std::string lastAnswer;
    for (const DialStep& step : steps) {
        bool finished = true;
        if (step.kind == DialStep::Kind::Send) {
            show("> " + visibleText(step.text));
            dlSendTo(kPort, pace, step.text.c_str());
            finished = runOperation(line, pace, nullptr, 0, 0);
        } else if (step.kind == DialStep::Kind::Quiet) {
            show("(waiting for " + std::to_string(step.limitMs) + " ms of silence)");
            dlQuiet(kPort, step.limitMs);
            finished = runOperation(line, step.limitMs, nullptr, 0, 0);
        } else {
            std::string heard;
            double startedAt = monotonicSeconds();
            dlWaitFor(kPort, step.limitMs, step.text.c_str());
            finished = runOperation(line, step.limitMs, &heard, startedAt, step.limitMs / 1000.0);
            // An answer such as "CONNECT" goes on with what the caller wants
            // to know ("CONNECT 115200"): take the whole line.
            if (finished && dlResult(kPort) >= DL_RESULT_ANSWER0) heard += restOfAnswerLine();
            if (!heard.empty()) show("< " + visibleText(heard));
            if (finished) {
                int32_t result = dlResult(kPort);
                if (result < DL_RESULT_ANSWER0) {
                    std::string text = "no answer (" + step.text + ") within " +
                                       std::to_string(step.limitMs / 1000) + " s";
                    if (!watchProblem(text))
                        std::fprintf(stderr, "serialxfer dial: %s\n", text.c_str());
                    status = kExitTimedOut;
                    lastAnswer.clear();  // the last expect step recognised nothing
                    break;
                }
                int k = result - DL_RESULT_ANSWER0;
                lastAnswer = lastLineOf(heard);
                if (k > 0) {
                    show("answer " + std::to_string(k) + " (" +
                         splitAnswers(step.text)[static_cast<size_t>(k)] +
                         "): the dialogue ends here");
                    status = kExitDialAnswerBase + k;
                    break;
                }
            }
        }
        if (!finished) {
            line.drainAndClose(kDrainSeconds);
            if (!watchProblem("interrupted"))
                std::fprintf(stderr, "serialxfer dial: interrupted\n");
            return kExitSignalBase + interruptSignal();
        }
    }
    if (!lastAnswer.empty() && !watchAnswer(lastAnswer))
        std::fprintf(resultStream(choice), "%s\n", lastAnswer.c_str());
    line.drainAndClose(kDrainSeconds);
    return status;
}

}  // namespace cli
