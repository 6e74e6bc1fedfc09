// SPDX-License-Identifier: MIT
#include "cli/os/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <initializer_list>

namespace cli {
namespace os {

void prepareProcess() {}

bool isTerminal(std::FILE* out) {
    return isatty(fileno(out)) != 0;
}

bool isOwnTerminal(std::FILE* in) {
    // tcgetsid answers only for the caller's controlling terminal.
    int fd = fileno(in);
    return isatty(fd) != 0 && tcgetsid(fd) != -1 && tcgetsid(fd) == getsid(0);
}

int terminalColumns(std::FILE* out) {
    winsize size{};
    if (ioctl(fileno(out), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

bool terminalTakesAnsi(std::FILE* /*out*/) {
    return true;
}

void installStopHandler(void (*handler)(int signalNumber)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a sleep ends at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // The terminal program or the session that started the tool went away:
    // stop as on SIGTERM, so that a partial file is marked and the
    // terminal's settings go back.
    sigaction(SIGHUP, &action, nullptr);
    // A line on a pipe or socket whose reader is gone: the write fails with
    // EPIPE and the transfer ends with an error it reports, instead of the
    // process dying silently.
    signal(SIGPIPE, SIG_IGN);
}

namespace {
volatile sig_atomic_t gKeptTerminalFd = -1;
termios gKeptTerminalSettings{};
}  // namespace

void keepTerminal(int fd) {
    gKeptTerminalFd = -1;
    termios settings{};
    if (fd < 0 || !isatty(fd) || tcgetattr(fd, &settings) != 0) return;
    gKeptTerminalSettings = settings;
    gKeptTerminalFd = fd;
}

void forgetKeptTerminal() {
    gKeptTerminalFd = -1;
}

void restoreKeptTerminal() {
    // tcsetattr is async-signal-safe.
    if (gKeptTerminalFd >= 0) tcsetattr(gKeptTerminalFd, TCSANOW, &gKeptTerminalSettings);
}

namespace {
void onCrash(int signalNumber) {
    restoreKeptTerminal();
    // SA_RESETHAND put the default action back: dying of it makes the core.
    raise(signalNumber);
}
}  // namespace

void restoreKeptTerminalOnCrash() {
    struct sigaction action {};
    action.sa_handler = onCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(signalNumber, &action, nullptr);
}

void exitNow(int status) {
    _exit(status);
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace os
}  // namespace cli
