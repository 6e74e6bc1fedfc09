/* SPDX-License-Identifier: MIT */
// Two line ends joined back to back by a thread of this process, like a
// null-modem cable between two serial ports: what the program on one end
// writes, the program on the other end reads, with no rate limit and
// optionally a fixed delay each way.
//
// An end is either a pseudo-terminal (its slave device path goes to the
// program, which opens it as a serial port) or a socket (handed to the
// program as its standard input and output). lrzsz speaks YMODEM on its
// standard input and output and needs no tty; on a socket its habit of
// flushing the tty (its input right after each ACK, its output at exit) does
// not throw away characters still on their way, so lrzsz runs as fast as its
// own I/O lets it.
//
// The relay keeps a descriptor on both slave ends until it is destroyed, so
// neither end sees a hang-up when the program on the other closes first.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace bench {

enum class EndKind { Pty, Socket };

class LineRelay {
  public:
    // latencyMicros: how long each character takes from one end to the
    // other, as on a real line (0: as soon as the relay has it).
    LineRelay(EndKind kindA, EndKind kindB, int latencyMicros = 0);
    ~LineRelay();
    LineRelay(const LineRelay&) = delete;
    LineRelay& operator=(const LineRelay&) = delete;

    bool ready() const { return ready_; }
    // A pty end's device path (empty for a socket end).
    const std::string& devicePath(int end) const { return ends_[end].path; }
    // A socket end's descriptor for the program (-1 for a pty end); it is
    // closed on exec unless the program's side duplicates it.
    int programSocket(int end) const { return ends_[end].programFd; }

    // Stops the relay thread; the ends stay open until destruction.
    void stop();
    uint64_t carried(int from) const { return carried_[from]; }
    // NAK characters carried from the end `from`: from a receiver's end,
    // where only replies flow, the packets it refused.
    uint64_t naksFrom(int from) const { return naks_[from]; }
    double cpuSeconds() const { return cpuSeconds_; }

  private:
    struct End {
        EndKind kind = EndKind::Pty;
        int relayFd = -1;    // pty master, or the relay's socket
        int programFd = -1;  // pty slave held open, or the program's socket
        std::string path;
    };
    bool openEnd(End& end, EndKind kind);
    void relay();

    End ends_[2];
    int latencyMicros_ = 0;
    bool ready_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    uint64_t carried_[2] = {0, 0};
    uint64_t naks_[2] = {0, 0};
    double cpuSeconds_ = 0;
};

}  // namespace bench
