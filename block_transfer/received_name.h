// Checks on a file name that came from the line (a YMODEM packet 0), already
// cut to its last component, before a file of that name is created under the
// port's directory. Shared with other protocol libraries that take names
// from a sender.
#pragma once

namespace bkt {

// True when name may be created: not empty, not "." or "..", free of control
// characters and, where the platform opens such names as devices, no device
// name (windowsDeviceName).
bool acceptableReceivedName(const char* name);

// True when Windows opens name as a device rather than a file: CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, COM1..COM9 and LPT1..LPT9 (also with the superscript
// digits 1, 2 and 3 of Latin-1), in any case, with or without an extension,
// and with blanks or dots after the device part ("nul.txt", "COM1 .log",
// "aux."). Pure text: callable on any platform.
bool windowsDeviceName(const char* name);

}  // namespace bkt
