// SPDX-License-Identifier: MIT
// The ZMODEM send and receive commands. Both sides go through the same
// local file handling as the block protocols: the sender's files are checked
// and presented under their sent names by the send list, the receiver's
// files arrive in the private staging directory and are moved to their
// names only when complete. So every path, list and directory length is
// checked before anything goes on the line, no link in --dir is followed,
// and an existing file is never emptied by a file that is still arriving.
#include "cli/zmodem_command.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/embedding_hooks.h"
#include "cli/interrupt.h"
#include "cli/line.h"
#include "cli/line_format.h"
#include "cli/options.h"
#include "cli/receive_staging.h"
#include "cli/received_name.h"
#include "cli/send_list.h"
#include "cli/text_format.h"
#include "cli/wall_clock.h"
#include "cli/zmodem_progress.h"
#include "serial_port/plk64.h"
#include "zmodem/zmt64.h"

namespace cli {
namespace {

constexpr int32_t kOurPort = 0;
constexpr int32_t kLoopbackPeerPort = 1;
constexpr double kDrainSeconds = 2.0;
// The longest sleep of a round in which nothing moved: deadlines of the
// library are whole time units, so this late is never noticed.
constexpr int64_t kLongestIdleWaitMs = 100;
// A peer that stops answering is given up after three waits of ten time
// units (30 s by default), a bound like the block protocols' receivers'.
constexpr int32_t kRetriesBeforeGivingUp = 2;
// The library's longest name; the send list keeps names to it.
constexpr size_t kMaxZmodemName = 255;

std::vector<OptionSpec> zmodemOptions(bool receiving) {
    std::vector<OptionSpec> specs = {
        {"device", 0, true},     {"baud", 0, true},      {"loopback", 0, false},
        {"protocol", 'p', true}, {"dir", 0, true},       {"overwrite", 0, false},
        {"resume", 0, false},    {"escape", 0, false},   {"subpacket", 0, true},
        {"window", 0, true},     {"time-unit", 0, true}, {"startup-timeout", 0, true},
        {"log", 0, true},        {"debug", 0, true},     {"quiet", 'q', false},
        {"buffer", 0, true},     {"ask", 0, true},
    };
    if (receiving) specs.push_back({"source", 0, true});
    for (const OptionSpec& option : lineFormatOptions()) specs.push_back(option);
    return specs;
}

struct ZmodemRun {
    ParsedArgs args;
    LineChoice line;
    std::vector<std::string> sources;  // paths to send
    std::string targetDir;
    bool weSend = false;
    bool weReceive = false;
    bool quiet = false;
    // The caller has opened port 0 and keeps it (the terminal); eachRound is
    // called after every driver round and returns true to cancel.
    bool lineOpenedByCaller = false;
    std::function<RoundAnswer()> eachRound;
};

void applySettings(const ZmodemRun& run, const std::string& logPath) {
    const ParsedArgs& a = run.args;
    zmSetParameter(0, ZM_SET_TIME_UNIT,
                   static_cast<int32_t>(a.integer("time-unit", 1, 600000, 1000)));
    zmSetParameter(0, ZM_SET_STARTUP_TIMEOUT,
                   static_cast<int32_t>(a.integer("startup-timeout", 1, 3600, 60)));
    zmSetParameter(0, ZM_SET_SUBPACKET_SIZE,
                   static_cast<int32_t>(a.integer("subpacket", 32, 8192, 1024)));
    int64_t window = a.integer("window", 0, 0x7FFFFFFF, 0);
    if (window != 0 && window < 256) throw UsageError("--window wants 0 or 256 bytes and more");
    zmSetParameter(0, ZM_SET_WINDOW, static_cast<int32_t>(window));
    zmSetParameter(0, ZM_SET_RETRY_LIMIT, kRetriesBeforeGivingUp);
    int64_t buffer = a.integer("buffer", 0, 0xFFFF, 0);
    if (buffer != 0 && buffer < 256) throw UsageError("--buffer wants 0 or 256..65535 bytes");
    zmSetParameter(0, ZM_SET_RX_BUFFER, static_cast<int32_t>(buffer));
    zmDebug(static_cast<int32_t>(a.integer("debug", 0, 3, a.has("quiet") ? 0 : 1)));
    if (!logPath.empty() && zmSetString(kOurPort, ZM_STRING_LOG, logPath.c_str()) <= 0)
        throw CliError(kExitLocalFile, "cannot create the log " + logPath);
}

// --ask WHAT: what the sender asks the receiver to do with a file of the
// same name that it holds.
int32_t askOption(const ParsedArgs& a) {
    if (!a.has("ask")) return 0;
    static const struct {
        const char* word;
        int32_t option;
    } kAsks[] = {
        {"replace", ZM_TX_ASK_REPLACE},
        {"append", ZM_TX_ASK_APPEND},
        {"rename", ZM_TX_ASK_RENAME},
        {"newer", ZM_TX_ASK_NEWER},
        {"newer-or-longer", ZM_TX_ASK_NEWER_OR_LONGER},
        {"changed", ZM_TX_ASK_CHANGED},
        {"protect", ZM_TX_ASK_PROTECT},
        {"crc", ZM_TX_ASK_CRC},
    };
    std::string word = a.text("ask");
    for (const auto& ask : kAsks) {
        if (word == ask.word) return ask.option;
    }
    throw UsageError(
        "--ask wants replace, append, rename, newer, newer-or-longer, changed, "
        "protect or crc");
}

// Shows (unless quiet) the texts the port has queued.
void showMessages(int32_t port, bool quiet, ZmodemProgress& progress) {
    char text[128];
    while (zmGetMessage(port, text, sizeof text) > 0) {
        if (!quiet || text[0] == '!') progress.note(text);
    }
}

std::string currentName(int32_t port) {
    char name[256];
    return zmGetFileName(port, name, sizeof name) > 0 ? std::string(name) : std::string();
}

int statusOf(int32_t result) {
    switch (result) {
        case 0:
            return kExitSuccess;
        case ZM_NO_STARTUP:
            return kExitTimedOut;
        case ZM_CANNOT_OPEN_FILE:
        case ZM_DISK_READ_ERROR:
        case ZM_DISK_WRITE_ERROR:
            return kExitLocalFile;
        default:
            return kExitTransferFailed;
    }
}

// What the receiving side did with the files offered to it: each finished
// file moved from the staging directory to its name, each skipped one
// counted as not saved, and at the end an incomplete one kept as NAME.part.
class ReceivedFiles {
  public:
    ReceivedFiles(int32_t port, ReceiveStaging& staging) : port_(port), staging_(staging) {}

    // --resume: the NAME.part files wait in the staging directory as NAME,
    // where the library continues one when the sender asks for it.
    void offerPartsForResume() {
        for (const auto& part : staging_.stagePartsForResume()) resumable_.push_back(part);
    }

    // Called after each driver call: a file counts as done in the call that
    // finishes it, before the sender can offer the next one.
    void look() {
        int32_t done = zmGetParameter(port_, ZM_GET_FILES_DONE);
        int32_t skipped = zmGetParameter(port_, ZM_GET_FILES_SKIPPED);
        if (done > doneSeen_) {
            doneSeen_ = done;
            std::string name = currentName(port_);
            int32_t resumedAt = zmGetParameter(port_, ZM_GET_RESUMED_AT);
            if (resumedAt > 0) {
                notes_.push_back(name + " continues the local " + name + ".part: its first " +
                                 std::to_string(resumedAt) +
                                 " bytes are the local data, the rest came from the sender");
            }
            forgetResumable(name);
            keep(name);
        }
        if (skipped > skippedSeen_) {
            skippedSeen_ = skipped;
            std::string name = currentName(port_);
            std::string why = receivedNameProblem(name);
            if (why.empty() && resumableSize(name) >= 0)
                why = "the sender did not continue the local " + name +
                      ".part (it asked for the whole file, or that is not shorter)";
            problems_.push_back("'" + visibleText(name) + "' was not saved: " +
                                (why.empty() ? "its name cannot be used here" : why));
            localFailure_ = true;
        }
    }

    // After the transfer: what is still staged did not arrive whole.
    void keepIncomplete(int64_t announcedSize) {
        for (const std::string& name : staging_.stagedNames()) {
            try {
                // A NAME.part the sender did not touch goes back unchanged.
                bool untouched = resumableSize(name) == fileSizeOf(staging_.stagedPath(name));
                std::string kept = staging_.keepPartial(name);
                if (kept.empty() || untouched) continue;
                watchPartialKept(staging_.displayPath(kept));
                incomplete_ = true;
                problems_.push_back(
                    "incomplete file kept as " + staging_.displayPath(kept) + " (" +
                    std::to_string(fileSizeOf(kept)) +
                    (announcedSize >= 0 ? " of " + std::to_string(announcedSize) : "") + " bytes)");
            } catch (const CliError& error) {
                problems_.push_back(error.what());
                localFailure_ = true;
            }
        }
    }

    const std::vector<std::string>& saved() const { return saved_; }
    const std::vector<std::string>& notes() const { return notes_; }
    const std::vector<std::string>& problems() const { return problems_; }
    bool localFailure() const { return localFailure_; }
    bool incomplete() const { return incomplete_; }

  private:
    void keep(const std::string& name) {
        if (name.empty()) return;
        std::string staged = staging_.stagedPath(name);
        try {
            // The library set the sender's bits (without set-ID or write for
            // others); the user's umask has the last word.
            applySenderMode(staged, permissionsOf(staged));
            std::string path = staging_.keepComplete(name);
            if (!path.empty()) saved_.push_back(staging_.displayPath(path));
            if (!path.empty()) watchFileDone({name, fileSizeOf(path), saved_.back()});
        } catch (const CliError& error) {
            // The data are complete: keep them where the user finds them.
            std::string kept;
            try {
                kept = staging_.keepPartial(name);
            } catch (const CliError&) {
            }
            problems_.push_back(
                std::string(error.what()) +
                (kept.empty() ? ""
                              : "; the complete file is kept as " + staging_.displayPath(kept)));
            localFailure_ = true;
        }
    }

    long long resumableSize(const std::string& name) const {
        for (const auto& part : resumable_)
            if (part.first == name) return part.second;
        return -1;
    }

    void forgetResumable(const std::string& name) {
        resumable_.erase(std::remove_if(resumable_.begin(), resumable_.end(),
                                        [&](const auto& part) { return part.first == name; }),
                         resumable_.end());
    }

    int32_t port_;
    ReceiveStaging& staging_;
    int32_t doneSeen_ = 0;
    int32_t skippedSeen_ = 0;
    std::vector<std::pair<std::string, long long>> resumable_;  // staged NAME.part, by size
    std::vector<std::string> saved_;
    std::vector<std::string> notes_;
    std::vector<std::string> problems_;
    bool localFailure_ = false;
    bool incomplete_ = false;
};

// A sender that streams reads our cancel only between its writes, and a
// writer blocked on a full line never gets there: what it still sends is
// taken and dropped until the line is quiet (or for a second at most).
void discardUntilQuiet(int32_t port) {
    constexpr double kLongestSeconds = 1.0;
    constexpr int32_t kQuietMs = 200;
    double giveUpAt = monotonicSeconds() + kLongestSeconds;
    char sink[4096];
    while (monotonicSeconds() < giveUpAt) {
        if (RxQue(port) == 0 && WaitPorts(&port, 1, PLK_WAIT_RX, kQuietMs) <= 0) return;
        if (GetBlock(port, sink, sizeof sink) < 0) return;
    }
}

// Tells an embedding application's watcher of each file the receiver has
// confirmed. By then the sender may have taken up the next file: the name
// and size are those seen before the driver call that confirmed it.
struct SentFiles {
    int32_t confirmed = 0;
    std::string name;
    int32_t size = -1;
    void look(int32_t sender) {
        if (transferWatcher() == nullptr) return;
        int32_t done = zmGetParameter(sender, ZM_GET_FILES_DONE);
        if (done > confirmed) watchFileDone({name, size, ""});
        confirmed = done;
        name = currentName(sender);
        size = zmGetParameter(sender, ZM_GET_FILE_SIZE);
    }
};

// What the library shows of its progress: while none of it changes and no
// character comes, a round has nothing to do.
struct Progress {
    int64_t values[6] = {};
    bool operator==(const Progress& other) const {
        return std::equal(values, values + 6, other.values);
    }
};

Progress progressOf(int32_t port) {
    Progress p;
    p.values[0] = zmGetParameter(port, ZM_GET_STATE);
    p.values[1] = zmGetParameter(port, ZM_GET_POSITION);
    p.values[2] = zmGetParameter(port, ZM_GET_RX_BYTES);
    p.values[3] = zmGetParameter(port, ZM_GET_TX_BYTES);
    p.values[4] = TxQue(port);
    p.values[5] = RxQue(port);
    return p;
}

// How long a round in which nothing moved may sleep: until a character
// comes, or (with characters still queued to go out) about until half of
// them have gone, or a time unit of the library.
int64_t idleWaitMs(const ZmodemRun& run, int32_t sender) {
    int64_t unit = run.args.integer("time-unit", 1, 600000, 1000);
    int64_t wait = std::min<int64_t>(kLongestIdleWaitMs, unit);
    int32_t queued = run.weSend ? TxQue(sender) : 0;
    if (queued > 0) {
        int64_t drainMs =
            run.line.baud > 0 ? static_cast<int64_t>(queued) * 10 * 1000 / run.line.baud / 2 : 0;
        wait = std::min(wait, drainMs);
    }
    return std::max<int64_t>(1, wait);
}

// What is checked on this side before the line is used: the files to send,
// the target directory and the staging directory in it (which may change
// into the target directory, so the paths are read first), and the log.
struct LocalSide {
    std::unique_ptr<SendList> sendList;
    std::unique_ptr<ReceiveStaging> staging;
    std::string logPath;
};

LocalSide checkLocalSide(const ZmodemRun& run) {
    LocalSide local;
    if (run.weSend)
        local.sendList =
            std::make_unique<SendList>(run.sources, true, false, kMaxZmodemName, "a ZMODEM header");
    local.logPath = run.args.has("log") ? absoluteFrom(run.args.text("log")) : "";
    if (run.weReceive)
        local.staging = std::make_unique<ReceiveStaging>(run.targetDir, run.args.has("overwrite"));
    if (local.sendList && !run.quiet)
        for (const std::string& warning : local.sendList->warnings())
            std::fprintf(stderr, "note: %s\n", warning.c_str());
    return local;
}

int transfer(ZmodemRun& run, OpenLine& line, LocalSide& local);

int execute(ZmodemRun& run) {
    installInterruptHandlers();
    // Everything local is checked before the line is opened.
    LocalSide local = checkLocalSide(run);
    OpenLine line;
    if (run.lineOpenedByCaller) {
        // The caller's line, left open for it.
    } else if (run.line.loopback) {
        line.openLoopback(kOurPort, kLoopbackPeerPort, run.line.baud);
    } else {
        // A device, a serial server's address, or stdin and stdout (--device -).
        line.open(kOurPort, run.line);
    }
    return transfer(run, line, local);
}

// The transfer on the line open on port 0 (and 1 for --loopback).
int transfer(ZmodemRun& run, OpenLine& line, LocalSide& local) {
    std::unique_ptr<SendList>& sendList = local.sendList;
    std::unique_ptr<ReceiveStaging>& staging = local.staging;
    const std::string& logPath = local.logPath;
    int32_t sender = kOurPort;
    int32_t receiver = run.line.loopback ? kLoopbackPeerPort : kOurPort;
    if (zmAcquire(kOurPort, run.line.loopback ? kLoopbackPeerPort : kOurPort) != 0)
        throw CliError(kExitTransferFailed, "cannot acquire the port");
    applySettings(run, logPath);

    std::unique_ptr<ReceivedFiles> received;
    if (run.weReceive) {
        zmSetString(receiver, ZM_STRING_DIRECTORY, staging->libraryDirectory().c_str());
        // The staging directory holds nothing of the user's: the library
        // never finds a file there to continue or to skip, and where a file
        // finally goes is decided when it is moved out.
        received = std::make_unique<ReceivedFiles>(receiver, *staging);
        bool resume = run.args.has("resume");
        // With --resume a staged NAME.part is continued when the sender asks
        // for it and otherwise skipped, never emptied.
        if (resume) received->offerPartsForResume();
        zmStartRx(receiver, (resume ? 0 : ZM_RX_OVERWRITE) |
                                (run.args.has("escape") ? ZM_RX_ESCAPE_CONTROL : 0));
    }
    if (run.weSend) {
        zmSetString(sender, ZM_STRING_DIRECTORY, sendList->directory().c_str());
        int32_t options = (run.args.has("resume") ? ZM_TX_RESUME : 0) |
                          (run.args.has("escape") ? ZM_TX_ESCAPE_CONTROL : 0) | askOption(run.args);
        zmStartTx(sender, sendList->nameList().c_str(), options);
    }

    std::vector<int32_t> ports{kOurPort};
    if (run.line.loopback) ports.push_back(kLoopbackPeerPort);
    ZmodemProgress progress(run.quiet);
    if (run.weSend) progress.addEnd(sender, "send");
    if (run.weReceive) progress.addEnd(receiver, "receive");
    int32_t tx = run.weSend ? 1 : 0, rx = run.weReceive ? 1 : 0;
    int stopSignal = 0;
    SentFiles sentFiles;
    Progress before[2];
    while (tx > 0 || rx > 0) {
        if (tx > 0) tx = zmDriver(sender);
        if (run.weSend) sentFiles.look(sender);
        if (rx > 0) rx = zmDriver(receiver);
        if (received) received->look();
        showMessages(sender, run.quiet, progress);
        if (receiver != sender) showMessages(receiver, run.quiet, progress);
        progress.update();
        RoundAnswer answer = run.eachRound ? run.eachRound() : RoundAnswer::GoOn;
        if (answer == RoundAnswer::Finished) {
            zmRelease();
            return kExitSuccess;
        }
        bool cancelled = answer == RoundAnswer::Cancel;
        if ((stopSignal = interruptSignal()) != 0 || cancelled) {
            // The other end hears of it through the cancel sequence.
            static const char kCancel[] = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";
            if (tx > 0) zmAbort(sender);
            if (rx > 0) zmAbort(receiver);
            if (!run.line.loopback) {
                PutBlock(kOurPort, kCancel, sizeof kCancel - 1);
                discardUntilQuiet(kOurPort);
            }
            break;
        }
        // Sleep when the round changed nothing the library shows.
        bool moved = false;
        for (size_t i = 0; i < ports.size(); ++i) {
            Progress now = progressOf(ports[i]);
            if (!(now == before[i])) moved = true;
            before[i] = now;
        }
        if (!moved && (tx > 0 || rx > 0)) {
            WaitPorts(ports.data(), static_cast<int32_t>(ports.size()), PLK_WAIT_RX,
                      static_cast<int32_t>(idleWaitMs(run, sender)));
        }
    }
    progress.clear();
    int32_t result = zmGetParameter(run.weSend ? sender : receiver, ZM_GET_RESULT);
    if (run.weSend && run.weReceive && result == 0)
        result = zmGetParameter(receiver, ZM_GET_RESULT);
    int32_t done = zmGetParameter(run.weReceive ? receiver : sender, ZM_GET_FILES_DONE);
    int32_t senderSkipped = run.weSend ? zmGetParameter(sender, ZM_GET_FILES_SKIPPED) : 0;
    int64_t announced = run.weReceive ? zmGetParameter(receiver, ZM_GET_FILE_SIZE) : -1;
    zmRelease();
    if (run.lineOpenedByCaller) return statusOf(result);
    line.drainAndClose(kDrainSeconds);

    std::vector<std::string> problems;
    if (received) {
        received->keepIncomplete(result == 0 ? -1 : announced);
        problems = received->problems();
        for (const std::string& note : received->notes())
            if (!watchNote(note))
                std::fprintf(stderr, "serialxfer receive: note: %s\n", note.c_str());
        // Saved paths go to stdout, or to stderr when stdout is the line.
        for (const std::string& path : received->saved())
            if (transferWatcher() == nullptr)
                std::fprintf(resultStream(run.line), "%s\n", path.c_str());
        std::fflush(resultStream(run.line));
    }
    if (senderSkipped > 0 && !run.weReceive) {
        problems.push_back(std::to_string(senderSkipped) + " file" +
                           (senderSkipped == 1 ? " was" : "s were") +
                           " skipped by the receiver and not sent");
    }
    for (const std::string& problem : problems)
        if (!watchProblem(problem))
            std::fprintf(stderr, "serialxfer %s: %s\n", run.weSend ? "send" : "receive",
                         problem.c_str());
    if (stopSignal != 0) return kExitSignalBase + stopSignal;
    int status = statusOf(result);
    if (status == kExitSuccess && received && received->localFailure()) status = kExitLocalFile;
    if (status == kExitSuccess && ((received && received->incomplete()) || senderSkipped > 0))
        status = kExitTransferFailed;
    if (!run.quiet) {
        std::fprintf(stderr, "%s %d file%s\n", run.weReceive ? "received" : "sent",
                     static_cast<int>(done), done == 1 ? "" : "s");
    }
    return status;
}

ZmodemRun readRun(const Args& words, bool receiving) {
    ZmodemRun run;
    run.args = parseArgs(words, zmodemOptions(receiving));
    run.line = readLineChoice(run.args, true);
    requireEightBitBytes(run.line.format, "ZMODEM transfers");
    run.quiet = run.args.has("quiet");
    run.targetDir = run.args.text("dir", ".");
    if (run.targetDir.empty()) throw UsageError("--dir wants a directory");
    return run;
}

}  // namespace

bool wantsZmodem(const Args& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--protocol=zmodem" || words[i] == "-pzmodem") return true;
        if ((words[i] == "-p" || words[i] == "--protocol") && i + 1 < words.size() &&
            words[i + 1] == "zmodem")
            return true;
    }
    return false;
}

int runZmodemInTerminal(const Args& words, bool receiving,
                        const std::function<RoundAnswer()>& eachRound) {
    ZmodemRun run;
    run.args = parseArgs(words, zmodemOptions(receiving));
    run.quiet = true;
    run.targetDir = run.args.text("dir", ".");
    run.sources = receiving ? std::vector<std::string>{} : run.args.positionals();
    run.weSend = !receiving;
    run.weReceive = receiving;
    run.lineOpenedByCaller = true;
    run.eachRound = eachRound;
    return execute(run);
}

int runZmodemSend(const Args& words) {
    ZmodemRun run = readRun(words, false);
    run.sources = run.args.positionals();
    if (run.sources.empty()) throw UsageError("name the FILEs to send");
    if (!run.line.loopback && (run.args.has("dir") || run.args.has("overwrite")))
        throw UsageError(
            "--dir and --overwrite are for --loopback, where this process also receives");
    run.weSend = true;
    run.weReceive = run.line.loopback;
    return execute(run);
}

int runZmodemOnOpenLine(const Args& words, bool sending, OpenLine& line) {
    ZmodemRun run = readRun(words, !sending);
    run.sources = sending ? run.args.positionals() : std::vector<std::string>{};
    run.weSend = sending;
    run.weReceive = !sending;
    LocalSide local = checkLocalSide(run);
    return transfer(run, line, local);
}

int runZmodemReceive(const Args& words) {
    ZmodemRun run = readRun(words, true);
    if (!run.args.positionals().empty())
        throw UsageError("a ZMODEM receiver takes the names from the sender; use --dir");
    run.sources = readLoopbackSources(run.args, run.line);
    run.weReceive = true;
    run.weSend = run.line.loopback;
    return execute(run);
}

}  // namespace cli
