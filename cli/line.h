// The serial line the subcommands work on: a tty device opened through
// PLK64 OpenPort, or the two ends of PLK64's virtual null-modem cable.
// OpenLine closes what it opened, after letting queued characters go out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"

namespace cli {

// The line options every subcommand shares.
struct LineChoice {
    std::string device;  // --device, empty for none
    int32_t baud = 115200;
    bool loopback = false;
};

// Reads --device, --baud and (when allowed) --loopback. Throws UsageError
// when neither a device nor the loopback is chosen, or both are.
LineChoice readLineChoice(const ParsedArgs& args, bool loopbackAllowed);

class OpenLine {
  public:
    OpenLine() = default;
    ~OpenLine();
    OpenLine(const OpenLine&) = delete;
    OpenLine& operator=(const OpenLine&) = delete;

    // Opens port on a tty device at baud. Throws CliError (status 3) with the
    // reason when the device cannot be used.
    void openDevice(int32_t port, const std::string& device, int32_t baud);
    // Connects portA and portB by the virtual cable at baud / 10 characters a
    // second (0: no limit). Throws CliError (status 3) when that fails.
    void openLoopback(int32_t portA, int32_t portB, int32_t baud);
    // Receive-queue capacity of the ports, in characters.
    int32_t receiveQueueSize() const { return rxQueueSize_; }

    // Waits up to micros microseconds (to the millisecond) for the line to
    // bring characters that RxQue and the reads have not shown yet
    // (WaitPorts): characters already counted (a block not yet complete) do
    // not end it, new ones do.
    void waitForInput(int micros);

    // Waits (at most maxSeconds) until every port's transmit queue is empty,
    // so that a last ACK or CAN is not dropped, then closes the ports.
    void drainAndClose(double maxSeconds);

  private:
    std::vector<int32_t> ports_;
    int32_t rxQueueSize_ = 4096;
};

}  // namespace cli
