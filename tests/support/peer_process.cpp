// SPDX-License-Identifier: MIT
#include "tests/support/peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "block_transfer/bkt64.h"
#include "serial_port/plk64.h"

namespace interop {

// Connects our port to a real peer program through a socat child and runs both sides in real time.
// A SocatPair has to be ready before a PeerProcess is started on its far end; driveUntilIdle then
// steps our side while the peer runs by itself, and waitFor collects the peer's exit status. The
// object that forks a child also reaps it, in its destructor at the latest. Waiting is done by
// short sleeps against a steady_clock deadline, so a peer that hangs costs a test a bounded time.
bool underCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t begin = 0;
    // The last entry sets begin to the length plus one, which ends the loop: for "/a:/b" (length
    // 5) begin goes 0, 3, 6.
    while (begin <= dirs.size()) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        begin = end + 1;
    }
    return {};
}

TempDir::TempDir() {
    char templ[] = "/tmp/bkt_interop_XXXXXX";
    // mkdtemp writes the name into templ, hence a writable array. On failure path_ stays empty,
    // and the destructor then removes nothing.
    if (mkdtemp(templ) != nullptr) path_ = templ;
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        // With an error_code a failed removal is not thrown out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string TempDir::sub(const std::string& name) const {
    std::string dir = path_ + "/" + name;
    mkdir(dir.c_str(), 0755);
    return dir;
}

SocatPair::SocatPair(const std::string& dir, PeerLine peerLine) {
    std::string socat = findProgram("socat");
    // The constructor reports failure only through ready(): each early return leaves it false.
    if (socat.empty()) return;
    ourEnd_ = dir + "/our_tty";
    std::string ourArg = "pty,rawer,link=" + ourEnd_;
    std::string peerArg;
    int sockets[2] = {-1, -1};
    if (peerLine == PeerLine::Pty) {
        peerEnd_ = dir + "/peer_tty";
        peerArg = "pty,rawer,link=" + peerEnd_;
    } else {
        // Close-on-exec keeps these descriptors out of programs started later; a stray copy would
        // hide the end of file when one side closes.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return;
        peerArg = "FD:3";
    }
    std::string log = dir + "/socat.log";
    pid_ = fork();
    if (pid_ == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        // socat takes its end of the socket as descriptor 3, kept open
        // across exec (dup2 to another number clears close-on-exec).
        if (sockets[0] == 3) {
            // dup2(3, 3) would change nothing and leave close-on-exec set, so here the flag is
            // cleared directly.
            fcntl(3, F_SETFD, 0);
        } else if (sockets[0] >= 0) {
            dup2(sockets[0], 3);
        }
        execl(socat.c_str(), "socat", "-d", "-d", ourArg.c_str(), peerArg.c_str(),
              static_cast<char*>(nullptr));
        // _exit leaves out the exit handlers and buffered output inherited from the test process.
        _exit(127);
    }
    // Only socat may keep this end, so that its exit shows as end of file on peerSocket_.
    if (sockets[0] >= 0) close(sockets[0]);
    peerSocket_ = sockets[1];
    if (pid_ < 0) return;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp) {
        // The links appear once socat has made its ptys, so they serve as the ready signal. A
        // socket exists from the start, and only our link is awaited.
        bool peerThere = peerLine == PeerLine::Socket || access(peerEnd_.c_str(), F_OK) == 0;
        if (access(ourEnd_.c_str(), F_OK) == 0 && peerThere) {
            holdOur_ = open(ourEnd_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (peerLine == PeerLine::Pty) {
                holdPeer_ = open(peerEnd_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            }
            ready_ = holdOur_ >= 0 && (peerLine == PeerLine::Socket || holdPeer_ >= 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

SocatPair::~SocatPair() {
    if (holdOur_ >= 0) close(holdOur_);
    if (holdPeer_ >= 0) close(holdPeer_);
    if (peerSocket_ >= 0) close(peerSocket_);
    // socat gets two seconds to end on SIGTERM before SIGKILL. waitpid returns 0 only while the
    // child still runs.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                ::kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& workDir,
                         const SocatPair& pair, const std::string& logPath) {
    // start() closes the line it is given, so it gets a duplicate and the pair's own socket stays
    // open.
    int line = pair.peerSocket() >= 0 ? dup(pair.peerSocket())
                                      : open(pair.peerTty().c_str(), O_RDWR | O_NOCTTY);
    start(argv, workDir, line, logPath);
}

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& workDir,
                         const std::string& tty, const std::string& logPath) {
    start(argv, workDir, open(tty.c_str(), O_RDWR | O_NOCTTY), logPath);
}

void PeerProcess::start(const std::vector<std::string>& argv, const std::string& workDir, int line,
                        const std::string& logPath) {
    // pid_ stays -1 here: started() is false, finished() is true at once and the status is -1.
    if (line < 0) return;
    // The pointers borrow the strings of argv, which must outlive the exec; execvp needs the null
    // at the end.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // In a session of its own the peer gets no Ctrl-C meant for the test's terminal.
        setsid();
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Status 126 means the setup failed, 127 below that the program could not be run.
        if (chdir(workDir.c_str()) != 0 || log < 0) _exit(126);
        dup2(line, STDIN_FILENO);
        dup2(line, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        // Numbers 0 to 2 are the standard streams just set up; only a higher one is a spare copy.
        if (line > STDERR_FILENO) close(line);
        if (log > STDERR_FILENO) close(log);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(line);
}

PeerProcess::~PeerProcess() {
    if (pid_ > 0) kill();
}

bool PeerProcess::finished() {
    // After the reap pid_ is -1, so later calls never wait on a number the kernel may have reused.
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    // An exit with 3 gives 3; death by SIGABRT (6) gives 134, from which peerCrashed gets 6 back.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return true;
}

int PeerProcess::waitFor(std::chrono::milliseconds limit) {
    auto giveUp = std::chrono::steady_clock::now() + limit;
    // The peer is checked before the clock, so one that has already ended gives its real status
    // even with a limit of zero.
    while (!finished()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

// Call only with a positive pid_: kill() on -1 would signal every process the user may signal.
void PeerProcess::kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = -1;
}

int32_t driveUntilIdle(int32_t port, std::chrono::milliseconds limit) {
    auto giveUp = std::chrono::steady_clock::now() + limit;
    int32_t result = 0;
    for (;;) {
        result = bkDriver(port);
        // Done: no further call on the port. The library's last characters
        // (an ACK) must reach the peer on their own.
        if (result <= 0) return result;
        if (std::chrono::steady_clock::now() > giveUp) {
            bkAbort(port);
            return kGaveUp;
        }
        // Nothing to read: let the peer and the line move on.
        if (RxQue(port) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

std::string lastMessages(int32_t port) {
    std::string out;
    char text[128];
    while (bkGetMessage(port, text, sizeof text) > 0) out += std::string(text) + "\n";
    return out;
}

// A file that cannot be opened reads as empty text, just like an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace interop
