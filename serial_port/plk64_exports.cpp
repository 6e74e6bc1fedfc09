// SPDX-License-Identifier: MIT
// The C face of PLK64, every exported call: the opening calls choose the
// backend; the others check the port index and hand the call to the port's
// backend. No exception leaves this file.
#include "serial_port/device_port.h"
#include "serial_port/device_url.h"
#include "serial_port/network/net_port.h"
#include "serial_port/null_modem/null_modem.h"
#include "serial_port/plk64.h"
#include "serial_port/port_backend.h"
#include "serial_port/port_wait.h"

namespace {

// Forwards C calls to the backend in a port's slot and keeps no state itself. Per-port calls hand
// a lambda to onPort, which finds the backend and runs the lambda inside guarded, so a bad or
// closed port is reported before bad arguments are. Calls that open, connect or wait use guarded
// directly, having no single open backend to look up. Ranges are checked here because backends
// take such arguments as already checked.
constexpr int32_t kMaxBlock = 1 << 30;

// Runs body, answering PLK_MEMORY for an exception.
template <typename Body>
int32_t guarded(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        // One code stands for whatever was thrown, not just a failed allocation; an exception
        // escaping this noexcept function would end the program.
        return PLK_MEMORY;
    }
}

// Runs body on the port's backend, or answers -1 / -3 for a bad or closed port.
template <typename Body>
int32_t onPort(int32_t port, Body body) noexcept {
    // backendOf gives null for a bad index as well as a closed port, so without this test port 256
    // would answer PLK_NOT_OPEN.
    if (port < 0 || port >= plk::kPortCount) return PLK_BAD_PORT;
    plk::PortBackend* backend = plk::backendOf(port);
    if (backend == nullptr) return PLK_NOT_OPEN;
    return guarded([&] { return body(*backend); });
}

}  // namespace

extern "C" {

PLK64_API int32_t OpenPort(int32_t port, const char* device, int32_t baud) {
    return guarded([=] {
        if (plk::isNetworkDevice(device)) return plk::openNetPort(port, device, baud);
        return plk::openDevicePort(port, device, baud);
    });
}

PLK64_API int32_t OpenPortOnHandles(int32_t port, intptr_t readHandle, intptr_t writeHandle,
                                    int32_t baud) {
    return guarded([=] { return plk::openHandlesPort(port, readHandle, writeHandle, baud); });
}

PLK64_API int32_t ConnectPorts(int32_t portA, int32_t portB, int32_t charsPerSecond) {
    return guarded([=] { return plk::connectNullModem(portA, portB, charsPerSecond); });
}

PLK64_API int32_t GetChar(int32_t port) {
    return onPort(port, [](plk::PortBackend& b) { return b.getChar(); });
}

PLK64_API int32_t PutChar(int32_t port, int32_t ch) {
    // Only the low eight bits are passed on: 0x141 becomes 0x41, and -1 becomes 0xFF.
    return onPort(port,
                  [ch](plk::PortBackend& b) { return b.putChar(static_cast<uint8_t>(ch & 0xFF)); });
}

PLK64_API int32_t GetBlock(int32_t port, void* buffer, int32_t count) {
    return onPort(port, [buffer, count](plk::PortBackend& b) {
        // A count of 0 passes but still needs a non-null buffer; the largest count accepted is
        // 1073741824.
        if (buffer == nullptr || count < 0 || count > kMaxBlock) return PLK_RANGE;
        return b.getBlock(static_cast<uint8_t*>(buffer), count);
    });
}

PLK64_API int32_t PutBlock(int32_t port, const void* buffer, int32_t count) {
    return onPort(port, [buffer, count](plk::PortBackend& b) {
        if (buffer == nullptr || count < 0 || count > kMaxBlock) return PLK_RANGE;
        return b.putBlock(static_cast<const uint8_t*>(buffer), count);
    });
}

PLK64_API int32_t RxQue(int32_t port) {
    return onPort(port, [](plk::PortBackend& b) { return b.rxQue(); });
}

PLK64_API int32_t TxQue(int32_t port) {
    return onPort(port, [](plk::PortBackend& b) { return b.txQue(); });
}

PLK64_API int32_t CTS(int32_t port) {
    return onPort(port, [](plk::PortBackend& b) { return b.cts(); });
}

PLK64_API int32_t RxFlush(int32_t port) {
    return onPort(port, [](plk::PortBackend& b) { return b.rxFlush(); });
}

PLK64_API int32_t TxFlush(int32_t port) {
    return onPort(port, [](plk::PortBackend& b) { return b.txFlush(); });
}

PLK64_API int32_t SetRTS(int32_t port, int32_t on) {
    return onPort(port, [on](plk::PortBackend& b) { return b.setRts(on != 0); });
}

PLK64_API int32_t SetBreak(int32_t port, int32_t on) {
    return onPort(port, [on](plk::PortBackend& b) { return b.setBreak(on != 0); });
}

PLK64_API int32_t SetQueueSizes(int32_t port, int32_t rxSize, int32_t txSize) {
    return onPort(port, [rxSize, txSize](plk::PortBackend& b) {
        // Both sizes are checked before the backend is called, so one bad size changes neither
        // queue: 16 and 16777216 pass, 15 is refused.
        if (rxSize < plk::kMinQueueSize || rxSize > plk::kMaxQueueSize ||
            txSize < plk::kMinQueueSize || txSize > plk::kMaxQueueSize) {
            return PLK_RANGE;
        }
        return b.setQueueSizes(rxSize, txSize);
    });
}

PLK64_API int32_t SetLineFaults(int32_t port, int32_t flipsPerMillion, int32_t dropsPerMillion,
                                uint32_t seed) {
    return onPort(port, [=](plk::PortBackend& b) {
        // Both rates may run from 0 to 1000000 inclusive; the seed is passed on unchecked.
        if (flipsPerMillion < 0 || flipsPerMillion > 1000000 || dropsPerMillion < 0 ||
            dropsPerMillion > 1000000) {
            return PLK_RANGE;
        }
        return b.setLineFaults(flipsPerMillion, dropsPerMillion, seed);
    });
}

PLK64_API int32_t OverrunCount(int32_t port) {
    return onPort(port, [](plk::PortBackend& b) { return b.overrunCount(); });
}

PLK64_API int32_t PeekBlock(int32_t port, void* buffer, int32_t count) {
    return onPort(port, [buffer, count](plk::PortBackend& b) {
        if (buffer == nullptr || count < 0 || count > kMaxBlock) return PLK_RANGE;
        return b.peekBlock(static_cast<uint8_t*>(buffer), count);
    });
}

PLK64_API int32_t SetLineFormat(int32_t port, int32_t dataBits, int32_t parity, int32_t stopBits,
                                int32_t flow) {
    return onPort(port, [=](plk::PortBackend& b) {
        bool valid = dataBits >= 5 && dataBits <= 8 && parity >= PLK_PARITY_NONE &&
                     parity <= PLK_PARITY_EVEN && (stopBits == 1 || stopBits == 2) &&
                     (flow == PLK_FLOW_NONE || flow == PLK_FLOW_RTS_CTS);
        // PLK_RANGE is also the default setLineFormat's answer, so a caller cannot tell 9 data
        // bits from a backend without framing.
        return valid ? b.setLineFormat(dataBits, parity, stopBits, flow) : PLK_RANGE;
    });
}

PLK64_API int32_t SetWriteGathering(int32_t port, int32_t on) {
    // A backend that holds no writes answers 0 too, so 0 does not show that gathering is in use.
    return onPort(port, [on](plk::PortBackend& b) { return b.setWriteGathering(on != 0); });
}

PLK64_API int32_t WaitPorts(const int32_t* ports, int32_t count, int32_t events,
                            int32_t timeoutMs) {
    // waitPorts checks the list itself; the null asks for the number of ready ports alone. A
    // timeout of 0 looks once without sleeping.
    return guarded([=] { return plk::waitPorts(ports, count, events, timeoutMs, nullptr); });
}

PLK64_API int32_t WaitPortsReady(const int32_t* ports, int32_t count, int32_t events,
                                 int32_t timeoutMs, int32_t* ready) {
    // When not null, ready needs room for count entries, filled by position in the list: for ports
    // 7 and 3 with only 3 ready, it holds 0, 1 and the call returns 1. Refused arguments leave it
    // untouched.
    return guarded([=] { return plk::waitPorts(ports, count, events, timeoutMs, ready); });
}

PLK64_API int32_t ClosePort(int32_t port) {
    try {
        // This has its own try because guarded would answer PLK_MEMORY for an exception, not
        // PLK_IO_ERROR.
        return plk::detachBackend(port);
    } catch (...) {
        return PLK_IO_ERROR;
    }
}

}  // extern "C"
