/* SPDX-License-Identifier: MIT */
// Runs programs for the command-line tests: the serialxfer binary under test
// and its peers (lrzsz, chat, ascii-xfr). Every child has a time limit and is
// killed by its process id when it overruns.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace clitest {

struct ChildOptions {
    std::string workDir;     // empty: the test's current directory
    std::string stdinPath;   // empty: /dev/null
    std::string stdoutPath;  // empty: captured
    std::string stderrPath;  // empty: captured
};

class Child {
  public:
    Child(const std::vector<std::string>& argv, const ChildOptions& options = {});
    ~Child();  // kills the child if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Waits up to seconds; returns true when the child has ended.
    bool wait(double seconds);
    void signal(int signalNumber);
    // Exit status (0..255), 128 + signal when killed by one, -1 while running.
    int status() const { return status_; }
    bool timedOut() const { return timedOut_; }
    std::string out() const;  // captured stdout
    std::string err() const;  // captured stderr

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    bool timedOut_ = false;
    std::string outFile_;
    std::string errFile_;
};

struct RunResult {
    int status = -1;
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs a program to its end (at most seconds).
RunResult run(const std::vector<std::string>& argv, double seconds,
              const ChildOptions& options = {});

// The serialxfer binary under test.
std::string toolPath();
// Runs serialxfer with args.
RunResult runTool(const std::vector<std::string>& args, double seconds,
                  const ChildOptions& options = {});

// argv run as an unprivileged user: as it is for one, through setpriv as
// nobody for root (who may open whatever the permissions say).
std::vector<std::string> asUnprivilegedUser(const std::vector<std::string>& argv);

// A fresh directory for one test, removed with its files at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

using testsupport::readFile;
void writeFile(const std::string& path, const std::string& data);
bool fileExists(const std::string& path);
// Deterministic bytes of every value.
std::string sampleBytes(size_t size, unsigned seed);

}  // namespace clitest
