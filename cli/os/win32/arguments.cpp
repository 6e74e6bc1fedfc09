// SPDX-License-Identifier: MIT
#include "cli/os/arguments.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "cli/os/win32/wide_text.h"

namespace cli {
namespace os {

// Splits the wide command line instead of using argv, so that characters outside the ANSI code
// page arrive as UTF-8. argv serves only when the split fails; both ways leave out the program
// name.
std::vector<std::string> commandWords(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> words;
    for (int i = 1; i < count; ++i) words.push_back(narrow(wide[i]));
    LocalFree(wide);
    return words;
}

}  // namespace os
}  // namespace cli
