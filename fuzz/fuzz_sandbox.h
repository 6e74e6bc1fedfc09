/* SPDX-License-Identifier: MIT */
// What every harness checks after each input: the files the libraries may
// create stay inside one private directory, and no descriptor is left open.
#pragma once

#include <string>
#include <vector>

namespace fuzzsupport {

// Stops the run with a message; the fuzzer records the input as a finding.
[[noreturn]] void fail(const char* what, const std::string& detail = std::string());

#define FUZZ_CHECK(condition, detail)                                \
    do {                                                             \
        if (!(condition)) ::fuzzsupport::fail(#condition, (detail)); \
    } while (0)

// A directory tree of the process's own, made once and removed at exit:
//   root/            holds only "box", "src" and "diag.log"
//   root/box/        holds only "in"
//   root/box/in/     where transfers may create files
//   root/src/        files the senders read
// A name that climbed out of "in" would show up in "box" or "root".
class Sandbox {
  public:
    static Sandbox& instance();

    const std::string& root() const { return root_; }
    const std::string& inbox() const { return inbox_; }      // with a trailing '/'
    const std::string& sources() const { return sources_; }  // with a trailing '/'
    std::string logPath() const { return root_ + "/diag.log"; }

    // Writes a file below sources(), once per process.
    void provideSource(const std::string& name, const std::string& content);

    // Checks the layout and that every entry of the inbox is a plain file
    // with a plain name; returns their names and removes them. Removes the
    // log file too. Nothing is listed when no directory has changed.
    std::vector<std::string> checkAndEmpty();

    // Fails when a descriptor is open on a file of the sandbox: the
    // libraries open files nowhere else, and every input ends with all its
    // transfers finished or aborted. (Counting descriptors would not do: the
    // fuzzer's symbolizer opens pipes of its own.)
    void checkNoFileOpen();

  private:
    Sandbox();
    std::string root_, box_, inbox_, sources_;
    std::vector<bool> knownOpen_;
    bool sizesTellEntries_ = false;
    long long rootSize_ = -1, boxSize_ = -1, inboxSize_ = -1;
};

// True when FUZZ_VERBOSE is set: harnesses then tell how each input ended,
// which shows whether a seed reaches what it was written for.
bool verbose();

// Bytes as hexadecimal pairs, for reports.
std::string hex(const std::string& bytes);

}  // namespace fuzzsupport
