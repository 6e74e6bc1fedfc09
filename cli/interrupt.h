/* SPDX-License-Identifier: MIT */
// Ctrl-C and SIGTERM: the first one only raises a flag that the drive loops
// poll, so that they can cancel the transfer towards the peer, close the
// port and report the partial file; a second one ends the process at once.
#pragma once

namespace cli {

void installInterruptHandlers();
// The signal that asked us to stop, or 0.
int interruptSignal();
// Forgets a Ctrl-C that has been dealt with (a transfer it cancelled), so
// that a program that goes on (the terminal) is not stopped by it too.
void forgetInterrupt();
// Asks the drive loops to stop as if signalNumber had come (an embedding
// application's stop request).
void raiseInterrupt(int signalNumber);

// Keeps fd's terminal settings as they are now (before the line is set up),
// so that a second signal, which ends the process without closing the port,
// still puts them back. No effect when fd is no terminal.
void keepTerminalSettingsForExit(int fd);
// The port was closed and put the settings back itself.
void forgetTerminalSettingsForExit();

}  // namespace cli
