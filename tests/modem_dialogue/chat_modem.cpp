// SPDX-License-Identifier: MIT
#include "tests/modem_dialogue/chat_modem.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Runs chat as a child process on the master side of a pseudo-terminal pair, while the caller
// opens the slave by its device name. The constructor prepares the line and a temporary log file
// before it spawns chat. A positive pid_ means a child not yet reaped: waitExit clears it on
// collecting the status, and the destructor kills and reaps only what is left.
extern char** environ;

namespace dlrtest {

std::string ChatModem::findChat() {
    // chat lives in sbin, which an ordinary user's PATH often leaves out.
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Appended last, so a chat found through PATH wins.
    dirs += ":/usr/sbin:/sbin:/usr/local/sbin";
    std::stringstream list(dirs);
    std::string dir;
    while (std::getline(list, dir, ':')) {
        // An unset PATH leaves a leading colon and so an empty entry, which would otherwise be
        // tried as /chat.
        if (dir.empty()) continue;
        std::string candidate = dir + "/chat";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

ChatModem::ChatModem(const std::string& chatPath, const std::vector<std::string>& arguments) {
    char name[128] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    device_ = name;
    // Raw from the start: chat may talk before OpenPort has set the line up,
    // and a cooked slave would echo chat's words back to it.
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);

    char logTemplate[] = "/tmp/dlr64-chat-XXXXXX";
    // mkstemp writes the final name into the array, so logPath_ is copied only afterwards.
    int logFd = mkstemp(logTemplate);
    if (logFd < 0) throw std::runtime_error("no log file for chat");
    logPath_ = logTemplate;

    // The pointers borrow from chatPath and arguments, which outlive the spawn call; the list must
    // end in a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(chatPath.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, master_, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, master_, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, slave_);
    int status = posix_spawn(&pid_, chatPath.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy as stderr, so the parent's is no longer needed.
    close(logFd);
    if (status != 0) {
        pid_ = -1;
        throw std::runtime_error("chat could not be started");
    }
}

ChatModem::~ChatModem() {
    if (pid_ > 0) {
        int status = 0;
        // Zero means chat is still running; the blocking wait after the kill reaps it, so no
        // zombie remains.
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (!logPath_.empty()) unlink(logPath_.c_str());
}

int ChatModem::waitExit(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            // Exit statuses are 0 to 255, so -1 and -2 cannot be mistaken for one.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        }
        // Tested after the poll, so even a limit of 0 ms checks the child once.
        if (std::chrono::steady_clock::now() >= until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ChatModem::log() const {
    std::ifstream in(logPath_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace dlrtest
