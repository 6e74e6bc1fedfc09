// SPDX-License-Identifier: MIT
// text-send and text-capture: raw text through the text-transfer library on
// a tty device.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/embedding_hooks.h"
#include "cli/interrupt.h"
#include "cli/line.h"
#include "cli/options.h"
#include "cli/os/console.h"
#include "cli/os/files.h"
#include "cli/progress.h"
#include "cli/receive_staging.h"
#include "cli/result_text.h"
#include "cli/send_list.h"
#include "cli/text_format.h"
#include "cli/wake_schedule.h"
#include "cli/wall_clock.h"
#include "serial_port/plk64.h"
#include "text_transfer/tln64.h"

namespace cli {
namespace {

constexpr int32_t kPort = 0;
constexpr double kDrainSeconds = 2.0;
// A round that moved nothing sleeps in WaitPorts until a character comes or
// one of the library's time limits may run out, at most this long (the
// progress display's pace); while the sender is held back by its full
// transmit queue, which WaitPorts cannot wake for, this long.
constexpr int64_t kLongestWaitMs = 500;
constexpr int64_t kQueueHeldWaitMs = 1;
// The sender is not stepped while this much text still waits to go out:
// a full transmit queue would fail the transfer, and with flow control a
// short queue keeps what follows an XOFF small.
constexpr int32_t kTxHighWater = 4096;
constexpr int32_t kTxHighWaterWithFlow = 256;
constexpr int kDefaultCaptureEndChar = 26;  // ^Z

// Copies what a file gained since the last call to stdout: the echo of the
// text, taken from the file itself so that no line is lost.
// When the bar is drawn on the same terminal, whole lines go out between
// its removal and its redraw, so that the redraw does not erase them; a last
// line without its end waits for the end or for finish().
// A failure: to an embedding application's watcher, or on stderr.
void tellProblem(const char* command, const std::string& text) {
    if (!watchProblem(text)) std::fprintf(stderr, "serialxfer %s: %s\n", command, text.c_str());
}

class FileEcho {
  public:
    FileEcho(bool on, std::FILE* out, ProgressBoard& board)
        : on_(on),
          out_(out),
          board_(board),
          byLines_(board.mode() == ProgressBoard::Mode::Bar && os::isTerminal(out)) {}
    ~FileEcho() {
        if (file_ != nullptr) std::fclose(file_);
    }
    // Shows a last line that has no end.
    void finish() {
        if (pending_.empty()) return;
        board_.clear();
        std::fwrite(pending_.data(), 1, pending_.size(), out_);
        std::fputc('\n', out_);
        std::fflush(out_);
        pending_.clear();
    }
    void pump(const std::string& path, int64_t upTo) {
        if (!on_) return;
        if (file_ == nullptr) file_ = std::fopen(path.c_str(), "rb");
        if (file_ == nullptr) return;
        char buffer[4096];
        while (shown_ < upTo) {
            size_t want = static_cast<size_t>(std::min<int64_t>(upTo - shown_, sizeof buffer));
            size_t got = std::fread(buffer, 1, want, file_);
            if (got == 0) {
                std::clearerr(file_);
                break;
            }
            shown_ += static_cast<int64_t>(got);
            if (!byLines_) {
                std::fwrite(buffer, 1, got, out_);
                continue;
            }
            pending_.append(buffer, got);
            size_t end = pending_.find_last_of('\n');
            if (end == std::string::npos) continue;
            board_.clear();
            std::fwrite(pending_.data(), 1, end + 1, out_);
            std::fflush(out_);
            pending_.erase(0, end + 1);
            board_.render(true);
        }
        std::fflush(out_);
    }

  private:
    bool on_;
    std::FILE* out_;
    ProgressBoard& board_;
    bool byLines_;         // the bar shares the terminal
    std::string pending_;  // the start of a line whose end has not come
    std::FILE* file_ = nullptr;
    int64_t shown_ = 0;
};

// Takes the library's queued messages; remembers a cancel by the sender.
struct TextMessages {
    bool senderCancelled = false;
    std::string lastFailure;
    void drain() {
        char text[TL_MESSAGE_SIZE + 1] = {0};
        while (tlGetMessage(text, TL_MESSAGE_SIZE) == 1) {
            text[TL_MESSAGE_SIZE] = '\0';
            std::string line = text;
            if (line == "Cancelled by sender") senderCancelled = true;
            if (line.rfind("tlDriver:", 0) == 0) lastFailure = line;
        }
    }
};

// Calls the text library's driver until its transfer is idle, or until a
// signal comes: the transfer is then aborted and the signal returned (else
// 0). step(longestWaitMs) makes one driver call, or holds it back, and says
// whether the transfer went idle; it may shorten the wait of a round that
// moves nothing. status(bytes) is the lane's line on the progress board
// after each round. At the end the board is cleared and the line drained and
// closed; a line the caller opened (lineOpenedByCaller: the terminal's) is
// drained and left open.
template <typename Step, typename Status>
int driveTextTransfer(OpenLine& line, bool lineOpenedByCaller, WakeSchedule& schedule,
                      TextMessages& messages, ProgressBoard& board, int lane, Step step,
                      Status status) {
    int signal = 0;
    for (;;) {
        if ((signal = interruptSignal()) != 0) {
            tlAbort();
            break;
        }
        int64_t roundMs = monotonicMs();
        int32_t before = tlGetParameter(TL_PARAM_BYTES);
        int32_t stateBefore = tlGetParameter(TL_PARAM_STATE);
        int64_t longestWaitMs = kLongestWaitMs;
        bool idle = step(longestWaitMs);
        messages.drain();
        int32_t bytes = tlGetParameter(TL_PARAM_BYTES);
        board.update(lane, status(bytes));
        board.render();
        if (idle || tlGetParameter(TL_PARAM_STATE) == TL_STATE_IDLE) break;
        if (bytes == before && tlGetParameter(TL_PARAM_STATE) == stateBefore) {
            int waitMs = static_cast<int>(msUntilWake(schedule, roundMs, longestWaitMs));
            if (lineOpenedByCaller)
                WaitPorts(&kPort, 1, PLK_WAIT_RX, waitMs);
            else
                line.waitForInput(1000 * waitMs);
        } else {
            schedule.changedAt(roundMs);
        }
    }
    board.clear();
    if (lineOpenedByCaller) {
        // The end character on its way before the caller goes on.
        for (int i = 0; i < 200 && TxQue(kPort) > 0; ++i) WaitPorts(&kPort, 1, PLK_WAIT_TX, 10);
    } else {
        line.drainAndClose(kDrainSeconds);
    }
    return signal;
}

int statusForTextFailure(int32_t result) {
    return (result == TL_ERR_OPEN_FILE || result == TL_ERR_DISK_IO) ? kExitLocalFile
                                                                    : kExitTransferFailed;
}

struct TextRun {
    ParsedArgs args;
    LineChoice line;
    std::string file;
    bool quiet = false;
    bool echo = false;
    bool flow = false;
};

TextRun readTextRun(const Args& words, std::vector<OptionSpec> specs) {
    specs.insert(specs.end(), {{"device", 0, true},
                               {"baud", 0, true},
                               {"flow", 0, false},
                               {"echo", 0, false},
                               {"quiet", 'q', false}});
    for (const OptionSpec& option : lineFormatOptions()) specs.push_back(option);
    TextRun run;
    run.args = parseArgs(words, specs);
    run.line = readLineChoice(run.args, false);
    if (run.args.positionals().size() != 1) throw UsageError("name one FILE");
    run.file = run.args.positionals()[0];
    run.quiet = run.args.has("quiet");
    run.echo = run.args.has("echo");
    run.flow = run.args.has("flow");
    return run;
}

// Where a capture ends up: FILE's directory and its last name.
struct CaptureTarget {
    std::string directory;
    std::string name;
};

CaptureTarget captureTargetOf(const std::string& file) {
    size_t cut = file.find_last_of(os::pathSeparators());
    CaptureTarget target;
    target.directory = cut == std::string::npos ? "." : file.substr(0, cut + 1);
    target.name = cut == std::string::npos ? file : file.substr(cut + 1);
    if (target.name.empty()) throw UsageError("FILE names a directory");
    return target;
}

}  // namespace

namespace {

int runTextSendOnLine(const Args& words, bool lineOpenedByCaller) {
    TextRun run = readTextRun(words, {{"pace", 0, true}, {"end-char", 0, true}});
    int32_t pace = static_cast<int32_t>(run.args.integer("pace", 0, 60000, 0));
    int endChar = run.args.has("end-char")
                      ? parseCharacter(run.args.text("end-char"), "--end-char", true)
                      : -1;
    if (endChar == 0) throw UsageError("--end-char 0 would mean no end character; use 'none'");

    // The file goes to the library through a short link, whatever its path.
    SendList source({run.file}, false);
    const SendEntry& entry = source.entries().front();
    std::string path = source.directory() + "/" + entry.sentName;

    OpenLine line;
    if (!lineOpenedByCaller) line.open(kPort, run.line);
    tlInit(kPort, lineOpenedByCaller ? OpenLine::kDeviceReceiveQueueSize : line.receiveQueueSize(),
           run.flow ? 1 : 0);
    // The library pauses this long after each chunk.
    WakeSchedule schedule({tlStartTx(path.c_str(), pace, endChar < 0 ? 0 : endChar, 0)});

    ProgressBoard board(ProgressBoard::chooseMode(run.quiet));
    int lane = board.addLane("text-send");
    FileEcho echo(run.echo, resultStream(run.line), board);
    TextMessages messages;
    double startedAt = monotonicSeconds();
    int32_t highWater = run.flow ? kTxHighWaterWithFlow : kTxHighWater;
    auto step = [&](int64_t& longestWaitMs) {
        if (TxQue(kPort) > highWater) {
            longestWaitMs = kQueueHeldWaitMs;
            return false;
        }
        return tlDriver() == 1;
    };
    auto status = [&](int32_t bytes) {
        echo.pump(path, bytes);
        LaneStatus shown;
        shown.fileName = entry.sentName;
        shown.done = bytes;
        shown.total = entry.size;
        shown.startedAt = startedAt;
        return shown;
    };
    int signal =
        driveTextTransfer(line, lineOpenedByCaller, schedule, messages, board, lane, step, status);
    echo.finish();

    int32_t bytes = tlGetParameter(TL_PARAM_BYTES);
    if (signal != 0) {
        tellProblem("text-send", "interrupted after " + std::to_string(bytes) + " of " +
                                     std::to_string(entry.size) +
                                     " bytes; the other end was sent CAN");
        return kExitSignalBase + signal;
    }
    int32_t result = tlGetParameter(TL_PARAM_RESULT);
    if (result != 0) {
        tellProblem("text-send", "failed: " + describeTextResult(result) + " after " +
                                     std::to_string(bytes) + " of " + std::to_string(entry.size) +
                                     " bytes");
        return statusForTextFailure(result);
    }
    if (bytes < entry.size) {
        tellProblem("text-send", "cancelled by the receiver after " + std::to_string(bytes) +
                                     " of " + std::to_string(entry.size) + " bytes");
        return kExitTransferFailed;
    }
    watchFileDone({entry.sentName, bytes, run.file, monotonicSeconds() - startedAt});
    if (!run.quiet) {
        double seconds = monotonicSeconds() - startedAt;
        std::fprintf(stderr, "sent %s (%s) in %s, %s\n", run.file.c_str(),
                     formatBytes(bytes).c_str(), formatSeconds(seconds).c_str(),
                     formatRate(seconds > 0 ? bytes / seconds : 0).c_str());
    }
    return kExitSuccess;
}

}  // namespace

int runTextSend(const Args& words) {
    return runTextSendOnLine(words, false);
}

int runTextSendOnOpenLine(const Args& words) {
    return runTextSendOnLine(words, true);
}

int runTextCapture(const Args& words) {
    TextRun run = readTextRun(words, {{"end-char", 0, true},
                                      {"first-wait", 0, true},
                                      {"quiet-time", 0, true},
                                      {"overwrite", 0, false}});
    int endChar = run.args.has("end-char")
                      ? parseCharacter(run.args.text("end-char"), "--end-char", false)
                      : kDefaultCaptureEndChar;
    int32_t firstWait = static_cast<int32_t>(run.args.integer("first-wait", 0, 86400, 60));
    int32_t quietTime = static_cast<int32_t>(run.args.integer("quiet-time", 0, 86400, 5));
    if (run.file.size() > TL_MAX_FILE_NAME)
        throw UsageError("the path of FILE is longer than " + std::to_string(TL_MAX_FILE_NAME) +
                         " characters");
    bool overwrite = run.args.has("overwrite");
    bool hadFile = pathExists(run.file);
    if (hadFile && !overwrite)
        throw CliError(kExitLocalFile, run.file + " exists; use --overwrite to replace it");

    OpenLine line;
    line.open(kPort, run.line);
    // The text goes into a new file beside FILE, which takes FILE's place
    // only at the end and only when something came: an existing FILE is
    // never emptied by a capture that catches nothing or is cut short.
    CaptureTarget target = captureTargetOf(run.file);
    ReceiveStaging staging(target.directory, overwrite);
    std::string staged = staging.stagedPath(target.name);
    if (staged.size() > TL_MAX_FILE_NAME)
        throw UsageError("the path of FILE is too long to capture beside it");
    tlInit(kPort, line.receiveQueueSize(), run.flow ? 1 : 0);
    tlStartRx(staged.c_str(), endChar, firstWait, quietTime, 0);
    // The library's limits: the first character, then the quiet line.
    WakeSchedule schedule({1000 * int64_t{firstWait}, 1000 * int64_t{quietTime}});
    schedule.changedAt(monotonicMs());

    ProgressBoard board(ProgressBoard::chooseMode(run.quiet));
    int lane = board.addLane("text-capture");
    FileEcho echo(run.echo, resultStream(run.line), board);
    TextMessages messages;
    double startedAt = monotonicSeconds();
    double firstAt = 0;
    auto step = [](int64_t&) { return tlDriver() == 1; };
    auto status = [&](int32_t bytes) {
        // The file holds what the driver has written so far.
        echo.pump(staged, fileSizeOf(staged));
        if (bytes > 0 && firstAt == 0) firstAt = monotonicSeconds();
        LaneStatus shown;
        if (bytes == 0) {
            shown.phase = "waiting for the first character";
        } else {
            shown.fileName = run.file;
            shown.done = bytes;
            shown.startedAt = firstAt;
        }
        return shown;
    };
    int signal = driveTextTransfer(line, false, schedule, messages, board, lane, step, status);
    echo.pump(staged, fileSizeOf(staged));
    echo.finish();

    int32_t bytes = tlGetParameter(TL_PARAM_BYTES);
    int32_t result = tlGetParameter(TL_PARAM_RESULT);
    long long kept = fileSizeOf(staged);
    std::string whatIsKept;
    std::string savedAs = run.file;
    if (kept <= 0) {
        // Nothing caught replaces nothing, and leaves no empty file to block
        // the next run.
        os::removeFile(staged);
        whatIsKept = hadFile ? "nothing was captured, " + run.file + " was left as it was"
                             : "nothing was captured, no file was left";
    } else if (result == TL_ERR_DISK_IO) {
        // A capture the disk cut short does not replace a whole file.
        savedAs = staging.displayPath(staging.keepPartial(target.name));
        whatIsKept = std::to_string(kept) + " bytes kept in " + savedAs;
    } else {
        // With --overwrite FILE is replaced; without, a FILE made meanwhile
        // is not, and the capture goes to FILE.1 (numbered on).
        std::string moved = staging.keepComplete(target.name);
        std::string tail = "/" + target.name;
        bool numbered = moved.size() < tail.size() ||
                        moved.compare(moved.size() - tail.size(), tail.size(), tail) != 0;
        if (numbered) savedAs = staging.displayPath(moved);
        whatIsKept = std::to_string(kept) + " bytes kept in " + savedAs;
    }
    if (signal != 0) {
        tellProblem("text-capture", "interrupted; " + whatIsKept);
        return kExitSignalBase + signal;
    }
    if (result != 0) {
        tellProblem("text-capture", "failed: " + describeTextResult(result) + "; " + whatIsKept);
        return statusForTextFailure(result);
    }
    if (messages.senderCancelled) {
        tellProblem("text-capture", "cancelled by the sender; " + whatIsKept);
        return kExitTransferFailed;
    }
    double seconds = monotonicSeconds() - startedAt;
    if (bytes == 0 && seconds >= firstWait) {
        tellProblem("text-capture", "nothing came within " + std::to_string(firstWait) + " s; " +
                                        (hadFile ? run.file + " was left as it was"
                                                 : std::string("no file was left")));
        return kExitTimedOut;
    }
    if (kept > 0) watchFileDone({run.file, kept, savedAs, monotonicSeconds() - firstAt});
    if (run.quiet) return kExitSuccess;
    if (kept == 0) {
        std::fprintf(stderr, "captured nothing; %s\n", whatIsKept.c_str());
    } else {
        std::fprintf(stderr, "captured %d bytes (%d lines) into %s\n", bytes,
                     tlGetParameter(TL_PARAM_LINES), savedAs.c_str());
    }
    return kExitSuccess;
}

}  // namespace cli
