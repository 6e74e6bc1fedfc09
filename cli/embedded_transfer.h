/* SPDX-License-Identifier: MIT */
// The tool's send and receive for an application that runs them inside
// itself (the Python module): the same commands, drive loops and file
// handling as `serialxfer send` and `serialxfer receive`, given a request
// instead of words, reporting progress to an observer and the outcome as
// data instead of printing it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/embedding_hooks.h"

namespace cli {

struct EmbeddedRequest {
    bool receiving = false;
    std::string device;               // a device path or a serial server's address
    intptr_t handle = -1;             // or, when >= 0, a descriptor the application holds open
    std::string protocol = "ymodem";  // as the tool spells it (auto for receiving too)
    // Sending: the files. Receiving XMODEM: the one name to save as.
    std::vector<std::string> files;
    std::string directory = ".";  // receiving: where the files go
    int32_t baud = 0;             // 0: the tool's default on a device, a descriptor's own rate
    bool overwrite = false;
    // Further options of the command: name without "--", and value (empty
    // for an option that takes none), e.g. {"time-unit", "500"}.
    std::vector<std::pair<std::string, std::string>> options;
};

struct EmbeddedResult {
    int status = 0;               // the tool's exit status (exit_status.h)
    bool badRequest = false;      // the request itself was refused (status 2)
    bool stopped = false;         // the observer asked to stop
    std::string message;          // what went wrong, empty on success
    std::string partialPath;      // an incomplete received file that was kept
    std::vector<FileDone> files;  // every file saved or confirmed, in order
    std::string answer;           // dial: the answer recognised last
};

class TransferObserver {
  public:
    virtual ~TransferObserver() = default;
    // Called every round of the drive loop (often: cheap work only), with
    // the file moving, or an empty name when none does; total is -1 when
    // unknown. Returns true to stop: the other end is told and a partial
    // file kept as on Ctrl-C.
    virtual bool progress(const std::string& name, int64_t done, int64_t total) = 0;
};

// Runs one transfer to its end. One at a time in a process (the tool's
// ports are process-wide): a second caller waits for the first.
EmbeddedResult runEmbeddedTransfer(const EmbeddedRequest& request, TransferObserver* observer);

// text-send, text-capture or dial on the line given by device or (when >= 0)
// handle: words as the tool takes them after the command's name, without
// --device (--quiet is added). One at a time, as above.
EmbeddedResult runEmbeddedCommand(const std::string& command, const std::string& device,
                                  intptr_t handle, const std::vector<std::string>& words,
                                  TransferObserver* observer);

}  // namespace cli
