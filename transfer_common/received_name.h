/* SPDX-License-Identifier: MIT */
// Names that come from the other end of the line (YMODEM's packet 0,
// ZMODEM's ZFILE): what of them may become a file under the receive
// directory.
#pragma once

#include <cstdint>

namespace xfer {

// Copies the last component of name (after the last ':', '/' or '\'), at
// most max characters, into destination (max + 1 bytes). Returns its length.
int32_t lastNameComponent(char* destination, const char* name, int32_t max);

// What can be wrong with a received name already cut to its last component.
enum class NameFault {
    None,
    Empty,
    DotName,           // "." or "..": a directory, not a file
    Separator,         // '/'
    ControlCharacter,  // C0 (0x00..0x1F) or DEL
    HiddenControl,     // a C1 control or a bidirectional control, in UTF-8
    WindowsCharacter,  // one of < > : " \ | ? *
    WindowsTrailing,   // a dot or blank at the end, which Windows drops
    WindowsDevice,     // windowsDeviceName
};

struct NameCheck {
    NameFault fault = NameFault::None;
    uint32_t character = 0;  // the character at fault: a byte, or a code point
};

// The one check of received names, for the libraries and the tool alike:
// a name may be created under the receive directory only if it names a file
// there (not empty, not "." or "..", no '/'), holds no control character
// (C0, DEL, and in UTF-8 the C1 controls and the bidirectional controls that
// make a name read differently from what it is) and, with windowsRules, is
// a valid Windows file name that names no device.
NameCheck checkReceivedName(const char* name, bool windowsRules);

// checkReceivedName with the rules of this platform: NameFault::None.
bool acceptableReceivedName(const char* name);

// True when Windows opens name as a device rather than a file: CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, COM1..COM9 and LPT1..LPT9 (also with the superscript
// digits 1, 2 and 3 of Latin-1), in any case, with or without an extension,
// and with blanks or dots after the device part ("nul.txt", "COM1 .log",
// "aux."). Pure text: callable on any platform.
bool windowsDeviceName(const char* name);

}  // namespace xfer
