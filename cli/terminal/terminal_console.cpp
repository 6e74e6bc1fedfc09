// SPDX-License-Identifier: MIT
#include "cli/terminal/terminal_console.h"

#include <algorithm>
#include <vector>

#include "cli/cli_error.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/os/device_watch.h"
#include "cli/os/files.h"
#include "serial_port/plk64.h"

namespace cli {
namespace {

// Carries text between the program and the user's terminal, with a small line editor and path
// completion on top. Opening keeps the terminal's settings before the port changes them, and
// suspend forgets them only once the port is closed, so an exit in between can still put them
// back. Output goes through write, which waits for queue room; keys come from readKeys, which does
// not wait. After suspend, resume must run before the console is used again.
constexpr int32_t kConsoleQueue = 1 << 16;
// Bounds each wait in write and prompt, so a signal is noticed within about a tenth of a second.
constexpr int kWaitMs = 100;

bool isPathSeparator(char c) {
    for (const char* s = os::pathSeparators(); *s != '\0'; ++s)
        if (*s == c) return true;
    return false;
}

}  // namespace

TerminalConsole::TerminalConsole() {
    resume();
}

void TerminalConsole::resume() {
    // Kept first so that a second signal, which ends the process at once,
    // still leaves the user's terminal as it was.
    keepTerminalSettingsForExit(0);
    int32_t rc = OpenPortOnHandles(kPort, os::standardInputHandle(), os::standardOutputHandle(), 0);
    if (rc < 0)
        throw CliError(kExitDevice,
                       "the terminal needs standard input and output on a terminal or pipe");
    SetQueueSizes(kPort, kConsoleQueue, kConsoleQueue);
}

TerminalConsole::~TerminalConsole() {
    suspend();
}

// Unsent output gets 50 waits of 10 ms, about half a second, so a stopped screen cannot hold up
// the close for ever.
void TerminalConsole::suspend() {
    WaitPorts(&kPort, 1, PLK_WAIT_TX, 0);
    // Lets what is held go out, then puts the terminal's settings back.
    for (int i = 0; i < 50 && TxQue(kPort) > 0; ++i) WaitPorts(&kPort, 1, PLK_WAIT_TX, 10);
    ClosePort(kPort);
    forgetTerminalSettingsForExit();
}

void TerminalConsole::write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        int32_t part = static_cast<int32_t>(std::min<std::size_t>(bytes.size() - done, 4096));
        // A part is either taken whole or refused with PLK_BUFFERS, so done moves on by part:
        // 10000 bytes go as 4096, 4096 and 1808.
        int32_t rc = PutBlock(kPort, bytes.data() + done, part);
        if (rc == PLK_BUFFERS) {
            if (interruptSignal() != 0) return;
            WaitPorts(&kPort, 1, PLK_WAIT_TX, kWaitMs);
            continue;
        }
        if (rc < 0) return;  // the terminal is gone: nothing to show it on
        done += static_cast<std::size_t>(part);
    }
}

void TerminalConsole::say(const std::string& text) {
    write("\r\n*** " + text + "\r\n");
}

std::string TerminalConsole::readKeys() {
    char keys[256];
    int32_t n = GetBlock(kPort, keys, sizeof keys);
    return n > 0 ? std::string(keys, static_cast<std::size_t>(n)) : std::string();
}

// answer comes in as the default and is edited in place, even when the user then gives up, so
// callers pass a copy of any setting they want to keep.
bool TerminalConsole::prompt(const std::string& question, std::string& answer) {
    write("\r\n*** " + question + ": " + answer);
    while (interruptSignal() == 0) {
        std::string keys = readKeys();
        if (keys.empty()) {
            WaitPorts(&kPort, 1, PLK_WAIT_RX, kWaitMs);
            continue;
        }
        for (char c : keys) {
            if (c == '\r' || c == '\n') {
                write("\r\n");
                return true;
            }
            if (c == 3 || c == 27) {
                write(" (cancelled)\r\n");
                return false;
            }
            if (c == 127 || c == 8) {
                if (!answer.empty()) {
                    answer.pop_back();
                    write("\b \b");
                }
            } else if (c == 21) {  // Ctrl-U: the whole answer
                while (!answer.empty()) {
                    answer.pop_back();
                    write("\b \b");
                }
            } else if (c == '\t') {
                completePath(answer);
            } else if (static_cast<unsigned char>(c) >= 32) {
                // Bytes from 128 up get here too, thanks to the unsigned cast in the test; control
                // keys not handled above are ignored.
                answer += c;
                write(std::string(1, c));
            }
        }
    }
    return false;
}

void TerminalConsole::completePath(std::string& answer) {
    std::size_t wordStart = answer.find_last_of(' ');
    wordStart = wordStart == std::string::npos ? 0 : wordStart + 1;
    std::string candidates;
    std::string added = pathCompletion(answer.substr(wordStart), &candidates);
    if (!added.empty()) {
        answer += added;
        write(added);
    } else if (!candidates.empty()) {
        // Shows the choices, then the question's text again below them.
        write("\r\n" + candidates + "\r\n> " + answer);
    }
}

// Splits the word after its last separator: "logs/se" looks in "logs/" for names beginning with
// "se". If "session1" and "session2" match, it returns "ssion"; on the next call they agree on
// nothing more, so both names go to candidates instead.
std::string pathCompletion(const std::string& word, std::string* candidates) {
    std::size_t cut = word.size();
    while (cut > 0 && !isPathSeparator(word[cut - 1])) --cut;
    // The separator stays on, so "/et" is looked up in "/" and not in an empty path.
    std::string dir = cut == 0 ? "." : word.substr(0, cut);
    std::string stem = word.substr(cut);
    std::vector<std::string> matches;
    for (const std::string& name : os::listDirectory(dir))
        if (name.compare(0, stem.size(), stem) == 0 && name != "." && name != "..")
            matches.push_back(name);
    std::sort(matches.begin(), matches.end());
    candidates->clear();
    if (matches.empty()) return "";
    std::string common = matches.front();
    for (const std::string& name : matches) {
        std::size_t same = 0;
        while (same < common.size() && same < name.size() && common[same] == name[same]) ++same;
        common.resize(same);
    }
    if (matches.size() > 1 && common.size() == stem.size()) {
        for (const std::string& name : matches) *candidates += name + "  ";
        return "";
    }
    // Every match begins with stem, so common is never shorter than it and the substr position is
    // valid.
    std::string added = common.substr(stem.size());
    if (matches.size() == 1) {
        // A directory with something in it goes on with its names; a file
        // (or an empty directory) ends the word.
        added += os::listDirectory(dir + "/" + matches.front()).empty() ? " " : "/";
    }
    return added;
}

}  // namespace cli
