/* SPDX-License-Identifier: MIT */
// A dialogue table reset to its load-time state, a scripted line on port 0
// and a virtual clock, shared by the DLR64 unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "modem_dialogue/dialogue_slot.h"
#include "modem_dialogue/dlr64.h"
#include "serial_port/plk64.h"
#include "tests/support/scripted_line.h"
#include "tests/support/virtual_clock.h"

namespace dlrtest {

// Puts every slot back to zero, as when the library has just been loaded.
inline void resetDialogueTable() {
    for (dlr::DialogueSlot& slot : dlr::dialogueTable) slot = dlr::DialogueSlot{};
}

// The values of dlDriver other than -1, and the tick (relative to a start)
// at which the slot went idle.
struct DriveOutcome {
    std::vector<int32_t> values;
    uint32_t endMs = 0;
    bool ended = false;
};

// Calls dlDriver once per virtual millisecond from `startTick` on until the
// slot is idle again, at most `maxMs` calls.
inline DriveOutcome driveToIdle(testsupport::VirtualClock& clock, int32_t port, uint32_t startTick,
                                uint32_t maxMs = 100000) {
    DriveOutcome out;
    for (uint32_t ms = 0; ms <= maxMs; ++ms) {
        clock.set(startTick + ms);
        int32_t value = dlDriver(port);
        if (value != -1) out.values.push_back(value);
        if (dlr::dialogueTable[port].state == dlr::SlotState::Idle) {
            out.endMs = ms;
            out.ended = true;
            break;
        }
    }
    return out;
}

class DialogueTest : public ::testing::Test {
  protected:
    explicit DialogueTest(uint32_t startTick = 1000) : clock_(startTick) {}
    void SetUp() override {
        resetDialogueTable();
        line_ = &testsupport::openScriptedLine(0);
    }
    void TearDown() override {
        ClosePort(0);
        resetDialogueTable();
    }
    dlr::DialogueSlot& slot(int32_t port = 0) { return dlr::dialogueTable[port]; }

    testsupport::VirtualClock clock_;
    testsupport::ScriptedLine* line_ = nullptr;
};

}  // namespace dlrtest
