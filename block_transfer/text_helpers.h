/* SPDX-License-Identifier: MIT */
// Small text and file helpers of the transfer states: bounded copies, name
// handling, the path of a transfer file, the size text of packet 0 and the
// length of an open file.
#pragma once

#include <cstdint>

#include "block_transfer/port_transfer.h"
#include "transfer_common/received_name.h"

namespace bkt {

// Scratch path of the file about to be opened or created: the port's
// directory followed by its file name. Shared by all ports (one thread).
extern char pathName[kPathNameSize];

// Copies at most max characters of source and a terminator; destination
// holds max + 1. Returns the characters copied. A null source copies the
// empty text; a max of 0 or less writes only the terminator.
int32_t copyText(char* destination, const char* source, int32_t max);

// The first ch in text, or nullptr; a search for 0 finds the terminator.
char* findChar(char* text, char ch);
const char* findChar(const char* text, char ch);

// Copies the last component of name (after the last ':', '/' or '\'), at
// most 64 characters, into destination (65 bytes). Returns its length.
int32_t baseName(char* destination, const char* name);

// Copies the last component of a received name into destination (at least
// kMaxStoredNameChars + 1 bytes): whole up to kMaxStoredNameChars bytes,
// else cut before its extension (".tar.gz" keeps ".gz") so that the
// extension stays, never inside a UTF-8 character. Returns its length.
int32_t storedName(char* destination, const char* name);

// Puts directory and fileName of record together into pathName. Returns
// false, leaving pathName empty, when the two do not fit: a cut path would
// name another file.
bool buildPathName(const PortTransfer& record);

// Value returned by parseDecimal for digits beyond 2^31 - 1.
constexpr int32_t kDecimalTooLarge = -1;

// The leading decimal digits of text as a number (no sign, no blanks; 0 when
// text starts with no digit). Digits whose value exceeds 2^31 - 1 give
// kDecimalTooLarge, which a caller must treat as an error rather than a size.
int32_t parseDecimal(const char* text);

// Length of an open file in bytes, its position unchanged; -1 when a seek
// fails. 64-bit so that a caller can refuse a file too long for the 32-bit
// size fields instead of sending a wrong size.
int64_t fileLength(int32_t handle);

}  // namespace bkt
