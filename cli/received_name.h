/* SPDX-License-Identifier: MIT */
// The file names a sender announces, in words: the libraries' own check of
// received names (transfer_common/received_name.h), with the reason it
// refuses a name, so that the tool and the libraries never disagree.
#pragma once

#include <string>

namespace cli {

// Why name (a single path component) cannot be received under Windows'
// rules: besides what is refused everywhere, a device name (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9, also with an extension), a reserved character, or a
// dot or blank at the end. Empty when it is valid.
std::string windowsNameProblem(const std::string& name);

// Why a received name cannot be kept here, or an empty text: everywhere a
// name must be a single component free of control characters (C0, DEL, C1
// and bidirectional controls); the Windows rules apply on Windows.
std::string receivedNameProblem(const std::string& name);

}  // namespace cli
