// Names that come from the other end of the line (YMODEM's packet 0,
// ZMODEM's ZFILE): what of them may become a file under the receive
// directory.
#pragma once

#include <cstdint>

namespace xfer {

// Copies the last component of name (after the last ':', '/' or '\'), at
// most max characters, into destination (max + 1 bytes). Returns its length.
int32_t lastNameComponent(char* destination, const char* name, int32_t max);

// A name already cut to its last component may be created under the
// receive directory only if it names a file there: not empty, not "." or
// "..", free of control characters and, where the platform opens such names
// as devices, no device name (windowsDeviceName).
bool acceptableReceivedName(const char* name);

// True when Windows opens name as a device rather than a file: CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, COM1..COM9 and LPT1..LPT9 (also with the superscript
// digits 1, 2 and 3 of Latin-1), in any case, with or without an extension,
// and with blanks or dots after the device part ("nul.txt", "COM1 .log",
// "aux."). Pure text: callable on any platform.
bool windowsDeviceName(const char* name);

}  // namespace xfer
