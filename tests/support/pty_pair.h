/* SPDX-License-Identifier: MIT */
// A pseudo-terminal pair for tests of the tty backend. The test opens the
// slave by name through OpenPort and plays the far end on the master. The
// pair keeps its own slave descriptor too, so the test can look at the
// slave's kernel queues and the line stays up when the port is closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class PtyPair {
  public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slaveName() const { return slaveName_; }
    int master() const { return master_; }
    // The pair's own descriptor on the slave, to inspect its settings and queues.
    int slave() const { return slave_; }

    // Writes all of bytes to the master (the port's receive side).
    void sendToPort(const std::vector<uint8_t>& bytes);
    // Whatever the master can read now, without waiting.
    std::vector<uint8_t> readFromPort();
    // Reads at the master, sleeping in poll(), until count bytes came or
    // limitMs passed; never touches the port itself.
    std::vector<uint8_t> readFromPortFor(std::size_t count, int limitMs);
    // Characters waiting in the slave's kernel input queue.
    int slaveInputQueue() const;
    // Waits (in real time, up to two seconds) until the slave's kernel input
    // queue holds count characters; the pty moves data on in a kernel worker.
    bool waitForSlaveInput(int count) const;
    // Closes the master: the port's peer hangs up.
    void closeMaster();

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slaveName_;
};

// Descriptors this process has open now.
int openDescriptorCount();

}  // namespace testsupport
