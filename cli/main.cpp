// SPDX-License-Identifier: MIT
// serialxfer: file transfer, text transfer and modem dialogue over serial
// lines, built on the public C interfaces of PLK64, BKT64, TLN64 and DLR64.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/block/block_library.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/os/arguments.h"
#include "cli/os/console.h"
#include "cli/usage.h"

#ifndef SERIALXFER_VERSION
// Picks the subcommand from the first word and turns its outcome into the exit status of the
// process. main answers help and version requests itself, then looks the word up in kCommands and
// runs the matching entry with the words after it. Exceptions from a command end here as a message
// and a status.
#define SERIALXFER_VERSION "unknown"
#endif

namespace {

struct Command {
    const char* name;
    int (*run)(const cli::Args&);
};

// A command can be reached only through its entry here; the same name also selects its text in
// commandHelp.
constexpr Command kCommands[] = {
    {"send", cli::runSend},          {"receive", cli::runReceive},
    {"text-send", cli::runTextSend}, {"text-capture", cli::runTextCapture},
    {"dial", cli::runDial},          {"demo", cli::runDemo},
    {"terminal", cli::runTerminal},
};

bool asksForHelp(const cli::Args& args) {
    for (const std::string& word : args) {
        // Words after "--" are operands, so in "send -- --help" the last word is no request for
        // help.
        if (word == "--") return false;
        if (word == "-h" || word == "--help") return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    cli::os::prepareProcess();
    std::vector<std::string> words = cli::os::commandWords(argc, argv);
    if (words.empty()) return cli::reportUsageError("", "name a command");
    const std::string command = words.front();
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(cli::overviewHelp(), stdout);
        return cli::kExitSuccess;
    }
    if (command == "--version") {
        std::printf("serialxfer %s (block-transfer library %s)\n", SERIALXFER_VERSION,
                    cli::blockLibraryVersion().c_str());
        return cli::kExitSuccess;
    }
    for (const Command& entry : kCommands) {
        if (command != entry.name) continue;
        cli::Args args(words.begin() + 1, words.end());
        if (asksForHelp(args)) {
            std::fputs(cli::commandHelp(command), stdout);
            return cli::kExitSuccess;
        }
        // Help has returned by now, so the handlers are installed only when a command is about to
        // run.
        cli::installInterruptHandlers();
        try {
            return entry.run(args);
        } catch (const cli::UsageError& error) {
            return cli::reportUsageError(command, error.what());
        } catch (const cli::CliError& error) {
            // A CliError brings its own exit status, such as 3 for a line that cannot be opened;
            // the other exceptions caught below share one.
            std::fprintf(stderr, "serialxfer %s: %s\n", command.c_str(), error.what());
            return error.status();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "serialxfer %s: %s\n", command.c_str(), error.what());
            return cli::kExitTransferFailed;
        }
    }
    return cli::reportUsageError("", "unknown command '" + command + "'");
}
