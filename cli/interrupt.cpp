#include "cli/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include "cli/exit_status.h"

namespace cli {
namespace {

volatile sig_atomic_t gSignal = 0;

void onSignal(int signalNumber) {
    if (gSignal != 0) _exit(kExitSignalBase + signalNumber);  // second signal: no more waiting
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

}  // namespace cli
