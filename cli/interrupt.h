// Ctrl-C and SIGTERM: the first one only raises a flag that the drive loops
// poll, so that they can cancel the transfer towards the peer, close the
// port and report the partial file; a second one ends the process at once.
#pragma once

namespace cli {

void installInterruptHandlers();
// The signal that asked us to stop, or 0.
int interruptSignal();

}  // namespace cli
