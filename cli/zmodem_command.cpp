// The ZMODEM send and receive commands. The library names each file after
// the last component of its path, so the sender's paths are given whole
// (below an empty directory prefix); the receiver writes into --dir.
#include "cli/zmodem_command.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_error.h"
#include "cli/interrupt.h"
#include "cli/line.h"
#include "cli/line_format.h"
#include "cli/options.h"
#include "cli/receive_staging.h"
#include "serial_port/plk64.h"
#include "zmodem/zmt64.h"

namespace cli {
namespace {

constexpr int32_t kOurPort = 0;
constexpr int32_t kLoopbackPeerPort = 1;
constexpr double kDrainSeconds = 2.0;
constexpr int kIdleWaitMicros = 500;

std::vector<OptionSpec> zmodemOptions(bool receiving) {
    std::vector<OptionSpec> specs = {
        {"device", 0, true},     {"baud", 0, true},      {"loopback", 0, false},
        {"protocol", 'p', true}, {"dir", 0, true},       {"overwrite", 0, false},
        {"resume", 0, false},    {"escape", 0, false},   {"subpacket", 0, true},
        {"window", 0, true},     {"time-unit", 0, true}, {"startup-timeout", 0, true},
        {"log", 0, true},        {"debug", 0, true},     {"quiet", 'q', false},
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

void applySettings(const ZmodemRun& run) {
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
    zmDebug(static_cast<int32_t>(a.integer("debug", 0, 3, a.has("quiet") ? 0 : 1)));
    if (a.has("log") && zmSetString(kOurPort, ZM_STRING_LOG, a.text("log").c_str()) <= 0)
        throw CliError(kExitLocalFile, "cannot create the log " + a.text("log"));
}

// Prints (unless quiet) the texts the port has queued.
void showMessages(int32_t port, bool quiet) {
    char text[128];
    while (zmGetMessage(port, text, sizeof text) > 0) {
        if (!quiet || text[0] == '!') std::fprintf(stderr, "%s\n", text);
    }
}

// Adds the path of each file the receiver finished since the last call.
void noteSavedFiles(int32_t receiver, const std::string& dir, int32_t& doneSeen,
                    std::vector<std::string>& saved) {
    int32_t done = zmGetParameter(receiver, ZM_GET_FILES_DONE);
    if (done <= doneSeen) return;
    doneSeen = done;
    char name[256];
    if (zmGetFileName(receiver, name, sizeof name) <= 0) return;
    saved.push_back(absoluteFrom(dir == "." ? std::string(name) : dir + "/" + name));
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

int execute(ZmodemRun& run) {
    installInterruptHandlers();
    OpenLine line;
    int32_t sender = kOurPort, receiver = kOurPort;
    if (run.lineOpenedByCaller) {
        // The caller's line, left open for it.
    } else if (run.line.loopback) {
        line.openLoopback(kOurPort, kLoopbackPeerPort, run.line.baud);
        receiver = kLoopbackPeerPort;
    } else {
        // A device, a serial server's address, or stdin and stdout (--device -).
        line.open(kOurPort, run.line);
    }
    if (zmAcquire(kOurPort, run.line.loopback ? kLoopbackPeerPort : kOurPort) != 0)
        throw CliError(kExitTransferFailed, "cannot acquire the port");
    applySettings(run);

    std::string list;
    for (const std::string& path : run.sources) {
        if (path.find(',') != std::string::npos)
            throw UsageError("a ZMODEM file name may not hold a comma: " + path);
        list += (list.empty() ? "" : ",") + path;
    }
    if (run.weReceive) {
        zmSetString(receiver, ZM_STRING_DIRECTORY, run.targetDir.c_str());
        zmStartRx(receiver, run.args.has("overwrite") ? ZM_RX_OVERWRITE : 0);
    }
    if (run.weSend) {
        int32_t options = (run.args.has("resume") ? ZM_TX_RESUME : 0) |
                          (run.args.has("escape") ? ZM_TX_ESCAPE_CONTROL : 0);
        zmStartTx(sender, list.c_str(), options);
    }

    int32_t tx = run.weSend ? 1 : 0, rx = run.weReceive ? 1 : 0;
    int stopSignal = 0;
    // The paths of the files received whole, for scripts; a file counts as
    // done in the driver call that finishes it, before the next one begins.
    std::vector<std::string> saved;
    int32_t doneSeen = 0;
    while (tx > 0 || rx > 0) {
        if (tx > 0) tx = zmDriver(sender);
        if (rx > 0) rx = zmDriver(receiver);
        if (run.weReceive) noteSavedFiles(receiver, run.targetDir, doneSeen, saved);
        showMessages(sender, run.quiet);
        if (receiver != sender) showMessages(receiver, run.quiet);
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
            if (!run.line.loopback) PutBlock(kOurPort, kCancel, sizeof kCancel - 1);
            break;
        }
        if (RxQue(kOurPort) == 0 && run.lineOpenedByCaller)
            WaitPorts(&kOurPort, 1, PLK_WAIT_RX, 1);
        else if (RxQue(kOurPort) == 0)
            line.waitForInput(kIdleWaitMicros);
    }
    int32_t result = zmGetParameter(run.weSend ? sender : receiver, ZM_GET_RESULT);
    if (run.weSend && run.weReceive && result == 0)
        result = zmGetParameter(receiver, ZM_GET_RESULT);
    int32_t done = zmGetParameter(run.weReceive ? receiver : sender, ZM_GET_FILES_DONE);
    int32_t skipped = zmGetParameter(run.weReceive ? receiver : sender, ZM_GET_FILES_SKIPPED);
    zmRelease();
    if (run.lineOpenedByCaller) return statusOf(result);
    line.drainAndClose(kDrainSeconds);
    // Saved paths go to stdout, or to stderr when stdout is the line.
    for (const std::string& path : saved)
        std::fprintf(resultStream(run.line), "%s\n", path.c_str());
    std::fflush(resultStream(run.line));
    if (stopSignal != 0) return kExitSignalBase + stopSignal;
    if (!run.quiet) {
        std::fprintf(stderr, "%s %d file%s%s\n", run.weReceive ? "received" : "sent",
                     static_cast<int>(done), done == 1 ? "" : "s",
                     skipped > 0 ? (", " + std::to_string(skipped) + " skipped").c_str() : "");
    }
    return statusOf(result);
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

int runZmodemOnOpenLine(const Args& words, bool receiving,
                        const std::function<RoundAnswer()>& eachRound) {
    ZmodemRun run;
    run.args = parseArgs(words, zmodemOptions(receiving));
    run.quiet = true;
    run.targetDir = run.args.text("dir", ".");
    run.sources = run.args.positionals();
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
