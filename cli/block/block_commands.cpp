// SPDX-License-Identifier: MIT
// The send and receive commands: one block-transfer end on a tty device, or
// both ends over the virtual null-modem cable (--loopback).
#include <climits>
#include <cstdio>
#include <memory>

#include "block_transfer/bkt64.h"
#include "cli/block/block_drive.h"
#include "cli/block/block_end.h"
#include "cli/block/block_library.h"
#include "cli/block/block_protocol.h"
#include "cli/block/block_time_limits.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/embedding_hooks.h"
#include "cli/interrupt.h"
#include "cli/line.h"
#include "cli/many_lines/line_list.h"
#include "cli/many_lines/many_lines.h"
#include "cli/options.h"
#include "cli/os/console.h"
#include "cli/os/files.h"
#include "cli/progress.h"
#include "cli/receive_staging.h"
#include "cli/received_name.h"
#include "cli/result_text.h"
#include "cli/send_list.h"
#include "cli/text_format.h"
#include "cli/wall_clock.h"
#include "cli/zmodem/zmodem_command.h"
#include "cli/zmodem/zmodem_watch.h"
#include "serial_port/plk64.h"

namespace cli {
namespace {

constexpr int32_t kFirstPort = 0;
constexpr int32_t kLoopbackPeerPort = 1;
// How long queued characters (a last ACK, the CANs) may take to go out.
constexpr double kDrainSeconds = 2.0;
// The name an XMODEM receiver's file has while it arrives.
constexpr const char* kXmodemStagedName = "incoming";
// How long an automatic receiver listens for a ZMODEM sender's greeting
// before it asks for YMODEM: a sender started first has greeted already, and
// one that reads our 'C' would turn to YMODEM while we turn to ZMODEM.
constexpr double kGreetingWindowSeconds = 0.25;
// The block-transfer library keeps at most this much of a name from packet 0
// (the longest file name of the common file systems), cutting a longer one.
constexpr size_t kLongestReceivedName = 255;

std::vector<OptionSpec> blockOptions(bool receiving) {
    std::vector<OptionSpec> specs = {
        {"device", 0, true},        {"baud", 0, true},
        {"loopback", 0, false},     {"protocol", 'p', true},
        {"dir", 0, true},           {"overwrite", 0, false},
        {"time-unit", 0, true},     {"startup-timeout", 0, true},
        {"retry-factor", 0, true},  {"ack-wait", 0, true},
        {"char-wait", 0, true},     {"pad-char", 0, true},
        {"no-short-nak", 0, false}, {"log", 0, true},
        {"debug", 0, true},         {"quiet", 'q', false},
    };
    if (receiving) specs.push_back({"source", 0, true});
    for (const OptionSpec& option : lineFormatOptions()) specs.push_back(option);
    return specs;
}

std::string absolutePath(const std::string& path) {
    if (path.empty() || os::isAbsolutePath(path)) return path;
    std::string cwd = os::currentDirectory();
    if (cwd.empty()) return path;
    return cwd + "/" + path;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (name.empty() || os::isAbsolutePath(name) || dir.empty() || dir == ".") return name;
    return dir + (dir.back() == '/' ? "" : "/") + name;
}

std::string parentDirectory(const std::string& path) {
    size_t slash = path.find_last_of(os::pathSeparators());
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The refusal when the file the receiver has begun carries a name that
// cannot be kept here; empty otherwise.
std::string incomingNameRefusal(const BlockEnd* receiver, bool batch) {
    const FileOutcome* file = receiver != nullptr && batch ? receiver->currentFile() : nullptr;
    if (file == nullptr) return "";
    std::string problem = receivedNameProblem(file->name);
    return problem.empty() ? "" : "refused the received name '" + file->name + "': " + problem;
}

int exitStatusFor(int32_t result) {
    switch (result) {
        case BK_CANNOT_OPEN_FILE:
        case BK_DISK_READ_ERROR:
        case BK_DISK_WRITE_ERROR:
            return kExitLocalFile;
        case BK_NO_STARTUP:
            return kExitTimedOut;
        case BK_RECEIVER_STOPPED:
            return kExitReceiverStopped;
        default:
            return kExitTransferFailed;
    }
}

bool unacknowledgedEndOfBatch(const BlockEnd& sender) {
    if (sender.result() != BK_TIMED_OUT || !sender.endOfBatchSent()) return false;
    for (const FileOutcome& file : sender.files())
        if (!file.complete) return false;
    return true;
}

// A sender whose data were all acknowledged got no answer to its EOT (lrzsz's
// rx flushes its tty when it exits and so loses its last ACK on a pty; a
// receiver killed at that moment may not have kept the data). The EOT is only
// sent once every data packet has been acknowledged: delivered, not confirmed.
bool unacknowledgedEndOfFile(const BlockEnd& sender) {
    return (sender.result() == BK_EOT_NOT_ACKED || sender.result() == BK_TIMED_OUT) &&
           sender.endedAwaitingEotAck();
}

// "a.bin, b.bin and c.bin"
std::string nameList(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

// The receiver timed out waiting for the next packet 0 after every file it
// began had been completed: the sender ended without the empty packet 0
// (lrzsz's sb in 'G' mode sometimes exits before that packet leaves).
bool missingEndOfBatch(const BlockEnd& receiver) {
    if (receiver.result() != BK_TIMED_OUT || receiver.currentFile() != nullptr ||
        receiver.files().empty() || !receiver.quietSinceLastFile())
        return false;
    for (const FileOutcome& file : receiver.files())
        if (!file.complete) return false;
    return true;
}

// Why a receiver could not create the sender's file: a name the library
// refused (and what is wrong with it), a size it cannot take, or the
// directory.
std::string whyNoFile(const BlockEnd& end, const std::string& targetDir) {
    char name[256] = {0};
    bkGetFileName(end.port(), name, sizeof name - 1);
    std::string shown = "\"" + visibleText(name) + "\"";
    if (end.saidRecently("too large"))
        return "the sender's file " + shown +
               " is announced with 2 GiB or more, more than this receiver takes";
    std::string problem = receivedNameProblem(name);
    if (!problem.empty()) return "the sender's file name " + shown + " was refused: " + problem;
    if (end.saidRecently("Refused file name"))
        return "the sender's file name " + shown + " was refused";
    return "cannot create the file in " + targetDir;
}

// What a sender that started before us has already said on the line, looked
// at for up to kGreetingWindowSeconds without taking it from the line.
ZmodemWatch::Seen greetingWaiting(int32_t port) {
    ZmodemWatch watch;
    double until = monotonicSeconds() + kGreetingWindowSeconds;
    for (;;) {
        ZmodemWatch::Seen seen = watch.look(port);
        double left = until - monotonicSeconds();
        if (seen != ZmodemWatch::Seen::Nothing || left <= 0) return seen;
        WaitPorts(&port, 1, PLK_WAIT_RX, static_cast<int32_t>(left * 1000) + 1);
    }
}

// Ctrl-C typed on a terminal that is the line itself reaches the tool as the
// character 0x03 (the line is raw), not as a signal.
constexpr char kTypedInterrupt = 0x03;
constexpr int kInterruptSignal = 2;  // SIGINT: the exit status is that of a Ctrl-C

// True when a Ctrl-C waits on the port or was the last character the
// library read from it.
bool interruptTyped(int32_t port) {
    constexpr int32_t kLook = 64;
    char waiting[kLook];
    int32_t n = PeekBlock(port, waiting, kLook);
    for (int32_t i = 0; i < n; ++i)
        if (waiting[i] == kTypedInterrupt) return true;
    return bkGetParameter(port, BK_GET_LAST_RX_CHAR) == kTypedInterrupt;
}

std::string fileSummary(const FileOutcome& file) {
    double seconds = file.endedAt - file.beganAt;
    double rate = seconds > 0 ? static_cast<double>(file.bytes) / seconds : 0;
    return file.name + " (" + formatBytes(file.bytes) + ") in " + formatSeconds(seconds) + ", " +
           formatRate(rate);
}

// The longest ZMODEM startup wait, in seconds.
constexpr int64_t kLongestZmodemStartup = 3600;

// Everything one run of send or receive needs, whichever side is ours.
struct BlockRun {
    std::string command;  // "send" or "receive"
    ParsedArgs args;
    BlockProtocol protocol{};
    LineChoice line;
    int debug = 0;
    bool quiet = false;
    std::string logPath;
    std::string targetDir = ".";
    std::string xmodemOutput;          // receive: the XMODEM file to write
    std::vector<std::string> sources;  // the files our sender sends
    bool weSend = false;               // a sender end runs here
    bool weReceive = false;            // a receiver end runs here
    bool lineOpenedByCaller = false;   // port 0 is the caller's (the terminal), left open
};

// The ZMODEM command's words for the same run (-p auto meeting a ZMODEM
// peer): the line, the directory, the files and the settings both take.
Args zmodemWords(const BlockRun& run) {
    Args words = {"--device", run.line.device};
    const ParsedArgs& a = run.args;
    for (const char* name : {"baud", "time-unit", "debug", "data-bits", "parity", "stop-bits"}) {
        if (a.has(name)) words.insert(words.end(), {std::string("--") + name, a.text(name)});
    }
    for (const char* name : {"rtscts", "no-lock", "overwrite", "quiet"})
        if (a.has(name)) words.push_back(std::string("--") + name);
    if (a.has("startup-timeout")) {
        int64_t seconds = a.integer("startup-timeout", 0, 86400, 60);
        if (seconds == 0 || seconds > kLongestZmodemStartup) seconds = kLongestZmodemStartup;
        words.insert(words.end(), {"--startup-timeout", std::to_string(seconds)});
    }
    if (!run.logPath.empty()) words.insert(words.end(), {"--log", run.logPath});
    if (run.weReceive) words.insert(words.end(), {"--dir", absolutePath(run.targetDir)});
    if (run.weSend) {
        words.push_back("--");
        words.insert(words.end(), run.sources.begin(), run.sources.end());
    }
    return words;
}

// Whether the ZMODEM peer seen is the other end our side needs.
bool peerCompletesUs(ZmodemWatch::Seen seen, bool weSend) {
    return seen == (weSend ? ZmodemWatch::Seen::ZmodemReceiver : ZmodemWatch::Seen::ZmodemSender);
}

class BlockCommand {
  public:
    explicit BlockCommand(BlockRun run) : run_(std::move(run)) {}
    int execute();

  private:
    void announce(const std::string& line);
    void onReceived(const FileOutcome& file);
    int report(const DriveOutcome& outcome);
    std::string label(BlockEnd::Role role) const;
    void reportFailure(const BlockEnd& end);
    void keepPartialFile(const BlockEnd& end);
    // The end failed only for a missing last answer, every file being safe.
    bool harmlessEnd(const BlockEnd& end) const;
    // The other end has finished or gone: a CAN would only reach its console.
    bool noCancelWanted(const BlockEnd& end) const;
    // The texts of a send that the receiver stopped asking for.
    std::string receiverStoppedText(const BlockEnd& sender) const;
    std::string notConfirmedText(const BlockEnd& sender) const;

    BlockRun run_;
    std::unique_ptr<ProgressBoard> board_;
    std::unique_ptr<ReceiveStaging> staging_;
    std::unique_ptr<BlockEnd> sender_;
    std::unique_ptr<BlockEnd> receiver_;
    std::vector<std::string> saved_;
    std::vector<std::string> problems_;
    std::vector<std::string> notes_;
    std::string localFileError_;
    std::size_t namesChecked_ = 0;  // received files whose names were checked
    bool incomplete_ = false;
    ZmodemWatch zmodemWatch_;
    ZmodemWatch::Seen zmodemPeer_ = ZmodemWatch::Seen::Nothing;
    bool typedInterrupt_ = false;  // Ctrl-C came on the user's own terminal
};

bool BlockCommand::harmlessEnd(const BlockEnd& end) const {
    if (end.role() == BlockEnd::Role::Sender) return unacknowledgedEndOfBatch(end);
    return run_.protocol.batch && missingEndOfBatch(end);
}

bool BlockCommand::noCancelWanted(const BlockEnd& end) const {
    if (end.result() == BK_CANCELLED || end.result() == BK_RECEIVER_STOPPED) return true;
    if (end.role() == BlockEnd::Role::Sender && unacknowledgedEndOfFile(end)) return true;
    return harmlessEnd(end);
}

std::string BlockCommand::receiverStoppedText(const BlockEnd& sender) const {
    std::vector<std::string> taken, left;
    for (const FileOutcome& file : sender.files())
        if (file.complete) taken.push_back(file.name);
    for (size_t i = taken.size(); i < run_.sources.size(); ++i)
        left.push_back(lastComponent(run_.sources[i]));
    std::string text =
        "the receiver took " + nameList(taken) + " (each confirmed) and then did not ask for more";
    text += left.empty() ? "; it ended without the batch's last packet, as a single-file "
                           "receiver (U-Boot's loadx) does"
                         : "; not sent: " + nameList(left);
    return text;
}

std::string BlockCommand::notConfirmedText(const BlockEnd& sender) const {
    const FileOutcome* file = sender.currentFile();
    std::string name = file != nullptr ? file->name : "the file";
    return name +
           " delivered, not confirmed: every data packet was acknowledged but the "
           "receiver never acknowledged the end of the file (EOT)";
}

std::string BlockCommand::label(BlockEnd::Role role) const {
    return role == BlockEnd::Role::Sender ? "send" : "receive";
}

void BlockCommand::announce(const std::string& line) {
    if (board_) board_->note(line);
}

void BlockCommand::onReceived(const FileOutcome& file) {
    try {
        std::string staged = run_.protocol.batch ? file.name : kXmodemStagedName;
        long long arrived = fileSizeOf(staging_->stagedPath(staged));
        if (run_.protocol.batch && file.size >= 0 && arrived < file.size) {
            std::string kept = staging_->keepPartial(staged);
            watchPartialKept(staging_->displayPath(kept));
            incomplete_ = true;
            problems_.push_back(
                file.name + " ended early: " + std::to_string(arrived < 0 ? 0 : arrived) + " of " +
                std::to_string(file.size) + " bytes, kept as " + staging_->displayPath(kept));
            return;
        }
        std::string path;
        try {
            path = run_.protocol.batch ? staging_->keepComplete(staged)
                                       : staging_->keepCompleteAs(staged, run_.xmodemOutput);
        } catch (const CliError& error) {
            // The data are complete: keep them where the user finds them.
            std::string kept = run_.protocol.batch
                                   ? staging_->keepPartial(staged)
                                   : staging_->keepPartialAs(staged, run_.xmodemOutput);
            throw CliError(error.status(), std::string(error.what()) +
                                               (kept.empty() ? ""
                                                             : "; the complete file is kept as " +
                                                                   staging_->displayPath(kept)));
        }
        path = staging_->displayPath(path);
        saved_.push_back(path);
        watchFileDone({file.name, file.bytes, path, file.endedAt - file.beganAt});
        if (run_.protocol.batch && file.name.size() == kLongestReceivedName) {
            notes_.push_back(path + ": the name has " + std::to_string(kLongestReceivedName) +
                             " characters, the most a received name keeps; the sender's name may "
                             "have been longer (cut before its extension)");
        }
        announce("received " + fileSummary(file) + (path != file.name ? " -> " + path : ""));
    } catch (const CliError& error) {
        localFileError_ = error.what();
    }
}

void BlockCommand::keepPartialFile(const BlockEnd& end) {
    const FileOutcome* file = end.currentFile();
    if (file == nullptr || !staging_) return;
    std::string staged = run_.protocol.batch ? file->name : kXmodemStagedName;
    std::string kept;
    try {
        kept = run_.protocol.batch ? staging_->keepPartial(staged)
                                   : staging_->keepPartialAs(staged, run_.xmodemOutput);
    } catch (const CliError& error) {
        problems_.push_back(error.what());
        return;
    }
    if (kept.empty()) return;
    watchPartialKept(staging_->displayPath(kept));
    incomplete_ = true;
    problems_.push_back("incomplete file kept as " + staging_->displayPath(kept) + " (" +
                        std::to_string(fileSizeOf(kept)) +
                        (file->size >= 0 ? " of " + std::to_string(file->size) : "") + " bytes)");
}

void BlockCommand::reportFailure(const BlockEnd& end) {
    std::string where;
    if (const FileOutcome* file = end.currentFile()) {
        where = " during " + file->name + " (" + std::to_string(file->bytes) +
                (file->size >= 0 ? " of " + std::to_string(file->size) : "") + " bytes)";
    }
    std::string text = label(end.role()) + " failed: " + describeResult(end.result()) + where;
    if (end.result() == BK_CANNOT_OPEN_FILE && end.role() == BlockEnd::Role::Receiver)
        text += "; " + whyNoFile(end, run_.targetDir);
    problems_.insert(problems_.begin(), text);
}

int BlockCommand::execute() {
    // Everything that reads paths comes before the staging directory, which
    // may have to change into the target directory.
    Args zmodemArgs;
    if (run_.protocol.automatic) zmodemArgs = zmodemWords(run_);
    std::unique_ptr<SendList> sendList;
    if (run_.weSend)
        sendList =
            std::make_unique<SendList>(run_.sources, run_.protocol.batch, run_.protocol.oneK);
    if (run_.weReceive) {
        std::string stagingParent =
            run_.protocol.batch ? run_.targetDir : parentDirectory(run_.xmodemOutput);
        staging_ = std::make_unique<ReceiveStaging>(stagingParent, run_.args.has("overwrite"));
    }
    applyBlockSettings(run_.args, run_.line.baud);

    bool loopback = run_.line.loopback;
    int32_t senderPort = kFirstPort;
    int32_t receiverPort = loopback ? kLoopbackPeerPort : kFirstPort;
    BlockLibrary library(kFirstPort, loopback ? kLoopbackPeerPort : kFirstPort, run_.debug,
                         run_.logPath);
    if (sendList) library.setDirectory(senderPort, sendList->directory());
    if (staging_) library.setDirectory(receiverPort, staging_->libraryDirectory());

    OpenLine line;
    if (run_.lineOpenedByCaller) {
        // The caller's line, left open for it.
    } else if (loopback) {
        line.openLoopback(senderPort, receiverPort, run_.line.baud);
    } else {
        line.open(kFirstPort, run_.line);
    }

    if (run_.protocol.automatic && run_.weReceive && !loopback &&
        greetingWaiting(kFirstPort) == ZmodemWatch::Seen::ZmodemSender) {
        // A ZMODEM sender greeted before we asked for anything.
        staging_.reset();
        if (!run_.quiet)
            std::fprintf(stderr, "serialxfer %s: the other end speaks ZMODEM; using ZMODEM\n",
                         run_.command.c_str());
        return runZmodemOnOpenLine(zmodemArgs, false, line);
    }

    board_ = std::make_unique<ProgressBoard>(ProgressBoard::chooseMode(run_.quiet));
    if (sendList)
        for (const std::string& warning : sendList->warnings()) announce("note: " + warning);

    DriveSettings settings;
    settings.board = board_.get();
    std::vector<BlockEnd*> ends;
    auto messageSink = [this, loopback](const std::string& who) {
        return [this, loopback, who](const std::string& text) {
            if (run_.debug == 0) return;
            std::string line = loopback ? "[" + who + "] " + text : text;
            // Asked for explicitly: shown also when -q hides the progress.
            if (run_.quiet) {
                std::fprintf(stderr, "%s\n", line.c_str());
            } else {
                announce(line);
            }
        };
    };
    if (run_.weReceive) {
        receiver_ =
            std::make_unique<BlockEnd>(receiverPort, BlockEnd::Role::Receiver, run_.protocol.batch);
        receiver_->onMessage = messageSink("receive");
        receiver_->onFileComplete = [this](const FileOutcome& file) { onReceived(file); };
        receiver_->startReceive(run_.protocol.batch ? "" : kXmodemStagedName,
                                run_.protocol.startupChar,
                                run_.protocol.batch ? "" : lastComponent(run_.xmodemOutput));
        settings.receiverStartLimit = receiverStartLimit(run_.args);
    }
    if (run_.weSend) {
        sender_ =
            std::make_unique<BlockEnd>(senderPort, BlockEnd::Role::Sender, run_.protocol.batch);
        sender_->onMessage = messageSink("send");
        sender_->onFileComplete = [this](const FileOutcome& file) {
            announce("sent " + fileSummary(file));
            watchFileDone({file.name, file.bytes, "", file.endedAt - file.beganAt});
        };
        sender_->startSend(sendList->nameList(), run_.protocol.oneK);
        if (loopback) settings.peerPortOfSender = receiverPort;
    }
    // One lane per end, the sender's first.
    for (BlockEnd* end : {sender_.get(), receiver_.get()}) {
        if (end == nullptr) continue;
        ends.push_back(end);
        settings.lanes.push_back(board_->addLane(label(end->role())));
    }
    // The line is the terminal the user typed the command at: nobody else
    // answers there, and Ctrl-C arrives as a character.
    bool userTerminal = run_.line.onStandardStreams() && os::isOwnTerminal(stdin);
    settings.shouldStop = [this, loopback, userTerminal] {
        // A received name is set once, when its file begins: each is checked
        // once, not on every round of the loop.
        if (localFileError_.empty() && receiver_ && receiver_->files().size() != namesChecked_) {
            namesChecked_ = receiver_->files().size();
            localFileError_ = incomingNameRefusal(receiver_.get(), run_.protocol.batch);
        }
        if (!localFileError_.empty() || zmodemPeer_ != ZmodemWatch::Seen::Nothing) return true;
        // Only before the first packet: afterwards the line carries data.
        BlockEnd* end = sender_ ? sender_.get() : receiver_.get();
        if (loopback || !end->running() || !end->beforeFirstPacket()) return false;
        if (userTerminal && end->role() == BlockEnd::Role::Sender && interruptTyped(end->port())) {
            typedInterrupt_ = true;
            return true;
        }
        zmodemPeer_ = zmodemWatch_.look(end->port());
        // Handing over to ZMODEM: end ours without the CANs that would stop the peer.
        if (run_.protocol.automatic && peerCompletesUs(zmodemPeer_, run_.weSend)) end->giveUp();
        return zmodemPeer_ != ZmodemWatch::Seen::Nothing;
    };
    settings.libraryLimitsMs = blockTimeLimitsMs(run_.args);

    DriveOutcome outcome = driveBlockEnds(ends, settings);
    // A failure of our own (a disk write error, a file that cannot be
    // created) ends our side only: tell the peer, or it keeps retrying. A
    // peer that cancelled, or whose last answer alone is missing, needs no CAN.
    if (outcome.signal == 0 && !outcome.stopped && !outcome.receiverNeverStarted) {
        for (BlockEnd* end : ends)
            if (end->result() != 0 && !noCancelWanted(*end)) end->sendCancel();
    }
    if (run_.protocol.automatic && outcome.signal == 0 &&
        peerCompletesUs(zmodemPeer_, run_.weSend)) {
        // The peer speaks ZMODEM: go on with it on the same line, where its
        // greeting still waits. Nothing of ours was sent but startup characters.
        board_.reset();
        staging_.reset();
        if (!run_.quiet)
            std::fprintf(stderr, "serialxfer %s: the other end speaks ZMODEM; using ZMODEM\n",
                         run_.command.c_str());
        return runZmodemOnOpenLine(zmodemArgs, run_.weSend, line);
    }
    if (run_.lineOpenedByCaller) {
        // The last ACK or CAN on its way before the caller goes on.
        for (int i = 0; i < 200 && TxQue(kFirstPort) > 0; ++i)
            WaitPorts(&kFirstPort, 1, PLK_WAIT_TX, 10);
    } else {
        line.drainAndClose(kDrainSeconds);
    }
    return report(outcome);
}

int BlockCommand::report(const DriveOutcome& outcome) {
    int status = kExitSuccess;
    if (outcome.signal != 0) {
        problems_.push_back("interrupted: the transfer was cancelled and the other end told so");
        status = kExitSignalBase + outcome.signal;
    } else if (typedInterrupt_) {
        problems_.push_back("interrupted by Ctrl-C while waiting for the receiver");
        status = kExitSignalBase + kInterruptSignal;
    } else if (zmodemPeer_ != ZmodemWatch::Seen::Nothing) {
        problems_.push_back(zmodemAdvice(zmodemPeer_));
        status = kExitTransferFailed;
    } else if (!localFileError_.empty()) {
        problems_.push_back(localFileError_ + "; the transfer was cancelled");
        status = kExitLocalFile;
    } else if (outcome.receiverNeverStarted) {
        problems_.push_back("receive failed: no sender started within " +
                            std::to_string(static_cast<int>(receiverStartLimit(run_.args))) + " s");
        status = kExitTimedOut;
    } else {
        if (sender_ && harmlessEnd(*sender_)) {
            // Every file was confirmed through its EOT; only the receiver's
            // answer to the batch's empty packet 0 is missing: lrzsz's rb
            // sometimes exits before its last ACK leaves. No failure.
            notes_.push_back(
                "the receiver did not acknowledge the end of the batch; every file was "
                "confirmed");
            sender_->forgiveResult();
        }
        if (sender_ && sender_->result() == BK_RECEIVER_STOPPED) {
            problems_.push_back(receiverStoppedText(*sender_));
            status = kExitReceiverStopped;
        } else if (sender_ && unacknowledgedEndOfFile(*sender_)) {
            // Only the receiver's EOT answer confirms that it kept the data.
            problems_.push_back(notConfirmedText(*sender_));
            status = kExitNotConfirmed;
        }
        if (receiver_ && (harmlessEnd(*receiver_) || receiver_->endedWithoutEndOfBatch())) {
            notes_.push_back(
                "the sender did not end the batch; every file it began arrived complete");
            receiver_->forgiveResult();
        }
        // The receiver's failure usually explains the sender's, so it is named first.
        for (BlockEnd* end : {sender_.get(), receiver_.get()}) {
            if (end == nullptr || end->result() == 0) continue;
            if (end == sender_.get() && status != kExitSuccess) continue;  // told above
            reportFailure(*end);
            if (status == kExitSuccess) status = exitStatusFor(end->result());
        }
    }
    if (receiver_) keepPartialFile(*receiver_);
    if (incomplete_ && status == kExitSuccess) status = kExitTransferFailed;

    // The saved paths for scripts, once the progress display is gone; on
    // stderr (the line on stdout: a terminal program shows stderr) the
    // "received ... -> PATH" lines have shown them already.
    bool pathsShown =
        run_.line.onStandardStreams() && board_ && board_->mode() != ProgressBoard::Mode::Off;
    for (const std::string& path : saved_)
        if (!pathsShown && transferWatcher() == nullptr)
            std::fprintf(resultStream(run_.line), "%s\n", path.c_str());
    std::fflush(resultStream(run_.line));
    for (const std::string& note : notes_)
        if (!watchNote(note))
            std::fprintf(stderr, "serialxfer %s: note: %s\n", run_.command.c_str(), note.c_str());
    for (const std::string& problem : problems_)
        if (!watchProblem(problem))
            std::fprintf(stderr, "serialxfer %s: %s\n", run_.command.c_str(), problem.c_str());
    if (status == kExitSuccess && !run_.quiet) {
        const BlockEnd* end = sender_ ? sender_.get() : receiver_.get();
        int64_t bytes = 0;
        double first = 0, last = 0;
        for (const FileOutcome& file : end->files()) {
            bytes += file.bytes;
            if (first == 0) first = file.beganAt;
            last = file.endedAt;
        }
        size_t count = end->files().size();
        double seconds = last - first;
        std::fprintf(stderr, "%s %zu file%s (%s) in %s, %s\n", sender_ ? "sent" : "received", count,
                     count == 1 ? "" : "s", formatBytes(bytes).c_str(),
                     formatSeconds(seconds).c_str(),
                     formatRate(seconds > 0 ? static_cast<double>(bytes) / seconds : 0).c_str());
    }
    return status;
}

BlockRun readCommonRun(const std::string& command, const Args& words, bool receiving) {
    BlockRun run;
    run.command = command;
    run.args = parseArgs(words, blockOptions(receiving));
    run.protocol = findBlockProtocol(run.args.text("protocol", receiving ? "auto" : "ymodem"));
    if (run.protocol.automatic && run.args.has("loopback"))
        run.protocol = findBlockProtocol("ymodem");  // both ends are ours
    run.line = readLineChoice(run.args, true);
    requireEightBitBytes(run.line.format);
    run.debug = static_cast<int>(run.args.integer("debug", 0, 3, 0));
    run.quiet = run.args.has("quiet");
    run.logPath = absolutePath(run.args.text("log"));
    run.targetDir = run.args.text("dir", ".");
    if (run.targetDir.empty()) throw UsageError("--dir wants a directory");
    // Check the time settings now, so that a bad one is a usage error.
    run.args.integer("time-unit", 1, 600000, 1000);
    run.args.integer("startup-timeout", 0, 86400, 60);
    run.args.integer("retry-factor", 1, 10, 2);
    run.args.integer("ack-wait", 1, 255, 10);
    run.args.integer("char-wait", 1, 255, 5);
    if (run.args.has("pad-char")) parseCharacter(run.args.text("pad-char"), "--pad-char", false);
    return run;
}

}  // namespace

namespace {

int runSendOnLine(const Args& words, bool lineOpenedByCaller) {
    BlockRun run = readCommonRun("send", words, false);
    run.lineOpenedByCaller = lineOpenedByCaller;
    if (run.args.has("startup-timeout") && run.args.integer("startup-timeout", 0, 86400, 60) == 0)
        throw UsageError("--startup-timeout wants 1 second or more for a sender");
    if (!run.line.loopback && (run.args.has("dir") || run.args.has("overwrite")))
        throw UsageError(
            "--dir and --overwrite are for --loopback, where this process also receives");
    run.sources = run.args.positionals();
    if (run.line.loopback && !run.protocol.batch && run.sources.size() == 1) {
        // XMODEM carries no name: the receiver here names the file after the original.
        run.xmodemOutput = absolutePath(joinPath(run.targetDir, lastComponent(run.sources[0])));
    }
    run.weSend = true;
    run.weReceive = run.line.loopback;
    return BlockCommand(std::move(run)).execute();
}

int runReceiveOnLine(const Args& words, bool lineOpenedByCaller) {
    BlockRun run = readCommonRun("receive", words, true);
    run.lineOpenedByCaller = lineOpenedByCaller;
    const Args& names = run.args.positionals();
    if (run.protocol.batch && !names.empty())
        throw UsageError(
            "a YMODEM receiver takes the names from the sender; use --dir for where they go");
    if (!run.protocol.batch) {
        if (names.size() != 1) throw UsageError("an XMODEM receive writes one FILE; name it");
        run.xmodemOutput = absolutePath(joinPath(run.targetDir, names[0]));
        if (pathExists(run.xmodemOutput) && !run.args.has("overwrite"))
            throw CliError(kExitLocalFile,
                           run.xmodemOutput + " exists; use --overwrite to replace it");
    }
    run.sources = readLoopbackSources(run.args, run.line);
    run.weReceive = true;
    run.weSend = run.line.loopback;
    return BlockCommand(std::move(run)).execute();
}

}  // namespace

int runSend(const Args& words) {
    if (namesManyLines(words)) return runManyLines(words, false);
    if (wantsZmodem(words)) return runZmodemSend(words);
    return runSendOnLine(words, false);
}

int runReceive(const Args& words) {
    if (namesManyLines(words)) return runManyLines(words, true);
    if (wantsZmodem(words)) return runZmodemReceive(words);
    return runReceiveOnLine(words, false);
}

int runBlockTransferOnOpenLine(const Args& words, bool receiving) {
    return receiving ? runReceiveOnLine(words, true) : runSendOnLine(words, true);
}

}  // namespace cli
