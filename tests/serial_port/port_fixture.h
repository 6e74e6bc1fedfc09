/* SPDX-License-Identifier: MIT */
// Every PLK64 test starts and ends with all ports closed, whatever it opened.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "serial_port/plk64.h"
#include "serial_port/port_backend.h"

namespace testsupport {

// WaitPorts on one port; tookMs gets the real time it took.
inline int32_t timedWait(int32_t port, int32_t events, int32_t timeoutMs, double& tookMs) {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int32_t r = WaitPorts(&port, 1, events, timeoutMs);
    tookMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return r;
}

class PortTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (int32_t port = 0; port < plk::kPortCount; ++port) ClosePort(port);
    }
};

// Bytes 0..255 repeated to length n, shifted so that blocks differ.
inline std::vector<uint8_t> pattern(std::size_t n, unsigned shift = 0) {
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + shift + i / 251) & 0xFF);
    return bytes;
}

// Everything the port has received so far, through GetBlock.
inline std::vector<uint8_t> drain(int32_t port) {
    std::vector<uint8_t> out(static_cast<std::size_t>(std::max(RxQue(port), 0)));
    int32_t got = out.empty() ? 0 : GetBlock(port, out.data(), static_cast<int32_t>(out.size()));
    out.resize(static_cast<std::size_t>(std::max(got, 0)));
    return out;
}

}  // namespace testsupport
