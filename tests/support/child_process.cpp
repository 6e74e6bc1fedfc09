// SPDX-License-Identifier: MIT
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace clitest {
namespace {

// Starts a program with its standard streams on files, polls for its end against a time limit, and
// hands back status and output. The Child constructor forks, and the child side sets up directory
// and streams before exec; wait() reaps it and fills status_, which signal() and the destructor
// check before using the pid. run() chains these steps. Limits rest on a monotonic clock, so
// setting the wall clock does not change them.
double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int counter = 0;

// The process id keeps test programs running side by side apart, the counter the files of one
// program.
std::string captureFile(const char* what) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    return base + "/serialxfer-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter) +
           "." + what;
}

// Runs in the forked child, so failure ends in _exit, which skips the exit handlers and stdio
// buffers inherited from the test program.
void redirect(const std::string& path, int fd, int flags) {
    int opened = open(path.c_str(), flags | O_NOCTTY, 0644);
    if (opened < 0) _exit(126);
    dup2(opened, fd);
    close(opened);
}

void removeTree(const std::string& path) {
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) {
        // Best effort: a leftover directory in /tmp does no harm.
    }
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const ChildOptions& options) {
    outFile_ = options.stdoutPath.empty() ? captureFile("out") : "";
    errFile_ = options.stderrPath.empty() ? captureFile("err") : "";
    std::string outPath = options.stdoutPath.empty() ? outFile_ : options.stdoutPath;
    std::string errPath = options.stderrPath.empty() ? errFile_ : options.stderrPath;
    std::string inPath = options.stdinPath.empty() ? "/dev/null" : options.stdinPath;
    // One path for both, such as a terminal device, is opened once for reading and writing,
    // without O_TRUNC.
    bool sameInOut = inPath == outPath;

    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);  // the test's own Ctrl-C does not reach the child
        // Comes before the redirections, so relative stream paths are taken from workDir.
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        if (sameInOut) {
            redirect(inPath, STDIN_FILENO, O_RDWR);
            dup2(STDIN_FILENO, STDOUT_FILENO);
        } else {
            redirect(inPath, STDIN_FILENO, O_RDONLY);
            redirect(outPath, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        }
        redirect(errPath, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
}

Child::~Child() {
    // A negative status_ means the child was not yet reaped, so its pid cannot have passed to
    // another process.
    if (status_ < 0 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (!outFile_.empty()) unlink(outFile_.c_str());
    if (!errFile_.empty()) unlink(errFile_.c_str());
}

bool Child::wait(double seconds) {
    // A reaped child cannot be waited for again, so the stored status answers.
    if (status_ >= 0) return true;
    double giveUpAt = now() + seconds;
    for (;;) {
        int raw = 0;
        pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // A child killed by SIGKILL (9) gives 128 + 9 = 137.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        }
        if (now() >= giveUpAt) return false;
        timespec pause{0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

void Child::signal(int signalNumber) {
    if (status_ < 0 && pid_ > 0) kill(pid_, signalNumber);
}

std::string Child::out() const {
    return outFile_.empty() ? "" : readFile(outFile_);
}
std::string Child::err() const {
    return errFile_.empty() ? "" : readFile(errFile_);
}

RunResult run(const std::vector<std::string>& argv, double seconds, const ChildOptions& options) {
    Child child(argv, options);
    RunResult result;
    // The second wait reaps the killed child, so that its status is set before it is read below.
    if (!child.wait(seconds)) {
        result.timedOut = true;
        child.signal(SIGKILL);
        child.wait(5);
    }
    result.status = child.status();
    result.out = child.out();
    result.err = child.err();
    return result;
}

std::string toolPath() {
#ifdef SERIALXFER_TOOL
    return SERIALXFER_TOOL;
#else
    return "serialxfer";  // a build without the tool: the one on PATH
#endif
}

RunResult runTool(const std::vector<std::string>& args, double seconds,
                  const ChildOptions& options) {
    std::vector<std::string> argv = {toolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, seconds, options);
}

std::vector<std::string> asUnprivilegedUser(const std::vector<std::string>& argv) {
    if (geteuid() != 0) return argv;
    std::vector<std::string> wrapped = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                        "--clear-groups"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

TempDir::TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/serialxfer-cli-XXXXXX";
    // mkdtemp fills in the X's in place, so it needs a writable, null-terminated copy. On failure
    // path_ stays empty, and the destructor removes nothing.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

TempDir::~TempDir() {
    if (!path_.empty()) removeTree(path_);
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool fileExists(const std::string& path) {
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Unsigned arithmetic wraps, so the same seed gives the same bytes on each run. With seed 0, x
// starts at 1 and steps to 1103527590; bits 16 to 23 of that make the first byte, 198.
std::string sampleBytes(size_t size, unsigned seed) {
    std::string data(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<char>((x >> 16) & 0xFF);
    }
    return data;
}

}  // namespace clitest
