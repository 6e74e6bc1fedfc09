/* SPDX-License-Identifier: MIT */
// The tool's console, interrupts and process figures, one implementation per
// system (posix/console.cpp, win32/console.cpp).
#pragma once

#include <cstdio>

namespace cli {
namespace os {

// Readies the process: on Windows UTF-8 console text and a 1 ms timer, so
// that the drive loops' short sleeps are short (15.6 ms otherwise); nothing
// here.
void prepareProcess();
// True when out goes to a terminal or console.
bool isTerminal(std::FILE* out);
// True when in is the terminal the user started the tool at (the process's
// controlling terminal), not a serial port handed over by a terminal program.
bool isOwnTerminal(std::FILE* in);
// The terminal's width in columns, or 0 when it is not known.
int terminalColumns(std::FILE* out);
// True when the terminal behind out takes ANSI cursor sequences: every
// terminal here; on Windows none is relied on.
bool terminalTakesAnsi(std::FILE* out);

// Calls handler with SIGINT, SIGTERM or SIGHUP's number when the user asks
// the tool to stop or its terminal goes away: Ctrl-C, SIGTERM and SIGHUP
// here (SIGPIPE is ignored: a write to a closed pipe fails instead); Ctrl-C, Ctrl-Break, closing
// the console window, logging off and shutting down on Windows. The handler may run on a thread of
// its own (Windows) and must only set a flag or end the process.
void installStopHandler(void (*handler)(int signalNumber));
// Keeps fd's terminal settings as they are now, so that restoreKeptTerminal
// can put them back from a signal handler; no effect when fd is no terminal
// (and on Windows, where the port itself restores its device).
void keepTerminal(int fd);
void forgetKeptTerminal();
// Async-signal-safe: puts the kept settings back, if any.
void restoreKeptTerminal();
// On a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) puts the kept
// settings back before the process dies of it as it would have.
void restoreKeptTerminalOnCrash();

// Ends the process at once with status, without running destructors.
[[noreturn]] void exitNow(int status);

// CPU time (user + system) this process has used so far, in seconds.
double processCpuSeconds();

}  // namespace os
}  // namespace cli
