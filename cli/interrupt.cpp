#include "cli/interrupt.h"

#include <csignal>

#include "cli/exit_status.h"
#include "cli/os/console.h"

namespace cli {
namespace {

volatile sig_atomic_t gSignal = 0;

void onSignal(int signalNumber) {
    if (gSignal != 0)
        os::exitNow(kExitSignalBase + signalNumber);  // second signal: no more waiting
    gSignal = signalNumber;
}

}  // namespace

void installInterruptHandlers() {
    os::installStopHandler(onSignal);
}

int interruptSignal() {
    return gSignal;
}

}  // namespace cli
