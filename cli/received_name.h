// The tool's own check of the file names a sender announces, before a file
// is kept under such a name: names that the file system here cannot store,
// or that would name a device, are refused with a message that says why.
#pragma once

#include <string>

namespace cli {

// Why name (a single path component) is not a valid Windows file name: a
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension),
// a reserved or control character, or a dot or blank at the end. Empty when
// it is valid.
std::string windowsNameProblem(const std::string& name);

// Why a received name cannot be kept here, or an empty text: the Windows
// rules apply on Windows; everywhere a name must be a single component.
std::string receivedNameProblem(const std::string& name);

}  // namespace cli
