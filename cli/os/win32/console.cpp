// SPDX-License-Identifier: MIT
#include "cli/os/console.h"

#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

#include <csignal>

namespace cli {
namespace os {
namespace {

void (*gStopHandler)(int) = nullptr;

// How long a closing console waits for the tool to cancel the transfer and
// close the port; Windows ends the process about 5 s after the event.
constexpr DWORD kCloseGraceMs = 4500;

HANDLE consoleOf(std::FILE* out) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (gStopHandler == nullptr) return FALSE;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            gStopHandler(SIGINT);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The process ends as soon as this returns: give the main loop
            // the time to tell the peer and close the port. It ends the
            // process itself when it is done.
            gStopHandler(SIGTERM);
            Sleep(kCloseGraceMs);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void prepareProcess() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    timeBeginPeriod(1);  // Windows ends it with the process
}

bool isTerminal(std::FILE* out) {
    return consoleOf(out) != nullptr;
}

bool isOwnTerminal(std::FILE*) {
    // A console's Ctrl-C reaches the stop handler, not the line.
    return false;
}

int terminalColumns(std::FILE* out) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    HANDLE console = consoleOf(out);
    if (console == nullptr || !GetConsoleScreenBufferInfo(console, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool terminalTakesAnsi(std::FILE* /*out*/) {
    // Every Windows console gets the single line redrawn with a carriage
    // return: only consoles in virtual-terminal mode take cursor sequences,
    // and some that accept the mode (wine's) print them as text.
    return false;
}

void installStopHandler(void (*handler)(int signalNumber)) {
    gStopHandler = handler;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

// A Windows port puts its device's settings back when it is closed; a
// console handle has no settings the line changes.
void keepTerminal(int /*fd*/) {}
void forgetKeptTerminal() {}
void restoreKeptTerminal() {}

void restoreKeptTerminalOnCrash() {
    // Nothing kept here: the port itself puts its console back.
}

void exitNow(int status) {
    ExitProcess(static_cast<UINT>(status));
}

double processCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>(static_cast<unsigned long long>(t.dwHighDateTime) << 32 |
                                   t.dwLowDateTime) /
               1e7;
    };
    return seconds(kernel) + seconds(user);
}

}  // namespace os
}  // namespace cli
