// SPDX-License-Identifier: MIT
#include "cli/interrupt.h"

#include <csignal>

#include "cli/embedding_hooks.h"
#include "cli/exit_status.h"
#include "cli/os/console.h"
#include "cli/os/device_lock.h"

namespace cli {
namespace {

volatile sig_atomic_t gSignal = 0;

void onSignal(int signalNumber) {
    if (gSignal != 0) {
        // Second signal: no more waiting, but the terminal as it was found.
        os::restoreKeptTerminal();
        os::dropDeviceLockFileNow();
        os::exitNow(kExitSignalBase + signalNumber);
    }
    gSignal = signalNumber;
}

}  // namespace

void installInterruptHandlers() {
    // An application running a transfer inside itself keeps its own handlers.
    if (transferWatcher() != nullptr) return;
    os::installStopHandler(onSignal);
}

void raiseInterrupt(int signalNumber) {
    gSignal = signalNumber;
}

int interruptSignal() {
    return gSignal;
}

void forgetInterrupt() {
    if (gSignal == SIGINT) gSignal = 0;
}

void keepTerminalSettingsForExit(int fd) {
    os::keepTerminal(fd);
}

void forgetTerminalSettingsForExit() {
    os::forgetKeptTerminal();
}

}  // namespace cli
