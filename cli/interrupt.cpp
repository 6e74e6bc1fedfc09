#include "cli/interrupt.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "cli/exit_status.h"

namespace cli {
namespace {

volatile sig_atomic_t gSignal = 0;
volatile sig_atomic_t gTerminalFd = -1;
termios gTerminalSettings{};

void onSignal(int signalNumber) {
    if (gSignal != 0) {
        // Second signal: no more waiting, but the terminal as it was found
        // (tcsetattr may be called from a signal handler).
        if (gTerminalFd >= 0) tcsetattr(gTerminalFd, TCSANOW, &gTerminalSettings);
        _exit(kExitSignalBase + signalNumber);
    }
    gSignal = signalNumber;
}

}  // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a sleep ends at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal() {
    return gSignal;
}

void keepTerminalSettingsForExit(int fd) {
    gTerminalFd = -1;
    termios settings{};
    if (fd < 0 || !isatty(fd) || tcgetattr(fd, &settings) != 0) return;
    gTerminalSettings = settings;
    gTerminalFd = fd;
}

void forgetTerminalSettingsForExit() {
    gTerminalFd = -1;
}

}  // namespace cli
