/* SPDX-License-Identifier: MIT */
// Runs against real peer programs that sometimes crash on their own.
//
// lrzsz's programs now and then die of heap corruption in the middle of a
// transfer ("free(): double free detected", SIGABRT), more often on a busy
// machine; rb did so in about one batch in twenty here, between two files.
// A run in which the peer crashed says nothing about our side, so it is run
// again, at most three times in all. A test may also void a run in which
// our side did everything right and the peer hung on its own. A peer that ends normally, well or
// badly, is judged on its first run.
#pragma once

#include <gtest/gtest.h>

#include <csignal>

namespace testsupport {

constexpr int kPeerAttempts = 3;

// True for an exit status (128 + signal for a peer ended by a signal) that
// means the peer crashed, not that it ended or was stopped by the test.
inline bool peerCrashed(int status) {
    int signal = status - 128;
    return signal == SIGABRT || signal == SIGSEGV || signal == SIGBUS || signal == SIGILL ||
           signal == SIGFPE;
}

// attempt(bool& peerCrashedOut) runs one transfer. When its peer crashed it
// sets the flag and returns before checking anything; otherwise it checks
// the run as usual.
template <typename Attempt>
void runRetryingPeerCrashes(Attempt attempt) {
    for (int run = 1; run <= kPeerAttempts; ++run) {
        bool crashed = false;
        attempt(crashed);
        if (!crashed) return;
        if (run < kPeerAttempts) {
            std::fprintf(stderr, "note: the peer program crashed in run %d; running again\n", run);
        }
    }
    ADD_FAILURE() << "the peer program crashed in each of " << kPeerAttempts << " runs";
}

}  // namespace testsupport
