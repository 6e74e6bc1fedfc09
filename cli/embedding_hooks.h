/* SPDX-License-Identifier: MIT */
// What an application that runs the tool's send and receive inside itself
// (the Python module, through embedded_transfer.h) sees of them. The tool
// sets no watcher: every hook is then a no-op and the commands print,
// show progress and take signals as they always do.
#pragma once

#include <cstdint>
#include <string>

#include "cli/progress.h"

namespace cli {

struct FileDone {
    std::string name;     // as it went over the line
    int64_t size = -1;    // bytes
    std::string path;     // where it was saved; empty for a file sent
    double seconds = -1;  // how long it took; -1 when the command does not know
};

class TransferWatcher {
  public:
    virtual ~TransferWatcher() = default;
    // Every round of a drive loop: the file moving (no name when none).
    // Returns true to stop the transfer as Ctrl-C does.
    virtual bool progress(const LaneStatus& status) = 0;
    // A file was saved complete (receiving) or confirmed (sending).
    virtual void fileDone(const FileDone& file) = 0;
    // An incomplete received file was kept at path.
    virtual void partialKept(const std::string& path) = 0;
    // A failure or a note the tool would print on stderr.
    virtual void problem(const std::string& text) = 0;
    virtual void note(const std::string& text) = 0;
    // The answer a dial recognised last, which the tool prints for scripts.
    virtual void answer(const std::string& /*text*/) {}
};

// Set while an embedded transfer runs; nullptr for the tool.
void setTransferWatcher(TransferWatcher* watcher);
TransferWatcher* transferWatcher();

// The hooks the commands call; each returns false (and does nothing) when no
// watcher is set, so that the caller prints as before.
void watchProgress(const LaneStatus& status);
void watchFileDone(const FileDone& file);
void watchPartialKept(const std::string& path);
bool watchProblem(const std::string& text);
bool watchNote(const std::string& text);
bool watchAnswer(const std::string& text);

// The --device word that stands for a descriptor the application holds open
// (a pyserial port, a socket): the line is opened on it with
// OpenPortOnHandles, which leaves the descriptor open and puts its settings
// back at the close. Recognised only while registered.
std::string registerEmbeddedDescriptor(intptr_t handle);
void forgetEmbeddedDescriptor();
// The registered descriptor when device is its word, else -1.
intptr_t embeddedDescriptorFor(const std::string& device);

}  // namespace cli
