#include "cli/line.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cli/cli_error.h"
#include "cli/result_text.h"
#include "cli/wall_clock.h"
#include "serial_port/plk64.h"

namespace cli {
namespace {

// The virtual cable loses characters that reach a full receive queue, as a
// UART would; the tool's own ends get generous queues.
constexpr int32_t kLoopbackQueueSize = 1 << 16;
constexpr int32_t kDeviceRxQueueSize = 4096;
constexpr int32_t kDeviceTxQueueSize = 16384;

}  // namespace

LineChoice readLineChoice(const ParsedArgs& args, bool loopbackAllowed) {
    LineChoice choice;
    choice.device = args.text("device");
    choice.loopback = loopbackAllowed && args.has("loopback");
    if (choice.loopback) {
        choice.baud = static_cast<int32_t>(args.integer("baud", 0, 100000000, 115200));
        if (!choice.device.empty())
            throw UsageError("give either --device or --loopback, not both");
    } else {
        choice.baud = static_cast<int32_t>(args.integer("baud", 1, 100000000, 115200));
        if (choice.device.empty()) {
            throw UsageError(loopbackAllowed
                                 ? "give --device PATH (a serial port or pty) or --loopback"
                                 : "give --device PATH (a serial port or pty)");
        }
    }
    return choice;
}

OpenLine::~OpenLine() {
    for (int32_t port : ports_) ClosePort(port);
}

void OpenLine::openDevice(int32_t port, const std::string& device, int32_t baud) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) {
        throw CliError(kExitDevice, "cannot open " + device + ": " + std::strerror(errno));
    }
    if (!S_ISCHR(info.st_mode)) {
        throw CliError(kExitDevice, "cannot open " + device + ": not a terminal device");
    }
    int32_t rc = OpenPort(port, device.c_str(), baud);
    if (rc == PLK_BAUD_RATE) {
        throw CliError(kExitDevice, "cannot open " + device + ": baud rate " +
                                        std::to_string(baud) + " is not supported");
    }
    if (rc < 0) {
        throw CliError(kExitDevice, "cannot open " + device + ": " + describeResult(rc));
    }
    ports_.push_back(port);
    SetQueueSizes(port, kDeviceRxQueueSize, kDeviceTxQueueSize);
    rxQueueSize_ = kDeviceRxQueueSize;
}

void OpenLine::waitForInput(int micros) {
    WaitPorts(ports_.data(), static_cast<int32_t>(ports_.size()), PLK_WAIT_RX, micros / 1000);
}

void OpenLine::openLoopback(int32_t portA, int32_t portB, int32_t baud) {
    int32_t charsPerSecond = baud <= 0 ? 0 : (baud < 10 ? 1 : baud / 10);
    int32_t rc = ConnectPorts(portA, portB, charsPerSecond);
    if (rc < 0) {
        throw CliError(kExitDevice,
                       "cannot connect the virtual null-modem cable: " + describeResult(rc));
    }
    ports_.push_back(portA);
    ports_.push_back(portB);
    SetQueueSizes(portA, kLoopbackQueueSize, kLoopbackQueueSize);
    SetQueueSizes(portB, kLoopbackQueueSize, kLoopbackQueueSize);
    rxQueueSize_ = kLoopbackQueueSize;
}

void OpenLine::drainAndClose(double maxSeconds) {
    double giveUpAt = monotonicSeconds() + maxSeconds;
    for (int32_t port : ports_) {
        while (TxQue(port) > 0 && monotonicSeconds() < giveUpAt) sleepMilliseconds(2);
        ClosePort(port);
    }
    ports_.clear();
}

}  // namespace cli
