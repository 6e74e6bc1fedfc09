/* SPDX-License-Identifier: MIT */
// Shared fixture of the block-transfer tests: ports acquired, port 0 on a
// scripted line, a virtual clock, default settings, and helpers to read the
// message ring and temporary files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "block_transfer/bkt64.h"
#include "block_transfer/port_transfer.h"
#include "block_transfer/reporting.h"
#include "serial_port/plk64.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"

namespace bkttest {

class BktTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bkt::restoreDefaultSettings();
        ASSERT_EQ(bkAcquire(0, 3), 0);
        line = &testsupport::openScriptedLine(0);
        for (int32_t port = 0; port <= 3; ++port) takeMessages(port);  // the version texts
    }

    void TearDown() override {
        if (bkt::portRange.first >= 0) bkRelease();
        bkt::closeDiagnosticLog();
        ClosePort(0);
        bkt::restoreDefaultSettings();
        for (const std::string& path : tempFiles_) std::remove(path.c_str());
    }

    bkt::PortTransfer& record(int32_t port = 0) { return bkt::recordOf(port); }

    // Every message waiting on the port, oldest first; the ring is left empty.
    static std::vector<std::string> takeMessages(int32_t port) {
        std::vector<std::string> out;
        char buffer[128];
        while (bkGetMessage(port, buffer, sizeof buffer) > 0) out.emplace_back(buffer);
        return out;
    }

    // A path in the test's temporary directory, removed after the test.
    std::string tempPath(const std::string& name) {
        std::string path =
            std::string(::testing::TempDir()) + "bkt_" + std::to_string(getpid()) + "_" + name;
        tempFiles_.push_back(path);
        return path;
    }

    std::string writeTempFile(const std::string& name, const std::string& content) {
        std::string path = tempPath(name);
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        }
        return path;
    }

    static std::string readFile(const std::string& path) { return testsupport::readFile(path); }

    testsupport::VirtualClock clock{1000};
    testsupport::ScriptedLine* line = nullptr;

  private:
    std::vector<std::string> tempFiles_;
};

}  // namespace bkttest
