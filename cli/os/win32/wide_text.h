/* SPDX-License-Identifier: MIT */
// UTF-8 and the wide (UTF-16) texts of the Windows API.
#pragma once

#include <string>

namespace cli {
namespace os {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);
std::string narrow(const wchar_t* wide);

}  // namespace os
}  // namespace cli
