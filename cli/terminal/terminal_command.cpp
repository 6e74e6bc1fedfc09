// SPDX-License-Identifier: MIT
// serialxfer terminal: reads the options and runs the session.
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/line.h"
#include "cli/line_format.h"
#include "cli/options.h"
#include "cli/terminal/terminal_session.h"

namespace cli {
namespace {

// Turns the words after the command into TerminalSettings and runs one session with them, whose
// status becomes the return value. The options are parsed against the list built here and then
// checked in turn; a stray word, an empty directory or a bad newline mapping throws UsageError
// before the session is built.
std::vector<OptionSpec> terminalOptions() {
    std::vector<OptionSpec> specs = {
        {"device", 0, true}, {"baud", 0, true},           {"escape", 0, true},
        {"dir", 0, true},    {"no-autozmodem", 0, false}, {"reconnect", 0, false},
        {"echo", 0, false},  {"imap", 0, true},           {"omap", 0, true},
        {"log", 0, true},
    };
    for (const OptionSpec& option : lineFormatOptions()) specs.push_back(option);
    return specs;
}

}  // namespace

int runTerminal(const Args& words) {
    ParsedArgs args = parseArgs(words, terminalOptions());
    if (!args.positionals().empty())
        throw UsageError("unexpected '" + args.positionals().front() + "'");
    TerminalSettings settings;
    settings.line = readLineChoice(args, false);
    // The session opens its console on standard input and output, so the line needs handles of its
    // own.
    if (settings.line.onStandardStreams())
        throw UsageError("the terminal's line cannot be its own standard input and output");
    if (args.has("escape")) settings.escapeKey = parseEscapeKey(args.text("escape"));
    settings.receiveDir = args.text("dir", ".");
    if (settings.receiveDir.empty()) throw UsageError("--dir wants a directory");
    settings.autoZmodem = !args.has("no-autozmodem");
    settings.reconnect = args.has("reconnect");
    settings.echo = args.has("echo");
    settings.inputMap = parseNewlineMap(args.text("imap", "none"));
    settings.outputMap = parseNewlineMap(args.text("omap", "none"));
    settings.logPath = args.text("log");
    // Building the session already opens the line, the console and the log if one is named, and
    // throws when that fails.
    TerminalSession session(settings);
    return session.run();
}

}  // namespace cli
