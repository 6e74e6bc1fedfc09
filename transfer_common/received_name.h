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
// "..", and free of control characters.
bool acceptableReceivedName(const char* name);

}  // namespace xfer
