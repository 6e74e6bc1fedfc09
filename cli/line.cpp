// SPDX-License-Identifier: MIT
#include "cli/line.h"

#include <algorithm>

#include "cli/cli_error.h"
#include "cli/embedding_hooks.h"
#include "cli/interrupt.h"
#include "cli/os/device_watch.h"
#include "cli/result_text.h"
#include "cli/wall_clock.h"
#include "serial_port/plk64.h"

namespace cli {
namespace {

// The virtual cable loses characters that reach a full receive queue, as a
// UART would; the tool's own ends get generous queues.
constexpr int32_t kLoopbackQueueSize = 1 << 16;
constexpr int32_t kDeviceTxQueueSize = 16384;

std::string describeStreams() {
    return "standard input and output";
}
constexpr double kServerLingerSeconds = 0.5;

// ser2net's answers to a client when another client has the port, or the
// device is in use by another port, sent as text before it closes.
constexpr const char* kServerRefusals[] = {"Port's device already in use", "Port already in use"};
// How long a serial server has to say that it refuses, after the connect.
constexpr int64_t kRefusalWaitMs = 250;

// The refusal that the serial server on port has sent, or an empty text.
// Only looks (PeekBlock): what a willing server's device sends stays queued.
std::string serverRefusal(int32_t port) {
    double until = monotonicSeconds() + kRefusalWaitMs / 1000.0;
    std::string text;
    for (;;) {
        char seen[256];
        int32_t n = PeekBlock(port, seen, sizeof seen);
        text.clear();
        // Telnet commands before the text are no letters: leave them out.
        for (int32_t i = 0; i < n; ++i)
            if (seen[i] >= 0x20 && seen[i] < 0x7F) text.push_back(seen[i]);
        for (const char* refusal : kServerRefusals)
            if (text.find(refusal) != std::string::npos) return refusal;
        double left = until - monotonicSeconds();
        if (left <= 0 || n == static_cast<int32_t>(sizeof seen)) return "";
        WaitPorts(&port, 1, PLK_WAIT_RX, static_cast<int32_t>(left * 1000) + 1);
    }
}

// After a failed RFC 2217 connect: what the server says to a plain TCP
// client at the same address, where a refusal would be, or an empty text.
std::string refusalAtAddress(const std::string& device, int32_t port) {
    const std::string scheme = "rfc2217://";
    if (device.compare(0, scheme.size(), scheme) != 0) return "";
    if (OpenPort(port, ("socket://" + device.substr(scheme.size())).c_str(), 115200) != 0)
        return "";
    std::string refusal = serverRefusal(port);
    ClosePort(port);
    return refusal;
}

}  // namespace

LineChoice readLineChoice(const ParsedArgs& args, bool loopbackAllowed) {
    LineChoice choice;
    choice.device = args.text("device");
    choice.loopback = loopbackAllowed && args.has("loopback");
    choice.baudGiven = args.has("baud");
    choice.lockDevice = !args.has("no-lock");
    choice.format = readLineFormat(args);
    if (choice.loopback) {
        choice.baud = static_cast<int32_t>(args.integer("baud", 0, kMaxBaud, 115200));
        if (!choice.device.empty())
            throw UsageError("give either --device or --loopback, not both");
    } else {
        choice.baud = static_cast<int32_t>(args.integer("baud", 1, kMaxBaud, 115200));
        if (choice.device.empty()) {
            throw UsageError(loopbackAllowed
                                 ? "give --device PATH (a serial port or pty) or --loopback"
                                 : "give --device PATH (a serial port or pty)");
        }
    }
    return choice;
}

std::vector<std::string> readLoopbackSources(const ParsedArgs& args, const LineChoice& line) {
    std::vector<std::string> sources = args.all("source");
    if (line.loopback && sources.empty())
        throw UsageError("--loopback needs --source FILE for the sender in this process");
    if (!line.loopback && !sources.empty()) throw UsageError("--source is for --loopback");
    return sources;
}

std::FILE* resultStream(const LineChoice& line) {
    return line.onStandardStreams() ? stderr : stdout;
}

OpenLine::~OpenLine() {
    for (int32_t port : ports_) ClosePort(port);
    forgetTerminalSettingsForExit();
    closeDeviceWatch();
}

// The port has put back the settings it found; the watch holds the device
// open until here, so its close is the last and HUPCL set now decides
// whether it hangs up.
void OpenLine::closeDeviceWatch() {
    if (hangupOnClose_ >= 0) os::setHangupOnClose(watchFd_, hangupOnClose_ != 0);
    os::closeDeviceWatch(watchFd_);
    watchFd_ = -1;
    deviceLock_.release();
}

// A serial server's address (socket://HOST:PORT, rfc2217://HOST:PORT) goes to
// OpenPort as it is; PLK64 reads it and answers a clear code for a bad one.
namespace {
bool isNetworkAddress(const std::string& device) {
    return device.find("://") != std::string::npos;
}
}  // namespace

void OpenLine::openDevice(int32_t port, const std::string& device, int32_t baud, bool lock) {
    if (isNetworkAddress(device)) {
        int32_t rc = OpenPort(port, device.c_str(), baud);
        std::string refusal = rc == PLK_IO_ERROR ? refusalAtAddress(device, port)
                              : rc == 0          ? serverRefusal(port)
                                                 : "";
        if (!refusal.empty()) {
            if (rc == 0) ClosePort(port);
            throw CliError(kExitDevice, "cannot open " + device + ": the server refused: \"" +
                                            refusal + "\" (another client or port has it)");
        }
        if (rc != 0) throwOpenFailure(device, baud, rc);
        adoptPort(port);
        networkLine_ = true;
        return;
    }
    std::string problem = os::serialDeviceProblem(device);
    if (!problem.empty()) throw CliError(kExitDevice, "cannot open " + device + ": " + problem);
    // A second, read-only handle on the device, opened before the port so
    // that the terminal's settings are kept as they were found and can be put
    // back from a signal handler.
    watchFd_ = os::openDeviceWatch(device);
    if (lock) {
        std::string holder = deviceLock_.take(device, watchFd_);
        if (!holder.empty()) {
            os::closeDeviceWatch(watchFd_);
            watchFd_ = -1;
            throw CliError(kExitDevice, "cannot open " + device + ": in use by " + holder +
                                            "; --no-lock opens it all the same");
        }
    }
    keepTerminalSettingsForExit(watchFd_);
    openPortOrThrow(port, device, baud);
}

// A packet's parts leave in one system call. The tool keeps the promise this
// asks for: its loops wait in WaitPorts or read after every write, and it
// drains the line (TxQue) before it closes.
void OpenLine::keepWritesTogether(int32_t port) {
    SetWriteGathering(port, 1);
}

void OpenLine::openPortOrThrow(int32_t port, const std::string& device, int32_t baud) {
    int32_t rc = OpenPort(port, device.c_str(), baud);
    if (rc < 0) throwOpenFailure(device, baud, rc);
    adoptPort(port);
}

void OpenLine::throwOpenFailure(const std::string& device, int32_t baud, int32_t rc) {
    if (rc == PLK_BAUD_RATE) {
        throw CliError(kExitDevice, "cannot open " + device + ": the device does not take " +
                                        std::to_string(baud) + " baud");
    }
    throw CliError(kExitDevice, "cannot open " + device + ": " + describeResult(rc));
}

void OpenLine::adoptPort(int32_t port) {
    ports_.push_back(port);
    SetQueueSizes(port, kDeviceReceiveQueueSize, kDeviceTxQueueSize);
    keepWritesTogether(port);
    rxQueueSize_ = kDeviceReceiveQueueSize;
}

void OpenLine::openStandardStreams(int32_t port, int32_t baud) {
    if (!os::standardStreamsCanCarryLine()) {
        throw CliError(kExitDevice, "cannot use " + describeStreams() +
                                        " as the line: not a terminal device, pipe or socket");
    }
    keepTerminalSettingsForExit(0);  // standard input
    int32_t rc =
        OpenPortOnHandles(port, os::standardInputHandle(), os::standardOutputHandle(), baud);
    if (rc == PLK_BAUD_RATE) {
        throw CliError(kExitDevice, "cannot use " + describeStreams() +
                                        ": the terminal does not take " + std::to_string(baud) +
                                        " baud");
    }
    if (rc < 0) {
        throw CliError(kExitDevice,
                       "cannot use " + describeStreams() + " as the line: " + describeResult(rc));
    }
    ports_.push_back(port);
    SetQueueSizes(port, kDeviceReceiveQueueSize, kDeviceTxQueueSize);
    keepWritesTogether(port);
    rxQueueSize_ = kDeviceReceiveQueueSize;
}

void OpenLine::openEmbeddedDescriptor(int32_t port, intptr_t handle, const std::string& device,
                                      int32_t baud) {
    int32_t rc = OpenPortOnHandles(port, handle, handle, baud);
    if (rc == PLK_BAUD_RATE) throwOpenFailure(device, baud, rc);
    if (rc < 0)
        throw CliError(kExitDevice, "cannot use " + device + " as the line: " + describeResult(rc));
    adoptPort(port);
}

void OpenLine::open(int32_t port, const LineChoice& choice) {
    if (intptr_t handle = embeddedDescriptorFor(choice.device); handle >= 0) {
        // An embedding application's descriptor keeps its rate unless one is asked for.
        openEmbeddedDescriptor(port, handle, choice.device, choice.baudGiven ? choice.baud : 0);
    } else if (choice.onStandardStreams()) {
        // A terminal program's line keeps its rate unless one is asked for.
        openStandardStreams(port, choice.baudGiven ? choice.baud : 0);
    } else {
        openDevice(port, choice.device, choice.baud, choice.lockDevice);
    }
    applyFormat(port, choice);
}

void OpenLine::applyFormat(int32_t port, const LineChoice& choice) {
    const LineFormat& f = choice.format;
    if (!f.given) return;
    int32_t rc = SetLineFormat(port, f.dataBits, f.parity, f.stopBits,
                               f.rtsCts ? PLK_FLOW_RTS_CTS : PLK_FLOW_NONE);
    if (rc == 0) return;
    const char* parity = f.parity == PLK_PARITY_NONE   ? "N"
                         : f.parity == PLK_PARITY_EVEN ? "E"
                                                       : "O";
    std::string what = std::to_string(f.dataBits) + parity + std::to_string(f.stopBits) +
                       (f.rtsCts ? " with RTS/CTS" : "");
    std::string name = choice.onStandardStreams() ? describeStreams() : choice.device;
    throw CliError(kExitDevice, "cannot set " + what + " on " + name + ": " +
                                    (rc == PLK_RANGE ? std::string("the line has no framing to set")
                                                     : "the device does not take it"));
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
        // A serial server writes to its device after it has taken the bytes,
        // and may drop what it has not written yet when the connection
        // closes (ser2net in front of a pty was seen to lose a last ACK so):
        // give it a moment.
        if (networkLine_) {
            double linger = std::min(kServerLingerSeconds, giveUpAt - monotonicSeconds());
            if (linger > 0) sleepMilliseconds(static_cast<int>(linger * 1000));
        }
        ClosePort(port);
    }
    forgetTerminalSettingsForExit();
    ports_.clear();
    closeDeviceWatch();
}

}  // namespace cli
