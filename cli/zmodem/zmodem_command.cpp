// SPDX-License-Identifier: MIT
// The ZMODEM send and receive commands. Both sides go through the same
// local file handling as the block protocols: the sender's files are checked
// and presented under their sent names by the send list, the receiver's
// files arrive in the private staging directory and are moved to their
// names only when complete. So every path, list and directory length is
// checked before anything goes on the line, no link in --dir is followed,
// and an existing file is never emptied by a file that is still arriving.
#include "cli/zmodem/zmodem_command.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/drive_loop.h"
#include "cli/embedding_hooks.h"
#include "cli/interrupt.h"
#include "cli/line.h"
#include "cli/line_format.h"
#include "cli/line_transfer.h"
#include "cli/options.h"
#include "cli/receive_staging.h"
#include "cli/received_name.h"
#include "cli/send_list.h"
#include "cli/text_format.h"
#include "cli/wake_schedule.h"
#include "cli/zmodem/zmodem_line.h"
#include "cli/zmodem/zmodem_progress.h"
#include "serial_port/plk64.h"
#include "zmodem/zmt64.h"

namespace cli {
namespace {

constexpr int32_t kOurPort = 0;
constexpr int32_t kLoopbackPeerPort = 1;
constexpr double kDrainSeconds = 2.0;
// A peer that stops answering is given up after three waits of ten time
// units (30 s by default), a bound like the block protocols' receivers'.
constexpr int32_t kRetriesBeforeGivingUp = 2;

std::vector<OptionSpec> zmodemOptions(bool receiving) {
    std::vector<OptionSpec> specs = {
        {"device", 0, true},     {"baud", 0, true},      {"loopback", 0, false},
        {"protocol", 'p', true}, {"dir", 0, true},       {"overwrite", 0, false},
        {"resume", 0, false},    {"escape", 0, false},   {"subpacket", 0, true},
        {"window", 0, true},     {"time-unit", 0, true}, {"startup-timeout", 0, true},
        {"log", 0, true},        {"debug", 0, true},     {"quiet", 'q', false},
        {"buffer", 0, true},     {"ask", 0, true},       {"text", 'a', false},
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

}  // namespace

void applyZmodemLimits(const ParsedArgs& a) {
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
}

namespace {

void applySettings(const ZmodemRun& run, const std::string& logPath) {
    const ParsedArgs& a = run.args;
    if (a.has("text") && a.has("resume"))
        throw UsageError(
            "--text and --resume do not go together: a text file's positions are "
            "those of the converted stream");
    applyZmodemLimits(a);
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
                                (run.args.has("escape") ? ZM_RX_ESCAPE_CONTROL : 0) |
                                (run.args.has("text") ? ZM_RX_TEXT : 0));
    }
    if (run.weSend) {
        zmSetString(sender, ZM_STRING_DIRECTORY, sendList->directory().c_str());
        int32_t options = (run.args.has("resume") ? ZM_TX_RESUME : 0) |
                          (run.args.has("escape") ? ZM_TX_ESCAPE_CONTROL : 0) |
                          (run.args.has("text") ? ZM_TX_TEXT : 0) | askOption(run.args);
        zmStartTx(sender, sendList->nameList().c_str(), options);
    }

    ZmodemLineSettings lineSettings;
    lineSettings.quiet = run.quiet;
    lineSettings.loopback = run.line.loopback;
    lineSettings.timeUnitMs = run.args.integer("time-unit", 1, 600000, 1000);
    lineSettings.baud = run.line.baud;
    lineSettings.eachRound = run.eachRound;
    ZmodemLineTransfer zmodemLine(lineSettings, run.weSend ? sender : -1,
                                  run.weReceive ? receiver : -1, received.get());
    driveLines({&zmodemLine});
    if (zmodemLine.finishedEarly()) {
        zmRelease();
        return kExitSuccess;
    }
    int stopSignal = zmodemLine.stopSignal();
    ZmodemProgress& progress = zmodemLine.progress();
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
