// SPDX-License-Identifier: MIT
#include "cli/terminal/terminal_session.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/os/console.h"
#include "cli/os/device_watch.h"
#include "cli/result_text.h"
#include "cli/terminal/terminal_status.h"
#include "cli/wall_clock.h"
#include "cli/zmodem/zmodem_command.h"
#include "serial_port/plk64.h"

namespace cli {
namespace {

// Runs the loop between the user's terminal and the line until the user quits, a signal arrives,
// or the line is lost and reconnecting is off. Each pass handles typed keys, moves bytes from the
// line to the screen and log, then waits on both ports together. A ZMODEM greeting or a command
// key starts a transfer on the line already open, and the loop stands still until it ends. line_
// is null while there is no line, and breakEndsAt_ is above zero while a break is held.
constexpr int32_t kLinePort = 0;  // the port the ZMODEM commands run on
// The longest the loop sleeps, so signals and a vanished device are noticed even when both ports
// are silent.
constexpr int kIdleWaitMs = 500;
constexpr int kHeldWaitMs = 20;  // bytes held after "*" CAN are shown after this
constexpr int kReconnectWaitMs = 500;
constexpr double kBreakSeconds = 0.25;  // what a console's "send BREAK" holds
// What stops a ZMODEM peer that waits for us: the cancel sequence.
constexpr char kCancel[] = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // any marks that a word has begun, so a pair of quotes with nothing between them yields an
    // empty word while repeated spaces yield none.
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) words.push_back(word);
    return words;
}

}  // namespace

TerminalSession::TerminalSession(const TerminalSettings& settings)
    : settings_(settings), keys_(settings.escapeKey) {
    // The line is opened before the console goes raw, so a failure here is thrown while the user's
    // terminal still has its own settings. console_ is null at this point, and attachLine skips
    // its suspend and resume.
    attachLine();
    console_.reset(new TerminalConsole);
    os::restoreKeptTerminalOnCrash();
    if (!settings_.logPath.empty()) {
        log_ = std::fopen(settings_.logPath.c_str(), "ab");
        if (log_ == nullptr) throw CliError(kExitLocalFile, "cannot open " + settings_.logPath);
    }
}

TerminalSession::~TerminalSession() {
    closeLog();
    detachLine();
}

void TerminalSession::attachLine() {
    // Opened in a local first: when open throws, line_ stays null and keeps meaning that there is
    // no line.
    std::unique_ptr<OpenLine> line(new OpenLine);
    line->open(kLinePort, settings_.line);
    line_ = std::move(line);
    const std::string& device = settings_.line.device;
    // A name with "://" is no local device to watch, so watch_ stays at -1, the value for no
    // watch.
    bool network = device.find("://") != std::string::npos;
    watch_ = network ? -1 : os::openDeviceWatch(device);
    if (console_) {
        // Opening the line kept the device's settings for a signal handler;
        // the console's, as they were before it went raw, matter more.
        console_->suspend();
        console_->resume();
    }
}

// The break is held for a quarter second while the loop goes on showing
// what arrives; the loop ends it (endBreak).
void TerminalSession::startBreak() {
    if (!line_) {
        console_->say("no line to send a BREAK on");
        return;
    }
    if (breakEndsAt_ > 0) return;  // one is being sent
    int32_t rc = SetBreak(kLinePort, 1);
    if (rc == PLK_NOT_SUPPORTED) {
        console_->say("this line cannot carry a BREAK (a socket:// line carries characters only)");
        return;
    }
    if (rc < 0) {
        console_->say("BREAK failed: " + describeResult(rc));
        return;
    }
    // Only the end time is noted, because a sleep here would stop the display: a break begun at
    // 10.00 s ends at 10.25 s.
    breakEndsAt_ = monotonicSeconds() + kBreakSeconds;
}

void TerminalSession::endBreak() {
    breakEndsAt_ = 0;
    if (!line_) return;
    SetBreak(kLinePort, 0);
    console_->say("BREAK sent");
}

void TerminalSession::detachLine() {
    // A line left in a break stays at space after the close.
    if (breakEndsAt_ > 0 && line_) SetBreak(kLinePort, 0);
    // Cleared so that the next line opened is not taken to be in a break.
    breakEndsAt_ = 0;
    line_.reset();
    os::closeDeviceWatch(watch_);
    watch_ = -1;
}

// Returns kExitDevice when the line is lost without reconnect, kExitSignalBase plus the signal
// number after a signal, and kExitSuccess when the user quits.
int TerminalSession::run() {
    console_->say("serialxfer terminal on " + settings_.line.device + " at " +
                  std::to_string(settings_.line.baud) + " baud; " + keyName(settings_.escapeKey) +
                  " h: help, " + keyName(settings_.escapeKey) + " q: quit");
    while (!quit_) {
        if (interruptSignal() != 0) break;
        // Keys are read before the line is looked at, and also while there is none, so the quit
        // key works during a reconnect.
        std::string typed = console_->readKeys();
        if (!typed.empty()) handleKeys(typed);
        if (quit_) break;
        if (!line_) {
            if (!waitForLine()) break;
            continue;
        }
        if (pumpLine() == LineState::Lost) {
            console_->say("the line " + settings_.line.device + " went away");
            detachLine();
            if (!settings_.reconnect) {
                closeLog();
                return kExitDevice;
            }
            console_->say("waiting for " + settings_.line.device + " to come back (" +
                          keyName(settings_.escapeKey) + " q quits)");
            continue;
        }
        // A full buffer suggests more is queued, so the wait is skipped; going round the whole
        // loop still reads the keys between blocks, and a flood from the line cannot lock the user
        // out.
        if (moreWaiting_) continue;
        const int32_t ports[2] = {kLinePort, TerminalConsole::kPort};
        bool holding = spotter_.holding();
        int waitMs = holding ? kHeldWaitMs : kIdleWaitMs;
        if (breakEndsAt_ > 0) {
            double left = breakEndsAt_ - monotonicSeconds();
            // Wakes in time to end the break: with 80.4 ms left, 80 + 1 = 81 ms. The extra
            // millisecond makes up for the cut fraction, and max keeps an end already passed from
            // giving a negative wait.
            waitMs = std::max(0, std::min(waitMs, static_cast<int>(left * 1000) + 1));
        }
        int ready = WaitPorts(ports, 2, PLK_WAIT_RX, waitMs);
        // Held bytes are let go only when the wait ran out with neither port ready; otherwise the
        // next pass may still complete the greeting.
        if (ready == 0 && holding) show(spotter_.release());
        if (breakEndsAt_ > 0 && monotonicSeconds() >= breakEndsAt_) endBreak();
    }
    closeLog();
    // The signal is tested before the normal end, so its status wins if the user quit as well.
    if (interruptSignal() != 0) return kExitSignalBase + interruptSignal();
    console_->say("bye");
    return kExitSuccess;
}

TerminalSession::LineState TerminalSession::pumpLine() {
    char buffer[4096];
    // Peeks first so that a greeting can stay queued for the transfer to read; when the peek
    // yields nothing, a plain read follows, which also reports a lost line.
    int32_t n = PeekBlock(kLinePort, buffer, sizeof buffer);
    bool leftInQueue = n > 0;
    if (!leftInQueue) n = GetBlock(kLinePort, buffer, sizeof buffer);
    if (n == PLK_IO_ERROR || n == PLK_NOT_OPEN) return LineState::Lost;
    // The watch is asked only when nothing was read, so bytes that came before the device vanished
    // are still shown.
    if (n == 0 && os::deviceWatchHungUp(watch_)) return LineState::Lost;
    moreWaiting_ = n == static_cast<int32_t>(sizeof buffer);
    // Other negative results count as no data on this pass.
    if (n <= 0) return LineState::Fine;
    std::string available(buffer, static_cast<std::size_t>(n));
    if (skipOo_) {
        // The sender's "OO" after a finished receive is no console text.
        skipOo_ = false;
        if (available.compare(0, 2, "OO") == 0) {
            if (leftInQueue) {
                // Only the two characters are taken; what follows them stays queued and may itself
                // begin a greeting.
                GetBlock(kLinePort, buffer, 2);
                moreWaiting_ = true;  // the rest is looked at again at once
                return LineState::Fine;
            }
            available.erase(0, 2);
        }
    }
    if (!settings_.autoZmodem) {
        // Peeked bytes must be taken out here, or the next pass would show them again.
        if (leftInQueue) GetBlock(kLinePort, buffer, n);
        show(available);
        return LineState::Fine;
    }
    GreetingSpotter::Decision d = spotter_.decide(available, leftInQueue);
    // Taking the shown bytes now leaves the greeting at the head of the queue, where the transfer
    // started below finds it. decide never asks for more than it was given, so buffer is large
    // enough.
    if (leftInQueue && d.consume > 0) GetBlock(kLinePort, buffer, static_cast<int32_t>(d.consume));
    show(d.show);
    if (d.seen == ZmodemWatch::Seen::ZmodemSender) receiveFiles(settings_.receiveDir, "zmodem");
    if (d.seen == ZmodemWatch::Seen::ZmodemReceiver) sendFiles("the far side waits for files");
    return LineState::Fine;
}

void TerminalSession::show(const std::string& bytes) {
    if (bytes.empty()) return;
    std::string mapped = applyNewlineMap(bytes, settings_.inputMap);
    console_->write(mapped);
    // The log gets the text as mapped for the screen; the terminal's own messages and local echo
    // do not pass through here and are not logged.
    if (log_ != nullptr) std::fwrite(mapped.data(), 1, mapped.size(), log_);
}

void TerminalSession::handleKeys(const std::string& typed) {
    // A piece's text is sent before its command runs, so a line typed just before the BREAK key
    // goes out ahead of the break.
    for (const KeySplitter::Piece& piece : keys_.split(typed)) {
        if (!piece.toLine.empty()) {
            std::string out = applyNewlineMap(piece.toLine, settings_.outputMap);
            if (line_) sendToLine(out);
            // Echo shows the bytes after the output mapping, and does so even while no line is
            // attached.
            if (settings_.echo) console_->write(out);
        }
        if (piece.commandKey >= 0) runCommand(piece.commandKey);
        if (quit_) return;
    }
}

void TerminalSession::sendToLine(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && interruptSignal() == 0) {
        int32_t part = static_cast<int32_t>(bytes.size() - done);
        int32_t rc = PutBlock(kLinePort, bytes.data() + done, part);
        // The queue has no room for the whole part: wait up to 100 ms and offer it again, until it
        // fits or a signal arrives.
        if (rc == PLK_BUFFERS) {
            WaitPorts(&kLinePort, 1, PLK_WAIT_TX, 100);
            continue;
        }
        if (rc < 0) return;  // the next read tells that the line is lost
        done += static_cast<std::size_t>(part);
    }
    // Sent now rather than at the next wait: a key is felt at once.
    TxQue(kLinePort);
}

void TerminalSession::runCommand(int key) {
    switch (commandForKey(key)) {
        case TerminalCommand::Quit:
            quit_ = true;
            break;
        case TerminalCommand::SendFiles:
            if (line_) sendFiles("");
            break;
        case TerminalCommand::ReceiveFiles: {
            // The prompts edit copies, so giving up at either one leaves the remembered protocol
            // and directory unchanged.
            std::string dir = settings_.receiveDir;
            std::string protocol = receiveProtocol_;
            if (line_ &&
                console_->prompt("protocol (zmodem, ymodem, ymodem-g, xmodem, xmodem-1k)",
                                 protocol) &&
                console_->prompt("receive into directory", dir)) {
                receiveProtocol_ = protocol;
                settings_.receiveDir = dir.empty() ? "." : dir;
                receiveFiles(settings_.receiveDir, protocol);
            }
            break;
        }
        case TerminalCommand::SendText:
            if (line_) sendText();
            break;
        case TerminalCommand::SendBreak:
            startBreak();
            break;
        case TerminalCommand::ToggleEcho:
            settings_.echo = !settings_.echo;
            console_->say(std::string("local echo ") + (settings_.echo ? "on" : "off"));
            break;
        case TerminalCommand::CycleInputMap:
            settings_.inputMap = nextNewlineMap(settings_.inputMap);
            console_->say(std::string("from the line: ") + newlineMapName(settings_.inputMap));
            break;
        case TerminalCommand::CycleOutputMap:
            settings_.outputMap = nextNewlineMap(settings_.outputMap);
            console_->say(std::string("to the line: ") + newlineMapName(settings_.outputMap));
            break;
        case TerminalCommand::ChangeBaud:
            changeBaud();
            break;
        case TerminalCommand::ToggleLog:
            toggleLog();
            break;
        case TerminalCommand::ShowStatus:
            showStatus();
            break;
        case TerminalCommand::Help:
            console_->say("after " + keyName(settings_.escapeKey) + ":");
            // The help text ends its lines with LF alone; a raw terminal also needs the CR to
            // return to the first column.
            console_->write(applyNewlineMap(commandKeysHelp(), NewlineMap::LfToCrLf));
            break;
        case TerminalCommand::None:
            console_->say("no command on " + keyName(key) + "; " + keyName(settings_.escapeKey) +
                          " h lists them");
            break;
    }
}

// An empty why means the user asked to send and may choose the protocol. Otherwise a ZMODEM
// receiver is already waiting, so the protocol is fixed, and giving up or naming no file sends it
// the 16 bytes of kCancel.
void TerminalSession::sendFiles(const std::string& why) {
    std::string names = lastFiles_;
    bool given =
        console_->prompt(why.empty() ? "files to send" : why + "; files to send (ZMODEM)", names);
    std::vector<std::string> words = splitWords(names);
    if (!given || words.empty()) {
        // A receiver that started by itself is told that nothing comes.
        if (!why.empty()) sendToLine(std::string(kCancel, sizeof kCancel - 1));
        return;
    }
    // Kept as typed, not as split words, so quotes and backslashes are still there when the text
    // is offered next time.
    lastFiles_ = names;
    std::string protocol = why.empty() ? sendProtocol_ : "zmodem";
    if (why.empty()) {
        if (!console_->prompt("protocol (zmodem, ymodem, ymodem-g, xmodem, xmodem-1k)", protocol))
            return;
        sendProtocol_ = protocol;
    }
    // The "--" ends the options, so a file name beginning with a dash is still taken as a name.
    std::vector<std::string> args = {"--"};
    args.insert(args.end(), words.begin(), words.end());
    if (protocol == "zmodem") {
        transfer(false, args);
        return;
    }
    // Put in front of the "--" so that it counts as an option: -p ymodem -- a.bin.
    args.insert(args.begin(), {"-p", protocol});
    blockTransfer(false, args);
}

// A text file typed onto the line by the text library, at the pace asked
// for (a bootloader or shell that reads slowly loses characters otherwise).
void TerminalSession::sendText() {
    std::string file = lastTextFile_;
    if (!console_->prompt("text file to send", file) || file.empty()) return;
    std::string pace = textPace_;
    if (!console_->prompt("pause per character, ms", pace)) return;
    lastTextFile_ = file;
    textPace_ = pace;
    console_->suspend();
    // Starts as failed, so an exception caught below is reported as a failure without further
    // work.
    int status = kExitTransferFailed;
    try {
        status = runTextSendOnOpenLine(
            {"--device", settings_.line.device, "--pace", pace.empty() ? "0" : pace, "--", file});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "serialxfer: %s\n", error.what());
    }
    // A Ctrl-C that stopped the sending must not linger, since run ends the session on any pending
    // signal.
    forgetInterrupt();
    console_->resume();
    console_->say(status == kExitSuccess ? "text sent" : "text send failed");
}

void TerminalSession::receiveFiles(const std::string& dir, const std::string& protocol) {
    if (protocol == "zmodem") {
        transfer(true, {"--dir", dir});
        return;
    }
    std::vector<std::string> args = {"-p", protocol, "--dir", dir};
    // Comparing six characters matches both xmodem and xmodem-1k.
    if (protocol.compare(0, 6, "xmodem") == 0) {
        // XMODEM carries no name: the user gives one.
        std::string name;
        if (!console_->prompt("save as", name) || name.empty()) return;
        args.insert(args.end(), {"--", name});
    }
    blockTransfer(true, args);
}

void TerminalSession::blockTransfer(bool receiving, std::vector<std::string> args) {
    args.insert(args.begin(), {"--device", settings_.line.device});
    // The transfer shows its own progress and result on the terminal as it
    // is; Ctrl-C there cancels it and leaves the console running.
    console_->suspend();
    // Holds the failure result in case the transfer throws before returning one.
    int status = kExitTransferFailed;
    try {
        status = runBlockTransferOnOpenLine(args, receiving);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "serialxfer: %s\n", error.what());
    }
    forgetInterrupt();
    console_->resume();
    console_->say(std::string(receiving ? "receiving" : "sending") +
                  (status == kExitSuccess ? " done" : " failed"));
    // Bytes held from before the transfer must not be joined to what the line brings after it.
    spotter_.reset();
}

// Unlike blockTransfer, this leaves the console open and draws progress through status, which the
// callback updates while the transfer runs. finish is called on both the normal and the exception
// path, so the status line is closed either way.
int TerminalSession::transfer(bool receiving, const std::vector<std::string>& words) {
    TransferStatusLine status(*console_, receiving);
    int result = kExitTransferFailed;
    try {
        result = runZmodemInTerminal(words, receiving, [&status] { return status.update(); });
    } catch (const std::exception& error) {
        status.finish(kExitTransferFailed, error.what());
        return kExitTransferFailed;
    }
    status.finish(result, "");
    spotter_.reset();
    // Set after a receive and cleared after a send, because only a finished sender may leave its
    // "OO" on the line.
    skipOo_ = receiving;
    return result;
}

void TerminalSession::changeBaud() {
    std::string text = std::to_string(settings_.line.baud);
    if (!console_->prompt("baud rate", text)) return;
    int32_t old = settings_.line.baud;
    try {
        // parseInteger throws before the assignment, so a bad number leaves the old rate in place
        // and the line open.
        settings_.line.baud = static_cast<int32_t>(parseInteger(text, 1, 100000000, "baud rate"));
    } catch (const std::exception& error) {
        console_->say(error.what());
        return;
    }
    // The old line is let go first because the new one opens on the same port number.
    detachLine();
    if (openLine()) {
        console_->say("now at " + std::to_string(settings_.line.baud) + " baud");
        return;
    }
    // The new rate was refused, so the old one is tried again. If that fails too, line_ stays null
    // and run goes on trying to attach.
    settings_.line.baud = old;
    if (!openLine()) console_->say("the line is gone");
}

bool TerminalSession::openLine() {
    try {
        attachLine();
        return true;
    } catch (const CliError& error) {
        console_->say(error.what());
        return false;
    }
}

// Failed tries say nothing, since one comes about every half second. The pause waits on the
// console port, so a key cuts it short and run can act on it; true is returned either way to keep
// the loop going.
bool TerminalSession::waitForLine() {
    try {
        attachLine();
        console_->say(settings_.line.device + " is back");
        return true;
    } catch (const CliError&) {
        WaitPorts(&TerminalConsole::kPort, 1, PLK_WAIT_RX, kReconnectWaitMs);
        return true;
    }
}

void TerminalSession::toggleLog() {
    if (log_ != nullptr) {
        closeLog();
        console_->say("logging stopped");
        return;
    }
    std::string path = settings_.logPath.empty() ? "serialxfer.log" : settings_.logPath;
    if (!console_->prompt("log to file", path) || path.empty()) return;
    log_ = std::fopen(path.c_str(), "ab");
    if (log_ == nullptr) {
        console_->say("cannot open " + path + ": " + std::strerror(errno));
        return;
    }
    // Stored only once the file is open, so a failed try does not replace the name offered next
    // time.
    settings_.logPath = path;
    console_->say("logging to " + path);
}

// The null left behind makes a second call do nothing and tells show to stop writing, which
// matters because both run and the destructor close the log.
void TerminalSession::closeLog() {
    if (log_ != nullptr) std::fclose(log_);
    log_ = nullptr;
}

void TerminalSession::showStatus() {
    std::string text =
        settings_.line.device + " at " + std::to_string(settings_.line.baud) + " baud";
    if (line_) {
        // These calls need an open port, hence the test of line_; a CTS result other than 1,
        // errors included, reads as off.
        text += ", CTS " + std::string(CTS(kLinePort) == 1 ? "on" : "off") + ", " +
                std::to_string(RxQue(kLinePort)) + " characters waiting, " +
                std::to_string(TxQue(kLinePort)) + " to send";
    } else {
        text += ", not connected";
    }
    text += std::string("; echo ") + (settings_.echo ? "on" : "off") + ", from the line " +
            newlineMapName(settings_.inputMap) + ", to the line " +
            newlineMapName(settings_.outputMap) + ", automatic ZMODEM " +
            (settings_.autoZmodem ? "on" : "off") + ", log " +
            (log_ != nullptr ? settings_.logPath : std::string("off"));
    console_->say(text);
}

}  // namespace cli
