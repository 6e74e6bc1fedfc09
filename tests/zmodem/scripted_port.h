/* SPDX-License-Identifier: MIT */
// One ZMT64 port on the scripted line and the virtual clock, with a fresh
// directory for its files: the fixture of the transcript tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "serial_port/plk64.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"
#include "zmodem/zmt64.h"

namespace zmtest {

template <typename Case>
class ScriptedPortTest : public ::testing::TestWithParam<Case> {
  protected:
    ScriptedPortTest(int32_t port, int32_t startupSeconds)
        : port_(port), startupSeconds_(startupSeconds) {}
    void SetUp() override {
        ASSERT_EQ(zmAcquire(port_, port_), 0);
        line_ = &testsupport::openScriptedLine(port_);
        dir_ = testsupport::makeTempDir("zmt_script_");
        ASSERT_FALSE(dir_.empty());
        ASSERT_GT(zmSetString(port_, ':', dir_.c_str()), 0);
        zmSetParameter(0, ZM_SET_STARTUP_TIMEOUT, startupSeconds_);
    }
    void TearDown() override {
        zmAbort(port_);
        zmRelease();
        ClosePort(port_);
        std::filesystem::remove_all(dir_);
        zmSetParameter(0, ZM_SET_STARTUP_TIMEOUT, 60);
        zmSetParameter(0, ZM_SET_SUBPACKET_SIZE, 1024);
    }

    // Feeds each step's bytes, then calls the driver once a virtual
    // millisecond for the step's wait (callsPerMs times), until it is idle.
    template <typename Steps>
    void play(const Steps& steps, int callsPerMs) {
        int32_t state = zmDriver(port_);
        for (const auto& step : steps) {
            line_->feed(step.in);
            for (uint32_t ms = 0; ms <= step.waitMs && state > 0; ++ms) {
                for (int i = 0; i < callsPerMs && state > 0; ++i) state = zmDriver(port_);
                clock_.advance(1);
            }
        }
    }

    const int32_t port_;
    const int32_t startupSeconds_;
    testsupport::VirtualClock clock_{1000};
    testsupport::ScriptedLine* line_ = nullptr;
    std::string dir_;
};

}  // namespace zmtest
