// SPDX-License-Identifier: MIT
#include "tests/support/ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {
namespace {

// True while something listens on 127.0.0.1:port, read from the kernel's
// table so that no probe connection disturbs the server.
bool listening(uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 0A is LISTEN. The table's heading line needs no special case, as its second word
        // never equals an address.
        if (local == wanted && state == "0A") return true;
    }
    return false;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The address leaves the port at zero, which makes the kernel pick a free one; getsockname then
// tells which. The result is 0 if a step fails.
uint16_t freeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

std::string Ser2netServer::findSer2net() {
    for (const char* dir : {"/usr/sbin", "/usr/local/sbin", "/sbin"}) {
        std::string candidate = std::string(dir) + "/ser2net";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

Ser2netServer::Ser2netServer(const std::string& dir, const std::string& device, int32_t baud) {
    std::string program = findSer2net();
    // pid_ is still -1 and ready_ false here, so the destructor has nothing to stop.
    if (program.empty()) return;
    rawPort_ = freeTcpPort();
    // The first probe socket is closed by now, so the kernel may hand out the same number again.
    do {
        telnetPort_ = freeTcpPort();
    } while (telnetPort_ == rawPort_);
    std::string config = dir + "/ser2net.yaml";
    logPath_ = dir + "/ser2net.log";
    std::string settings = std::to_string(baud) + "n81,local";
    // Both connections in one YAML document: ser2net reads only the first.
    std::string connector = "  connector: serialdev," + device + "," + settings + "\n";
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before the child starts.
    std::ofstream(config, std::ios::trunc)
        << "%YAML 1.1\n---\n"
        << "connection: &raw\n"
        << "  accepter: tcp,127.0.0.1," << rawPort_ << "\n"
        << connector << "\n"
        << "connection: &telnet\n"
        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << telnetPort_ << "\n"
        << connector;
    pid_ = fork();
    if (pid_ == 0) {
        // A session of its own keeps terminal signals, such as Ctrl-C in the test run, from
        // reaching ser2net directly.
        setsid();
        int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int nothing = open("/dev/null", O_RDWR);
        // _exit skips the exit handlers and buffered output that the child copied from the test
        // process.
        if (log < 0 || nothing < 0) _exit(126);
        dup2(nothing, STDIN_FILENO);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execl(program.c_str(), "ser2net", "-n", "-c", config.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; the parent sees the exit in its wait loop.
        _exit(127);
    }
    if (pid_ < 0) return;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (listening(rawPort_) && listening(telnetPort_)) {
            ready_ = true;
            return;
        }
        int status = 0;
        // The child ended before it listened. This call has reaped it, so its id must be
        // forgotten, or the destructor could signal an unrelated process that got the same number.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        // When the 10 seconds run out, ready_ stays false but pid_ is kept, so the destructor
        // still ends the child.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Ser2netServer::~Ser2netServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Zero means the child still runs. Any other result ends the wait; after 3 seconds SIGKILL
    // takes over.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Ser2netServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // May block without a limit because SIGKILL cannot be caught. Clearing pid_ afterwards turns a
    // second kill() and the destructor into no-ops.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string Ser2netServer::rawUrl() const {
    return "socket://127.0.0.1:" + std::to_string(rawPort_);
}

std::string Ser2netServer::telnetUrl() const {
    return "rfc2217://127.0.0.1:" + std::to_string(telnetPort_);
}

std::string Ser2netServer::log() const {
    return readText(logPath_);
}

}  // namespace testsupport
