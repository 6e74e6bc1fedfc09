/* SPDX-License-Identifier: MIT */
// Real protocol peers for the interoperability tests: a pty pair made by
// socat, a peer program (lrzsz) run on one end of it, and the drive loop of
// our end in real time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/random_bytes.h"

namespace interop {

// True when the environment variable CI is "true": then a missing peer
// program fails the test instead of skipping it.
bool underCi();

// The program's path when it can be run, else the empty text.
std::string findProgram(const std::string& name);

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string sub(const std::string& name) const;  // creates path/name

  private:
    std::string path_;
};

// How the peer program reaches socat: on a pty of its own, or on a socket.
// lrzsz discards both queues of its tty (TCIOFLUSH) as it exits; on a pty
// that also throws away its last ACK if socat has not read it yet, so a peer
// whose last word is an ACK (rx, rb) is run on a socket.
enum class PeerLine { Pty, Socket };

// Our end is always a pty made by socat, with a path for OpenPort; socat
// joins it to the peer's end. The pair keeps a descriptor on both ends until
// it is destroyed, so that neither end hangs up (and socat stays) when one
// side closes first.
class SocatPair {
  public:
    SocatPair(const std::string& dir, PeerLine peerLine);
    ~SocatPair();
    SocatPair(const SocatPair&) = delete;
    SocatPair& operator=(const SocatPair&) = delete;

    bool ready() const { return ready_; }
    const std::string& ourEnd() const { return ourEnd_; }
    // The peer's end: a tty path, or a socket descriptor (-1 otherwise).
    const std::string& peerTty() const { return peerEnd_; }
    int peerSocket() const { return peerSocket_; }

  private:
    pid_t pid_ = -1;
    int holdOur_ = -1;
    int holdPeer_ = -1;
    int peerSocket_ = -1;
    bool ready_ = false;
    std::string ourEnd_;
    std::string peerEnd_;
};

// A peer program running in its own session on the peer's end of the pair
// (its standard input and output), with its standard error in a log file.
class PeerProcess {
  public:
    PeerProcess(const std::vector<std::string>& argv, const std::string& workDir,
                const SocatPair& pair, const std::string& logPath);
    // The same on a tty given by its path (e.g. our end of a pair, for a
    // comparison run of two peers).
    PeerProcess(const std::vector<std::string>& argv, const std::string& workDir,
                const std::string& tty, const std::string& logPath);
    // Kills the peer by its process id if it still runs.
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // True once the peer has ended; exitStatus() then holds its status.
    bool finished();
    // Waits up to limit for the peer to end; kills it when it does not.
    // Returns its exit status, or -1 when it had to be killed.
    int waitFor(std::chrono::milliseconds limit);
    int exitStatus() const { return status_; }

  private:
    void start(const std::vector<std::string>& argv, const std::string& workDir, int line,
               const std::string& logPath);
    void kill();
    pid_t pid_ = -1;
    int status_ = -1;
};

// Result of driving our end: the last bkDriver result, or kGaveUp when the
// time limit passed with the transfer still running (it is then aborted).
// Once the library is done no further call is made on the port.
constexpr int32_t kGaveUp = -9999;
int32_t driveUntilIdle(int32_t port, std::chrono::milliseconds limit);

// The texts waiting in the port's message ring, one a line.
std::string lastMessages(int32_t port);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
// Reproducible bytes of every value (tests/support/random_bytes.h).
using testsupport::randomBytes;

}  // namespace interop
