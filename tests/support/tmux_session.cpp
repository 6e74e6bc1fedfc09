// SPDX-License-Identifier: MIT
#include "tests/support/tmux_session.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/child_process.h"

namespace clitest {
namespace {

// Runs a command in a detached tmux session and drives it by calling the tmux program once per
// action. Each call goes through tmux(), which puts the private socket name in front, so the
// user's own tmux server is never addressed. The constructor learns the pane's process id, which
// both marks success and lets the destructor kill the program. This limit, in seconds, applies to
// each tmux call.
constexpr double kTmuxSeconds = 10;

}  // namespace

std::vector<std::string> TmuxSession::tmux(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"tmux", "-L", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

TmuxSession::TmuxSession(const std::string& command, int columns, int rows,
                         const std::string& workDir) {
    static int sessions = 0;
    // Process id plus counter keeps test processes running side by side apart: the second session
    // of process 4321 is serialxfer-test-4321-2.
    socket_ = "serialxfer-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
    RunResult started = run(tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(columns),
                                  "-y", std::to_string(rows), "-c", workDir, command}),
                            kTmuxSeconds);
    // panePid_ stays -1 on this and the next early return, which is what makes ok() false.
    if (started.status != 0) return;
    RunResult pid =
        run(tmux({"display-message", "-p", "-t", "t", "#{pane_pid} #{socket_path}"}), kTmuxSeconds);
    // The answer is one line such as "812 /tmp/sock": 812 becomes panePid_, and the rest, without
    // its newline, socketPath_.
    size_t blank = pid.out.find(' ');
    if (pid.status != 0 || blank == std::string::npos) return;
    panePid_ = std::stoi(pid.out.substr(0, blank));
    socketPath_ = pid.out.substr(blank + 1);
    while (!socketPath_.empty() && socketPath_.back() == '\n') socketPath_.pop_back();
}

TmuxSession::~TmuxSession() {
    // The program first, by its id; then the session's server.
    if (panePid_ > 0) kill(panePid_, SIGKILL);
    run(tmux({"kill-server"}), kTmuxSeconds);
    if (!socketPath_.empty()) unlink(socketPath_.c_str());
}

void TmuxSession::sendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    run(tmux(args), kTmuxSeconds);
}

void TmuxSession::type(const std::string& text) {
    // With -l tmux looks up no key names, so "Enter" is typed as five letters instead of pressing
    // the key.
    run(tmux({"send-keys", "-t", "t", "-l", text}), kTmuxSeconds);
}

std::string TmuxSession::screen(bool joined) const {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "t"};
    if (joined) args.push_back("-J");
    return run(tmux(args), kTmuxSeconds).out;
}

std::string TmuxSession::waitForScreen(const std::string& text, double seconds) const {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        std::string shown = screen();
        // The screen is read before the clock is checked, so there is at least one look even with
        // zero seconds. A timeout returns the last screen in the same way, so the caller must
        // search it for the text.
        if (shown.find(text) != std::string::npos || std::chrono::steady_clock::now() > giveUp)
            return shown;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace clitest
