/* SPDX-License-Identifier: MIT */
// A pair of pseudo-terminals joined by socat, one end for serialxfer and one
// for its peer. The test holds both ends open until both sides are done, so
// that socat does not quit when one side closes first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace clitest {

class PtyLink {
  public:
    // Makes the pair in dir as dir/tool and dir/peer. ok() tells whether it worked.
    explicit PtyLink(const std::string& dir);
    ~PtyLink();
    bool ok() const { return toolFd_ >= 0 && peerFd_ >= 0; }
    const std::string& toolEnd() const { return toolEnd_; }
    const std::string& peerEnd() const { return peerEnd_; }
    // The test's own descriptor of the peer end, for playing the peer by hand.
    int peerFd() const { return peerFd_; }
    // Writes bytes on the peer end.
    void writePeer(const std::string& bytes);
    // Reads what arrives at the peer end for up to seconds, stopping early
    // once `until` is seen (when not empty).
    std::string readPeer(double seconds, const std::string& until = "");

  private:
    std::unique_ptr<Child> socat_;
    std::string toolEnd_;
    std::string peerEnd_;
    int toolFd_ = -1;
    int peerFd_ = -1;
};

// Whether program can be found on PATH. When it cannot: under CI=true the
// test fails, otherwise it is skipped. Use as:
//   if (!havePeer("sb")) return;
bool peerAvailable(const std::string& program);
// The program's full path (programs in /usr/sbin are found too).
std::string peerCommand(const std::string& program);
bool runningUnderCi();

// Starts the peer program argv[0] (found as peerCommand finds it) in workDir
// with the peer end of link as its stdin and stdout.
std::unique_ptr<Child> startPeer(const PtyLink& link, std::vector<std::string> argv,
                                 const std::string& workDir);

}  // namespace clitest

// Fails under CI=true, skips otherwise, when a peer program is missing.
#define REQUIRE_PEER(program)                                                            \
    do {                                                                                 \
        if (!clitest::peerAvailable(program)) {                                          \
            if (clitest::runningUnderCi()) FAIL() << "missing test peer: " << (program); \
            GTEST_SKIP() << "missing test peer: " << (program);                          \
        }                                                                                \
    } while (0)
