// SPDX-License-Identifier: MIT
// demo: a YMODEM batch between the two ends of the virtual null-modem cable
// inside this process, with every received file checked by its SHA-256.
#include <cstdio>

#include "cli/block/block_drive.h"
#include "cli/block/block_end.h"
#include "cli/block/block_library.h"
#include "cli/block/block_protocol.h"
#include "cli/block/block_time_limits.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/demo/demo_files.h"
#include "cli/line.h"
#include "cli/options.h"
#include "cli/os/files.h"
#include "cli/progress.h"
#include "cli/result_text.h"
#include "cli/sha256.h"
#include "cli/text_format.h"

namespace cli {
namespace {

constexpr int32_t kSenderPort = 0;
constexpr int32_t kReceiverPort = 1;

// Removes the demo's directory tree (two levels: the directory and the
// files in its subdirectories).
void removeTree(const std::string& path) {
    for (const std::string& name : os::listDirectory(path)) {
        std::string child = path + "/" + name;
        if (os::fileInfo(child, false).kind == os::FileKind::Directory) {
            removeTree(child);
        } else {
            os::removeFile(child);
        }
    }
    // Comes last because a directory must be empty before it can be removed.
    os::removeDirectory(path);
}

// Owns the demo's directory tree. Once construction has succeeded, the destructor removes the tree
// on every return from runDemo and when an exception unwinds it, unless keep was asked for.
class DemoDirectory {
  public:
    explicit DemoDirectory(bool keep) : keep_(keep) {
        std::string base = os::temporaryBase(60);
        root_ = os::makeUniqueDirectory(base + "/serialxfer-demo-");
        if (root_.empty())
            throw CliError(kExitLocalFile, "cannot make a temporary directory in " + base + ": " +
                                               os::lastErrorText());
        if (!os::makeDirectory(originals()) || !os::makeDirectory(received()))
            throw CliError(kExitLocalFile,
                           "cannot make directories in " + root_ + ": " + os::lastErrorText());
    }
    ~DemoDirectory() {
        if (!keep_) removeTree(root_);
    }
    const std::string& root() const { return root_; }
    std::string originals() const { return root_ + "/originals"; }
    std::string received() const { return root_ + "/received"; }

  private:
    bool keep_;
    std::string root_;
};

// Gives null for a file that was never completed, even if it was begun; runDemo then prints "-"
// for its time and rate.
const FileOutcome* findOutcome(const BlockEnd& end, const std::string& name) {
    for (const FileOutcome& file : end.files())
        if (file.name == name && file.complete) return &file;
    return nullptr;
}

}  // namespace

int runDemo(const Args& words) {
    ParsedArgs args = parseArgs(
        words,
        {{"baud", 0, true}, {"protocol", 'p', true}, {"keep", 0, false}, {"quiet", 'q', false}});
    if (!args.positionals().empty()) throw UsageError("demo takes no arguments");
    int32_t baud = static_cast<int32_t>(args.integer("baud", 0, 100000000, 115200));
    BlockProtocol protocol = findBlockProtocol(args.text("protocol", "ymodem"));
    // Checked before DemoDirectory is built, so a wrong protocol creates nothing on disk.
    if (!protocol.batch) throw UsageError("the demo sends a batch: use ymodem or ymodem-g");
    bool quiet = args.has("quiet");

    DemoDirectory dir(args.has("keep"));
    std::vector<SampleFile> samples = writeSampleFiles(dir.originals());
    std::string list;
    // Builds the comma-separated list that startSend takes,
    // "photo.bin,odd-size.dat,notes.txt,empty.txt". The names carry no path because the sender's
    // directory is set separately.
    for (const SampleFile& sample : samples) list += (list.empty() ? "" : ",") + sample.name;

    std::printf("Sending %zu files as a YMODEM%s batch over a virtual null-modem cable at %s\n",
                samples.size(), protocol.startupChar == 'G' ? "-G" : "",
                baud == 0 ? "unlimited speed" : (std::to_string(baud) + " baud").c_str());
    // Stdout may be buffered, and without the flush this heading could appear only after the
    // transfer.
    std::fflush(stdout);

    // Locals are destroyed in reverse order, so the library, the line and both ends are gone
    // before dir removes the files they worked on. Keep dir declared first.
    BlockLibrary library(kSenderPort, kReceiverPort, 0, "");
    library.setDirectory(kSenderPort, dir.originals());
    library.setDirectory(kReceiverPort, dir.received());
    OpenLine line;
    line.openLoopback(kSenderPort, kReceiverPort, baud);

    ProgressBoard board(ProgressBoard::chooseMode(quiet));
    BlockEnd sender(kSenderPort, BlockEnd::Role::Sender, true);
    BlockEnd receiver(kReceiverPort, BlockEnd::Role::Receiver, true);
    // The callbacks hold a reference to board, which therefore has to be declared before the two
    // ends and outlive them.
    sender.onFileComplete = [&board](const FileOutcome& file) {
        board.note("sent     " + file.name + " (" + formatBytes(file.bytes) + ")");
    };
    receiver.onFileComplete = [&board](const FileOutcome& file) {
        board.note("received " + file.name + " (" + formatBytes(file.bytes) + ")");
    };
    // The receiver opens a YMODEM exchange by sending its startup character. The name is empty
    // because each file's name arrives in packet 0.
    receiver.startReceive("", protocol.startupChar);
    sender.startSend(list, true);

    DriveSettings settings;
    settings.board = &board;
    // The lanes are in the same order as the ends passed to driveBlockEnds: sender first, then
    // receiver.
    settings.lanes = {board.addLane("send"), board.addLane("receive")};
    settings.peerPortOfSender = kReceiverPort;
    settings.libraryLimitsMs = blockTimeLimitsMs(args);
    DriveOutcome outcome = driveBlockEnds({&sender, &receiver}, settings);
    line.drainAndClose(1.0);
    // An interrupted run skips the comparison and reports the signal in the exit status: signal 2
    // returns kExitSignalBase + 2. The temporary directory is still cleaned up on this path.
    if (outcome.signal != 0) {
        std::fprintf(stderr, "serialxfer demo: interrupted\n");
        return kExitSignalBase + outcome.signal;
    }

    std::printf("\n%-14s %10s %8s %12s  %s\n", "File", "Size", "Time", "Rate", "Result");
    int mismatches = 0;
    for (const SampleFile& sample : samples) {
        std::string path = dir.received() + "/" + sample.name;
        // Hides the drive's outcome of the same name inside this loop. It supplies only the time
        // and rate; the verdict comes from the digest of the file on disk.
        const FileOutcome* outcome = findOutcome(receiver, sample.name);
        std::string digest = sha256File(path);
        std::string result;
        // An empty digest means that the file could not be hashed and is reported as missing. A
        // received empty.txt does not fall in here, since even zero bytes have a SHA-256.
        if (digest.empty()) {
            result = "MISSING";
        } else if (digest != sample.sha256) {
            result = "DIFFERS (SHA-256 " + digest.substr(0, 16) + "..., expected " +
                     sample.sha256.substr(0, 16) + "...)";
        } else {
            result = "ok, SHA-256 " + digest.substr(0, 16) + "...";
        }
        // Looks for "ok" at the very start only, so MISSING and DIFFERS both count as mismatches.
        // A new good result must keep that prefix.
        if (result.rfind("ok", 0) != 0) ++mismatches;
        // Measured from the file's beginning, not from its first data, so the rate includes the
        // startup wait: 307200 bytes in 30 s is 10240 bytes per second. A time of zero prints "-"
        // and avoids a division by zero.
        double seconds = outcome ? outcome->endedAt - outcome->beganAt : 0;
        std::printf(
            "%-14s %10lld %8s %12s  %s\n", sample.name.c_str(), static_cast<long long>(sample.size),
            outcome ? formatSeconds(seconds).c_str() : "-",
            outcome && seconds > 0 ? formatRate(static_cast<double>(sample.size) / seconds).c_str()
                                   : "-",
            result.c_str());
    }
    if (args.has("keep")) std::printf("\nThe files are in %s\n", dir.root().c_str());

    // A failed transfer takes precedence over a failed check: the mismatch status is set only if
    // both ends ended with result 0. Both messages can still be printed.
    int status = kExitSuccess;
    for (const BlockEnd* end : {&sender, &receiver}) {
        if (end->result() != 0) {
            std::fprintf(stderr, "serialxfer demo: %s failed: %s\n",
                         end == &sender ? "send" : "receive",
                         describeResult(end->result()).c_str());
            status = kExitTransferFailed;
        }
    }
    if (mismatches > 0) {
        std::fprintf(stderr, "serialxfer demo: %d file%s did not arrive intact\n", mismatches,
                     mismatches == 1 ? "" : "s");
        if (status == kExitSuccess) status = kExitVerifyFailed;
    }
    if (status == kExitSuccess) std::printf("\nAll %zu files arrived intact.\n", samples.size());
    return status;
}

}  // namespace cli
