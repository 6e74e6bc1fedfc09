/* SPDX-License-Identifier: MIT */
// The serial line the subcommands work on: a tty device opened through
// PLK64 OpenPort, or the two ends of PLK64's virtual null-modem cable.
// OpenLine closes what it opened, after letting queued characters go out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/line_format.h"
#include "cli/options.h"
#include "cli/os/device_lock.h"

namespace cli {

// The highest rate offered; the device decides which rates below it it takes.
constexpr int64_t kMaxBaud = 100000000;

// The line options every subcommand shares.
struct LineChoice {
    std::string device;  // --device, empty for none; "-" for stdin and stdout
    int32_t baud = 115200;
    bool baudGiven = false;  // --baud was given
    bool loopback = false;
    bool lockDevice = true;  // take the device as terminal programs do (not --no-lock)
    LineFormat format;       // --data-bits, --parity, --stop-bits, --rtscts
    // The line is the tool's own standard input and output (--device -).
    bool onStandardStreams() const { return device == kStandardStreams; }
    static constexpr const char* kStandardStreams = "-";
};

// Where results for scripts go (saved paths, a dial answer, an echo): stdout,
// or stderr when stdout is the line, where nothing but protocol bytes may go.
std::FILE* resultStream(const LineChoice& line);

// Reads --device, --baud and (when allowed) --loopback. Throws UsageError
// when neither a device nor the loopback is chosen, or both are.
LineChoice readLineChoice(const ParsedArgs& args, bool loopbackAllowed);

// A receiving command's --source files, which the sender it runs in this
// process with --loopback sends. Throws UsageError when --loopback has none
// or --source comes without --loopback.
std::vector<std::string> readLoopbackSources(const ParsedArgs& args, const LineChoice& line);

class OpenLine {
  public:
    OpenLine() = default;
    ~OpenLine();
    OpenLine(const OpenLine&) = delete;
    OpenLine& operator=(const OpenLine&) = delete;

    // Opens port on a tty device, or on a serial server given by its address
    // (socket://HOST:PORT or rfc2217://HOST:PORT), at baud. A tty device is
    // taken for this process (flock and UUCP lock file) unless lock is false.
    // Throws CliError (status 3) with the reason when the device cannot be
    // used or another program holds it.
    void openDevice(int32_t port, const std::string& device, int32_t baud, bool lock = true);
    // Opens port as the choice says: a device, or stdin and stdout (a
    // terminal keeps its rate and framing unless --baud was given), then
    // sets the framing options when given. Throws CliError (status 3).
    void open(int32_t port, const LineChoice& choice);
    // Connects portA and portB by the virtual cable at baud / 10 characters a
    // second (0: no limit). Throws CliError (status 3) when that fails.
    void openLoopback(int32_t portA, int32_t portB, int32_t baud);
    // Whether the last close of the tty device hangs up (drops DTR, HUPCL):
    // left as found unless this is called.
    void setHangupOnClose(bool hangup) { hangupOnClose_ = hangup ? 1 : 0; }
    // The receive queue a device or serial server gets, in characters.
    static constexpr int32_t kDeviceReceiveQueueSize = 4096;
    // Receive-queue capacity of the ports, in characters.
    int32_t receiveQueueSize() const { return rxQueueSize_; }

    // Waits up to micros microseconds (to the millisecond) for the line to
    // bring characters that RxQue and the reads have not shown yet
    // (WaitPorts): characters already counted (a block not yet complete) do
    // not end it, new ones do.
    void waitForInput(int micros);

    // Waits (at most maxSeconds) until every port's transmit queue is empty,
    // so that a last ACK or CAN is not dropped, then closes the ports; a
    // serial server gets half a second more to pass the last characters on.
    void drainAndClose(double maxSeconds);

  private:
    void openStandardStreams(int32_t port, int32_t baud);
    // A descriptor an embedding application holds (embedding_hooks.h).
    void openEmbeddedDescriptor(int32_t port, intptr_t handle, const std::string& device,
                                int32_t baud);
    void applyFormat(int32_t port, const LineChoice& choice);
    // Lets the port gather a packet's parts into one write.
    void keepWritesTogether(int32_t port);
    // OpenPort with the tool's queue sizes; throws CliError (status 3).
    void openPortOrThrow(int32_t port, const std::string& device, int32_t baud);
    [[noreturn]] static void throwOpenFailure(const std::string& device, int32_t baud, int32_t rc);
    // Keeps the open port for closing and gives it the tool's queue sizes.
    void adoptPort(int32_t port);

    std::vector<int32_t> ports_;
    int32_t rxQueueSize_ = 4096;
    // A second, read-only descriptor on the device, kept for putting its
    // terminal settings back after a second signal. -1 when there is none.
    int watchFd_ = -1;
    os::DeviceLock deviceLock_;  // released when the port closes
    int hangupOnClose_ = -1;     // -1: as found, else HUPCL is set to this
    void closeDeviceWatch();
    bool networkLine_ = false;  // the device is a serial server's address
};

}  // namespace cli
