/* SPDX-License-Identifier: MIT */
// The lines of a run over many lines: --device given more than once and the
// lines of a --devices file, and the directory each line's received files go
// to, named from its device so that the same file name arriving on two lines
// never meets.
#pragma once

#include <string>
#include <vector>

#include "cli/commands.h"

namespace cli {

// True when the words name more than one line (--device twice or more, or
// --devices FILE) or ask for what only the run over many lines does
// (--dir-per-line, --json), which then also serves a single line.
bool namesManyLines(const Args& words);

// The device paths or addresses of a --devices file's text: one a line,
// surrounding blanks dropped, blank lines skipped; '#' at the start of a
// line or after a blank begins a comment.
std::vector<std::string> parseDeviceList(const std::string& text);

// A directory name for a device: /dev/ttyUSB3 -> ttyUSB3, /dev/pts/4 ->
// pts_4, socket://host:4001 -> host_4001, COM3 -> COM3. Only letters, digits,
// '.', '-' and '_' remain (one '_' for each run of others), and it never
// starts with '.'.
std::string lineName(const std::string& device);

// The directory of each line under the receive directory: template with
// {line} replaced by lineName(device) and {n} by the line's number (from 1);
// "{line}" when template is empty. Throws UsageError for a template that is
// absolute, climbs out with "..", or holds no placeholder (lines would share
// one directory). Two lines that would get the same name are told apart with
// "_2", "_3", ...
std::vector<std::string> lineDirectories(const std::vector<std::string>& devices,
                                         const std::string& pattern);

}  // namespace cli
