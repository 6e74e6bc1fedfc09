// SPDX-License-Identifier: MIT
// send and receive on many lines at once: one transfer per line, all driven
// by the one drive loop in this thread. Each line has its own port, its own
// directory, its own time limits and its own outcome: a line that fails
// ends alone and the others go on.
#include "cli/many_lines/many_lines.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "block_transfer/bkt64.h"
#include "cli/block/block_drive.h"
#include "cli/block/block_end.h"
#include "cli/block/block_library.h"
#include "cli/block/block_protocol.h"
#include "cli/block/block_time_limits.h"
#include "cli/cli_error.h"
#include "cli/drive_loop.h"
#include "cli/line.h"
#include "cli/line_format.h"
#include "cli/many_lines/line_list.h"
#include "cli/os/files.h"
#include "cli/progress.h"
#include "cli/receive_staging.h"
#include "cli/result_text.h"
#include "cli/send_list.h"
#include "cli/text_format.h"
#include "cli/wall_clock.h"
#include "cli/zmodem/zmodem_command.h"
#include "cli/zmodem/zmodem_line.h"
#include "serial_port/plk64.h"
#include "zmodem/zmt64.h"

namespace cli {
namespace {

// Runs one send or receive per named line, all stepped by a single drive loop. The constructor
// checks the words and builds the Line records; execute acquires one port per line, opens every
// line and then starts the transfers. While the loop runs, a callback finishes each transfer that
// is done, keeping its files and closing its port. The lines share one progress board and, when
// sending, one SendList. What went wrong on a line is stored in its record, from which the
// summary, the JSON and the exit status are made.
constexpr const char* kXmodemStagedName = "incoming";
// A line that has ended lets its last ACK or CAN go out for this long at
// most before its port closes: the other lines wait meanwhile.
constexpr double kDrainSeconds = 0.5;

// Both directions get the same list; the constructor then refuses --dir, --dir-per-line and
// --overwrite for a send with a message of its own.
std::vector<OptionSpec> manyLineOptions(bool receiving) {
    std::vector<OptionSpec> specs = {
        {"device", 0, true},       {"devices", 0, true},       {"baud", 0, true},
        {"protocol", 'p', true},   {"dir", 0, true},           {"dir-per-line", 0, true},
        {"overwrite", 0, false},   {"time-unit", 0, true},     {"startup-timeout", 0, true},
        {"retry-factor", 0, true}, {"ack-wait", 0, true},      {"char-wait", 0, true},
        {"pad-char", 0, true},     {"no-short-nak", 0, false}, {"log", 0, true},
        {"debug", 0, true},        {"quiet", 'q', false},      {"json", 0, false},
        {"escape", 0, false},      {"subpacket", 0, true},     {"window", 0, true},
        {"buffer", 0, true},
    };
    (void)receiving;
    for (const OptionSpec& option : lineFormatOptions()) specs.push_back(option);
    return specs;
}

// Binary mode hands the bytes over unchanged; a '\r' before a newline is dropped later, when
// parseDeviceList trims the line.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CliError(kExitLocalFile, "cannot read the list of lines " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An empty or "." directory leaves the bare name, so "." and "ttyUSB0" give "ttyUSB0", while
// "/srv/in/" and "a" give "/srv/in/a" without a doubled slash.
std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == ".") return name;
    return dir + (dir.back() == '/' ? "" : "/") + name;
}

// Makes dir and the directories on its way that are missing (a template such
// as rack/{line} names two levels); lineDirectories made sure none climbs.
void makeDirectories(const std::string& dir) {
    // The search starts at 1 so that the slash of an absolute path does not yield an empty part.
    // "rack/a" is handled as "rack", then as "rack/a", where end is npos and the loop returns
    // before it could advance past it.
    for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
        std::string part = dir.substr(0, end);
        if (!pathExists(part) && !os::makeDirectory(part))
            throw CliError(kExitLocalFile,
                           "cannot create the directory " + part + ": " + os::lastErrorText());
        if (end == std::string::npos) return;
    }
}

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    // unsigned char matters: where char is signed, the bytes of UTF-8 text would be negative and
    // fall into the control character branch. As it is they pass through unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The ZMODEM library's result in words (its codes are its own, not the
// block-transfer library's that describeResult knows).
std::string zmodemResultText(int32_t code) {
    static const struct {
        int32_t code;
        const char* text;
    } kTexts[] = {
        {ZM_CANNOT_OPEN_FILE, "Cannot open file"},
        {ZM_NO_STARTUP, "Other end did not start"},
        {ZM_DISK_READ_ERROR, "Disk read error"},
        {ZM_INTERNAL_ERROR, "Internal error"},
        {ZM_CANCELLED, "Cancelled by other end"},
        {ZM_PROTOCOL_ERROR, "Protocol error"},
        {ZM_RETRY_LIMIT, "Retry limit exceeded"},
        {ZM_TIMED_OUT, "Timed out awaiting incoming character"},
        {ZM_DISK_WRITE_ERROR, "Disk write error"},
        {ZM_ABORTED, "Aborted by user"},
        {ZM_CANNOT_ALLOCATE, "Cannot allocate memory"},
        {ZM_FILE_INCOMPLETE, "File incomplete"},
        {ZM_COMMAND_REFUSED, "Remote command refused"},
        {ZM_FILE_TOO_LARGE, "File of 4 GiB or more"},
    };
    for (const auto& entry : kTexts)
        if (entry.code == code) return std::string(entry.text) + " (" + std::to_string(code) + ")";
    // A code that is not in the table is left to describeResult.
    return describeResult(code);
}

// One line of the run and what became of it.
struct Line {
    std::string device;
    std::string dir;  // receiving: where its files go
    // The line's index in the run, which is also its port number in the libraries, so the ports
    // form one range from 0.
    int32_t port = 0;
    // The line's row on the progress board, given out by addLane before the line is opened.
    int lane = 0;
    std::unique_ptr<OpenLine> open;
    std::unique_ptr<ReceiveStaging> staging;
    std::unique_ptr<BlockEnd> end;
    std::unique_ptr<ReceivedFiles> received;
    // Holds plain pointers to end or received. Being declared after them it is destroyed before
    // them, so keep this order.
    std::unique_ptr<LineTransfer> transfer;
    // Set once by giveUpLine or finishLine; afterwards the line is neither started nor finished
    // again.
    bool finished = false;
    // May be set while the transfer still runs, as when a received file cannot be kept.
    bool failed = false;
    std::string message;  // why it failed
    // Files and bytes are filled in by finishBlock or finishZmodem when the line ends; until then
    // they are 0.
    int files = 0;
    int64_t bytes = 0;
    double startedAt = 0;
    double endedAt = 0;
    std::vector<std::string> saved;
};

// One run, from the checked words to the exit status. The constructor opens no port, so a usage
// error found there leaves the devices untouched; execute does the rest and is called once.
class ManyLines {
  public:
    ManyLines(const Args& words, bool receiving);
    int execute();

  private:
    void readLines();
    void openLine(Line& line);
    void startLine(Line& line);
    void giveUpLine(Line& line, const std::string& why);
    void startBlock(Line& line);
    void startZmodem(Line& line);
    void onBlockFile(Line& line, const FileOutcome& file);
    void finishLine(Line& line, int signal);
    void finishBlock(Line& line);
    void finishZmodem(Line& line);
    void fail(Line& line, const std::string& why);
    void event(const Line& line, const std::string& text);
    void showZmodemLanes();
    void printSummary(int signal) const;
    void printJson(int signal) const;

    bool receiving_;
    ParsedArgs args_;
    bool zmodem_ = false;
    // Filled in only when zmodem_ is false, so test zmodem_ before reading it.
    BlockProtocol protocol_{};
    bool quiet_ = false;
    std::string xmodemName_;  // receiving XMODEM: the file's name in each line's directory
    std::vector<std::string> sources_;
    // Made by execute when sending and null when receiving; every line's transfer takes its
    // directory and names from this one list.
    std::unique_ptr<SendList> sendList_;
    // Each Line is held by pointer so that its address stays the same while the vector grows; the
    // file callback of startBlock keeps such an address.
    std::vector<std::unique_ptr<Line>> lines_;
    // Null until execute makes it, which is why event and fail test it first.
    std::unique_ptr<ProgressBoard> board_;
    // The settings common to all block transfers; startBlock copies them and adds the line's own
    // lane.
    DriveSettings blockSettings_;
};

ManyLines::ManyLines(const Args& words, bool receiving) : receiving_(receiving) {
    args_ = parseArgs(words, manyLineOptions(receiving));
    // A receive without -p becomes "auto" and is refused just below, so it has to name its
    // protocol; a send without -p uses ymodem.
    std::string protocol = args_.text("protocol", receiving ? "auto" : "ymodem");
    if (protocol == "auto")
        throw UsageError(
            "-p auto follows one line's peer; with more than one line name the protocol "
            "(-p ymodem, ymodem-g, xmodem, xmodem-crc, xmodem-1k or zmodem)");
    zmodem_ = protocol == "zmodem";
    if (!zmodem_) protocol_ = findBlockProtocol(protocol);
    quiet_ = args_.has("quiet");
    requireEightBitBytes(readLineFormat(args_), zmodem_ ? "ZMODEM transfers" : "XMODEM and YMODEM");
    // The results of these calls are dropped: they are made for the range check, so that a bad
    // value is a usage error before a line is opened. The code that needs a value reads it again
    // with the same limits.
    args_.integer("baud", 1, kMaxBaud, 115200);
    args_.integer("time-unit", 1, 600000, 1000);
    // A receive accepts 0 here, a send needs at least 1.
    args_.integer("startup-timeout", receiving ? 0 : 1, 86400, 60);
    args_.integer("retry-factor", 1, 10, 2);
    args_.integer("ack-wait", 1, 255, 10);
    args_.integer("char-wait", 1, 255, 5);
    args_.integer("debug", 0, 3, 0);
    if (args_.has("pad-char")) parseCharacter(args_.text("pad-char"), "--pad-char", false);
    if (receiving) {
        const Args& names = args_.positionals();
        if (zmodem_ || protocol_.batch) {
            if (!names.empty())
                throw UsageError("the sender names the files; use --dir for where they go");
        } else {
            if (names.size() != 1) throw UsageError("an XMODEM receive writes one FILE; name it");
            // lastComponent has to give the name back unchanged, so "out/a.bin" is refused and
            // "a.bin" is taken.
            xmodemName_ = lastComponent(names[0]);
            if (xmodemName_ != names[0])
                throw UsageError(
                    "with many lines the XMODEM FILE is a name, kept in each line's "
                    "directory; use --dir for where");
        }
    } else {
        if (args_.has("dir") || args_.has("dir-per-line") || args_.has("overwrite"))
            throw UsageError("--dir, --dir-per-line and --overwrite are for receive");
        sources_ = args_.positionals();
        if (sources_.empty()) throw UsageError("name the FILEs to send");
    }
    readLines();
}

void ManyLines::readLines() {
    // Devices given with --device come first, then those of each --devices file in order. This
    // order sets the port numbers and the {n} of the directory names.
    std::vector<std::string> devices = args_.all("device");
    for (const std::string& file : args_.all("devices"))
        for (const std::string& device : parseDeviceList(readWholeFile(file)))
            devices.push_back(device);
    if (devices.empty()) throw UsageError("the --devices list names no line");
    std::set<std::string> seen;
    for (const std::string& device : devices) {
        if (device == LineChoice::kStandardStreams)
            throw UsageError("--device - (standard input and output) is one line only");
        // insert reports false for a text already in the set. Without this check one device would
        // be opened for two transfers at once.
        if (!seen.insert(device).second) throw UsageError("the line " + device + " is named twice");
    }
    std::vector<std::string> dirs;
    // One entry for each device at the same index; it stays empty for a send, which never reads
    // it.
    if (receiving_) dirs = lineDirectories(devices, args_.text("dir-per-line"));
    for (size_t i = 0; i < devices.size(); ++i) {
        auto line = std::make_unique<Line>();
        line->device = devices[i];
        line->port = static_cast<int32_t>(i);
        if (receiving_) line->dir = joinPath(args_.text("dir", "."), dirs[i]);
        lines_.push_back(std::move(line));
    }
}

// Prints nothing when the board is off or not yet made, so news that must be seen goes through
// fail instead.
void ManyLines::event(const Line& line, const std::string& text) {
    if (board_ && board_->mode() != ProgressBoard::Mode::Off) {
        board_->note(line.device + ": " + text);
    }
}

void ManyLines::fail(Line& line, const std::string& why) {
    // The first reason stays. If a file ended early and the transfer then breaks off too, the
    // message still tells of the file.
    if (line.failed) return;
    line.failed = true;
    line.message = why;
    // Failures are shown also with -q.
    if (board_ && board_->mode() != ProgressBoard::Mode::Off)
        event(line, "failed: " + why);
    else
        std::fprintf(stderr, "serialxfer %s: %s: %s\n", receiving_ ? "receive" : "send",
                     line.device.c_str(), why.c_str());
}

void ManyLines::openLine(Line& line) {
    // Set here so that a line that fails to open also has a duration; startLine sets it anew for
    // the others.
    line.startedAt = monotonicSeconds();
    try {
        if (receiving_) {
            makeDirectories(line.dir);
            // The directory and staging come before the port, so a directory that cannot be made
            // fails the line without opening its device.
            line.staging = std::make_unique<ReceiveStaging>(line.dir, args_.has("overwrite"));
        }
        LineChoice choice;
        choice.device = line.device;
        choice.baud = static_cast<int32_t>(args_.integer("baud", 1, kMaxBaud, 115200));
        choice.baudGiven = args_.has("baud");
        choice.lockDevice = !args_.has("no-lock");
        choice.format = readLineFormat(args_);
        // Stored before open is called, so that giveUpLine can release it when open throws half
        // way.
        line.open = std::make_unique<OpenLine>();
        line.open->open(line.port, choice);
    } catch (const CliError& error) {
        giveUpLine(line, error.what());
    }
}

void ManyLines::startLine(Line& line) {
    if (line.finished) return;  // it could not be opened
    // The clock starts again here, so the time spent opening the other lines does not count as
    // transfer time.
    line.startedAt = monotonicSeconds();
    try {
        if (zmodem_) {
            startZmodem(line);
        } else {
            startBlock(line);
        }
    } catch (const CliError& error) {
        giveUpLine(line, error.what());
    }
}

// Ends a line that could not be opened or started. The transfer goes first because it points to
// other members of the line. With no transfer left, execute keeps the line out of the drive loop,
// and finished makes the later finishLine return at once.
void ManyLines::giveUpLine(Line& line, const std::string& why) {
    line.transfer.reset();
    line.open.reset();
    line.staging.reset();
    line.finished = true;
    line.endedAt = monotonicSeconds();
    fail(line, why);
}

void ManyLines::startBlock(Line& line) {
    int32_t port = line.port;
    std::string directory = receiving_ ? line.staging->libraryDirectory() : sendList_->directory();
    // Any result other than the full length is taken to mean that the path was not stored whole,
    // and the line is given up rather than started with it.
    if (bkSetString(port, BK_STRING_DIRECTORY, directory.c_str()) !=
        static_cast<int32_t>(directory.size()))
        throw CliError(kExitLocalFile, "the directory path " + directory + " is too long");
    auto role = receiving_ ? BlockEnd::Role::Receiver : BlockEnd::Role::Sender;
    line.end = std::make_unique<BlockEnd>(port, role, protocol_.batch);
    Line* self = &line;
    // Set before the transfer is started, so that no completed file goes by unnoticed.
    line.end->onFileComplete = [this, self](const FileOutcome& file) { onBlockFile(*self, file); };
    if (receiving_) {
        // XMODEM carries no file name, so the data is staged as "incoming" and onBlockFile moves
        // it to xmodemName_ in the line's directory. In a batch the sender names the files.
        line.end->startReceive(protocol_.batch ? "" : kXmodemStagedName, protocol_.startupChar,
                               xmodemName_);
    } else {
        line.end->startSend(sendList_->nameList(), protocol_.oneK);
    }
    // A copy, because each line reports to its own lane while the board and the limits are shared.
    DriveSettings settings = blockSettings_;
    settings.lanes = {line.lane};
    line.transfer =
        std::make_unique<BlockLineTransfer>(std::vector<BlockEnd*>{line.end.get()}, settings);
}

void ManyLines::startZmodem(Line& line) {
    int32_t port = line.port;
    std::string directory = receiving_ ? line.staging->libraryDirectory() : sendList_->directory();
    zmSetString(port, ZM_STRING_DIRECTORY, directory.c_str());
    if (receiving_) {
        // Made before zmStartRx and handed to the transfer below; when sending it stays null.
        line.received = std::make_unique<ReceivedFiles>(port, *line.staging);
        // The overwrite flag concerns the staging directory that the library writes into. Whether
        // a file already in the line's directory may be replaced was settled by the --overwrite
        // value given to ReceiveStaging.
        zmStartRx(port, ZM_RX_OVERWRITE | (args_.has("escape") ? ZM_RX_ESCAPE_CONTROL : 0));
    } else {
        zmStartTx(port, sendList_->nameList().c_str(),
                  args_.has("escape") ? ZM_TX_ESCAPE_CONTROL : 0);
    }
    ZmodemLineSettings settings;
    settings.quiet = true;  // the run's own board shows every line
    settings.timeUnitMs = args_.integer("time-unit", 1, 600000, 1000);
    settings.baud = static_cast<int32_t>(args_.integer("baud", 1, kMaxBaud, 115200));
    // Each line runs one end only; -1 stands for the end it does not have.
    line.transfer = std::make_unique<ZmodemLineTransfer>(
        settings, receiving_ ? -1 : port, receiving_ ? port : -1, line.received.get());
}

void ManyLines::onBlockFile(Line& line, const FileOutcome& file) {
    // A sent file needs nothing but the notice; the totals are counted in finishBlock.
    if (!receiving_) {
        event(line, "sent " + file.name + " (" + formatBytes(file.bytes) + ")");
        return;
    }
    try {
        std::string staged = protocol_.batch ? file.name : kXmodemStagedName;
        long long arrived = fileSizeOf(line.staging->stagedPath(staged));
        // A negative size means there is none to compare with. With a size of 1000 and 800 bytes
        // on disk the file is kept as partial and the line fails with "800 of 1000 bytes"; a
        // longer file passes.
        if (protocol_.batch && file.size >= 0 && arrived < file.size) {
            std::string kept = line.staging->keepPartial(staged);
            // A negative arrived, when the staged file has no size to read, is shown as 0.
            fail(line, file.name + " ended early: " + std::to_string(arrived < 0 ? 0 : arrived) +
                           " of " + std::to_string(file.size) + " bytes, kept as " +
                           line.staging->displayPath(kept));
            return;
        }
        std::string path =
            protocol_.batch ? line.staging->keepComplete(staged)
                            : line.staging->keepCompleteAs(staged, joinPath(line.dir, xmodemName_));
        path = line.staging->displayPath(path);
        line.saved.push_back(path);
        event(line, "received " + file.name + " (" + formatBytes(file.bytes) + ") -> " + path);
    } catch (const CliError& error) {
        // Caught here because this runs as a callback from inside the transfer: the exception
        // would otherwise pass up through the drive loop and stop every line.
        fail(line, error.what());
    }
}

// Counts the files, then decides whether the line failed. The order of the tests matters:
// interruption and earlier failures first, then ends that count as success, and only what remains
// is reported as an error.
void ManyLines::finishBlock(Line& line) {
    BlockEnd& end = *line.end;
    // The cast holds because zmodem_ is the same for the whole run and selects both startBlock and
    // this method.
    auto* transfer = static_cast<BlockLineTransfer*>(line.transfer.get());
    // Counted before the returns below, so the summary also shows what a failed or interrupted
    // line got through.
    for (const FileOutcome& file : end.files()) {
        if (!file.complete) continue;
        ++line.files;
        line.bytes += file.bytes;
    }
    // An interrupted line gets its message in finishLine, and a failed one already has its own.
    if (transfer->outcome().signal != 0 || line.failed) return;
    if (transfer->outcome().receiverNeverStarted) {
        fail(line, "no sender started within " +
                       std::to_string(static_cast<int>(receiverStartLimit(args_))) + " s");
        return;
    }
    if (end.result() == 0) return;
    // Starts as false for an empty list, so a batch that moved no file cannot pass as complete.
    bool allComplete = !end.files().empty();
    for (const FileOutcome& file : end.files()) allComplete = allComplete && file.complete;
    // Only the batch's last answer is missing, every file being safe.
    if (protocol_.batch && end.result() == BK_TIMED_OUT && allComplete &&
        ((end.role() == BlockEnd::Role::Sender && end.endOfBatchSent()) ||
         (end.role() == BlockEnd::Role::Receiver && end.currentFile() == nullptr &&
          end.quietSinceLastFile())))
        return;
    if (end.role() == BlockEnd::Role::Receiver && end.endedWithoutEndOfBatch()) return;
    // The peer is told unless the result says that it cancelled or stopped itself. This comes
    // before drainAndClose in finishLine, which gives the cancel time to go out.
    if (end.result() != BK_CANCELLED && end.result() != BK_RECEIVER_STOPPED) end.sendCancel();
    std::string why = describeResult(end.result());
    if (end.role() == BlockEnd::Role::Sender && end.endedAwaitingEotAck())
        why += "; the last file was delivered, not confirmed (its EOT was never acknowledged)";
    fail(line, why);
}

// Asks the library for the results by port number, so it has to run before execute calls
// zmRelease. Files are recorded first, then the reasons for a failure are gathered into one text.
void ManyLines::finishZmodem(Line& line) {
    int32_t port = line.port;
    int32_t result = zmGetParameter(port, ZM_GET_RESULT);
    int32_t done = zmGetParameter(port, ZM_GET_FILES_DONE);
    auto* transfer = static_cast<ZmodemLineTransfer*>(line.transfer.get());
    if (line.received) {
        // On success -1 is passed in place of a size; otherwise the size the library holds for the
        // current file goes with it.
        line.received->keepIncomplete(result == 0 ? -1 : zmGetParameter(port, ZM_GET_FILE_SIZE));
        for (const std::string& path : line.received->saved()) {
            line.saved.push_back(path);
            // Received bytes are the sizes of the saved files on disk, not a count kept by the
            // protocol.
            line.bytes += fileSizeOf(path);
            event(line, "received " + path);
        }
        line.files = static_cast<int>(line.saved.size());
    } else {
        line.files = done;
        const auto& entries = sendList_->entries();
        // The first done entries are taken as the files sent: with done 2 and sizes 100, 50 and 70
        // the line shows 150 bytes. The second test keeps the index inside the list.
        for (int32_t i = 0; i < done && i < static_cast<int32_t>(entries.size()); ++i)
            line.bytes += entries[static_cast<size_t>(i)].size;
    }
    if (transfer->stopSignal() != 0) return;
    std::string why;
    // A result of 0 is not yet success: problems with keeping files, or files skipped by the
    // receiver, also fail the line. Several reasons are joined with "; ".
    if (result != 0) why = zmodemResultText(result);
    if (line.received && !line.received->problems().empty()) {
        for (const std::string& problem : line.received->problems())
            why += (why.empty() ? "" : "; ") + problem;
    }
    if (!receiving_ && zmGetParameter(port, ZM_GET_FILES_SKIPPED) > 0)
        why += std::string(why.empty() ? "" : "; ") + "the receiver skipped files";
    if (!why.empty()) fail(line, why);
}

void ManyLines::finishLine(Line& line, int signal) {
    // execute calls this for every line after the loop, including those the callback has already
    // finished.
    if (line.finished) return;
    line.finished = true;
    line.endedAt = monotonicSeconds();
    if (zmodem_) {
        finishZmodem(line);
    } else {
        finishBlock(line);
    }
    // Set directly instead of through fail, so an interrupt does not print a notice for each line;
    // the message appears in the summary or the JSON.
    if (signal != 0 && !line.failed) {
        line.failed = true;
        line.message = "interrupted; the other end was told";
    }
    // Partial files go to NAME.part now, before the line closes.
    line.staging.reset();
    // The results were read and any cancel queued above, so the port can go now. The transfer
    // object stays, because the drive loop still holds a pointer to it.
    if (line.open) line.open->drainAndClose(kDrainSeconds);
    line.open.reset();
    if (!line.failed)
        event(line, "done: " + std::to_string(line.files) + " file" + (line.files == 1 ? "" : "s"));
}

void ManyLines::showZmodemLanes() {
    // Block transfers get the board through their settings; ZMODEM lines run with quiet set, so
    // their progress is read from the library here on each call.
    if (!zmodem_ || !board_ || board_->mode() == ProgressBoard::Mode::Off) return;
    for (const auto& line : lines_) {
        if (line->finished || !line->transfer) continue;
        LaneStatus status;
        status.fileName = currentName(line->port);
        status.done = zmGetParameter(line->port, ZM_GET_POSITION);
        // Without a current file there is no total, which -1 marks.
        status.total = status.fileName.empty() ? -1 : zmGetParameter(line->port, ZM_GET_FILE_SIZE);
        status.startedAt = line->startedAt;
        if (status.fileName.empty()) status.phase = "waiting for the other end";
        board_->update(line->lane, status);
    }
    board_->render();
}

int ManyLines::execute() {
    if (!receiving_) {
        sendList_ = zmodem_ ? std::make_unique<SendList>(sources_, true, false, kMaxZmodemName,
                                                         "a ZMODEM header")
                            : std::make_unique<SendList>(sources_, protocol_.batch, protocol_.oneK);
    }
    // readLines refuses an empty list, so last is at least 0.
    auto last = static_cast<int32_t>(lines_.size() - 1);
    int debug = static_cast<int>(args_.integer("debug", 0, 3, 0));
    std::string logPath = args_.has("log") ? absoluteFrom(args_.text("log")) : "";
    std::unique_ptr<BlockLibrary> blockLibrary;
    if (zmodem_) {
        // The range from 0 to last covers exactly the port numbers that readLines gave out.
        if (zmAcquire(0, last) != 0)
            throw CliError(kExitTransferFailed, "cannot acquire the ports");
        applyZmodemLimits(args_);
        zmDebug(debug);
        if (!logPath.empty()) zmSetString(0, ZM_STRING_LOG, logPath.c_str());
    } else {
        applyBlockSettings(args_, static_cast<int32_t>(args_.integer("baud", 1, kMaxBaud, 115200)));
        // Held in this scope until the lines are closed; the reset further down lets it go.
        blockLibrary = std::make_unique<BlockLibrary>(0, last, debug, logPath);
    }
    board_ = std::make_unique<ProgressBoard>(ProgressBoard::chooseMode(quiet_));
    if (sendList_)
        for (const std::string& warning : sendList_->warnings()) board_->note("note: " + warning);
    blockSettings_.board = board_.get();
    blockSettings_.libraryLimitsMs = blockTimeLimitsMs(args_);
    if (receiving_) blockSettings_.receiverStartLimit = receiverStartLimit(args_);
    // Lanes are handed out before anything is opened, so the rows follow the order of the lines
    // whichever of them fail.
    for (auto& line : lines_) line->lane = board_->addLane(line->device);
    // Every line is opened before any transfer starts: a transfer started
    // early would sit unstepped while the others open, and its peer's
    // repeated requests would pile up as if each were a packet lost.
    for (auto& line : lines_) openLine(*line);
    for (auto& line : lines_) startLine(*line);

    // Plain pointers, valid for the whole loop: giveUpLine, which resets a transfer, is called
    // only from openLine and startLine, and those are done.
    std::vector<LineTransfer*> transfers;
    for (auto& line : lines_)
        if (line->transfer) transfers.push_back(line->transfer.get());
    int signal = driveLines(transfers, [this] {
        // Each line is finished as soon as it ends: its files are kept and
        // its port closed while the others go on.
        for (auto& line : lines_)
            if (!line->finished && line->transfer && line->transfer->done()) finishLine(*line, 0);
        showZmodemLanes();
    });
    // Finishes what the callback did not, such as lines stopped by a signal; for the others it
    // returns at once.
    for (auto& line : lines_) finishLine(*line, signal);
    // The board is cleared before the results are printed, so that its rows do not mix with them.
    board_->clear();
    // Released after every line has been finished, since finishZmodem still queries the ports.
    if (zmodem_) zmRelease();
    blockLibrary.reset();

    // stdout carries either the JSON or the plain list of saved paths; the summary goes to stderr,
    // so a script can read stdout alone.
    if (args_.has("json")) {
        printJson(signal);
    } else {
        for (const auto& line : lines_)
            for (const std::string& path : line->saved) std::printf("%s\n", path.c_str());
        std::fflush(stdout);
    }
    printSummary(signal);
    // A signal outranks failed lines: after SIGINT, which is 2, the status is kExitSignalBase + 2
    // whatever the lines did.
    if (signal != 0) return kExitSignalBase + signal;
    for (const auto& line : lines_)
        if (line->failed) return kExitSomeLinesFailed;
    return kExitSuccess;
}

void ManyLines::printSummary(int signal) const {
    // With -q the table appears only after an interrupt; failures have already been printed by
    // fail.
    if (quiet_ && signal == 0) return;
    // 4 is the length of the heading "line"; a longer device name widens the column for all rows.
    size_t width = 4;
    for (const auto& line : lines_) width = std::max(width, line->device.size());
    auto w = static_cast<int>(width);
    std::fprintf(stderr, "%-*s  %5s  %10s  %8s  %s\n", w, "line", "files", "bytes", "time",
                 "result");
    int failed = 0;
    for (const auto& line : lines_) {
        double seconds = line->endedAt > line->startedAt ? line->endedAt - line->startedAt : 0;
        std::string result = line->failed ? "failed: " + line->message : "ok";
        failed += line->failed ? 1 : 0;
        std::fprintf(stderr, "%-*s  %5d  %10lld  %8s  %s\n", w, line->device.c_str(), line->files,
                     static_cast<long long>(line->bytes), formatSeconds(seconds).c_str(),
                     result.c_str());
    }
    // Of three lines with one failed this prints "3 lines: 2 ok, 1 failed".
    std::fprintf(stderr, "%zu line%s: %zu ok, %d failed\n", lines_.size(),
                 lines_.size() == 1 ? "" : "s", lines_.size() - static_cast<size_t>(failed),
                 failed);
}

// Writes the run as one JSON object on a single line of stdout. Every text goes through jsonText,
// since device names, paths and error messages may hold quotes or backslashes.
void ManyLines::printJson(int signal) const {
    std::string out = "{\"command\":" + jsonText(receiving_ ? "receive" : "send") +
                      ",\"interrupted\":" + (signal != 0 ? "true" : "false") + ",\"lines\":[";
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = *lines_[i];
        double seconds = line.endedAt > line.startedAt ? line.endedAt - line.startedAt : 0;
        char figures[96];
        // Only numbers go into the fixed buffer; texts of unknown length are appended to the
        // string outside it.
        std::snprintf(figures, sizeof figures, ",\"files\":%d,\"bytes\":%lld,\"seconds\":%.3f",
                      line.files, static_cast<long long>(line.bytes), seconds);
        out += std::string(i == 0 ? "" : ",") + "{\"line\":" + jsonText(line.device) + figures +
               ",\"ok\":" + (line.failed ? "false" : "true") +
               ",\"error\":" + jsonText(line.message);
        if (receiving_) out += ",\"dir\":" + jsonText(line.dir);
        out += ",\"saved\":[";
        for (size_t j = 0; j < line.saved.size(); ++j)
            out += std::string(j == 0 ? "" : ",") + jsonText(line.saved[j]);
        out += "]}";
    }
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

// UsageError and CliError from the checks or the setup pass through to the caller; trouble on a
// single line shows only in the returned status.
int runManyLines(const Args& words, bool receiving) {
    return ManyLines(words, receiving).execute();
}

}  // namespace cli
