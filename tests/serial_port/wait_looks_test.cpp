// SPDX-License-Identifier: MIT
// WaitPorts on ports with nothing to poll: after its first look it looks at
// a port again only once the tick that port asked for has come, so a wait
// over many ports costs a look per port and due tick, not one per port and
// millisecond; and it looks at every port once more when its time runs out.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/platform.h"
#include "serial_port/plk64.h"
#include "serial_port/port_backend.h"
#include "serial_port/wait_set.h"
#include "tests/serial_port/port_fixture.h"
#include "tests/support/virtual_clock.h"

namespace {

using testsupport::PortTest;
using testsupport::VirtualClock;

constexpr uint32_t kStart = 7000;

// A port with nothing to poll that asks to be looked at again every
// `everyMs` ticks (0: never asks) and is ready from its look number
// `readyFromLook` on (0: never); it counts the looks.
class LookCounter : public plk::PortBackend {
  public:
    LookCounter(uint32_t everyMs, int readyFromLook, int* looks)
        : everyMs_(everyMs), readyFromLook_(readyFromLook), looks_(looks) {}
    int32_t getChar() override { return PLK_NO_DATA; }
    int32_t putChar(uint8_t) override { return 0; }
    int32_t getBlock(uint8_t*, int32_t) override { return 0; }
    int32_t putBlock(const uint8_t*, int32_t count) override { return count; }
    int32_t rxQue() override { return 0; }
    int32_t txQue() override { return 0; }
    int32_t cts() override { return 1; }
    int32_t rxFlush() override { return 0; }
    int32_t txFlush() override { return 0; }
    int32_t setRts(bool) override { return 0; }
    int32_t setQueueSizes(int32_t, int32_t) override { return 0; }
    int32_t setLineFaults(int32_t, int32_t, uint32_t) override { return PLK_RANGE; }
    int32_t overrunCount() override { return 0; }
    bool prepareWait(int32_t, plk::WaitSet& set) override {
        ++*looks_;
        if (readyFromLook_ > 0 && *looks_ >= readyFromLook_) return true;
        if (everyMs_ > 0) set.lookAgainAt(platform::tickCount() + everyMs_);
        return false;
    }

  private:
    uint32_t everyMs_;
    int readyFromLook_;
    int* looks_;
};

class WaitLooksTest : public PortTest {
  protected:
    WaitLooksTest() { clock.setSleepAdvances(true); }
    void attach(int32_t port, uint32_t everyMs, int readyFromLook, int* looks) {
        ASSERT_EQ(
            plk::attachBackend(port, std::make_unique<LookCounter>(everyMs, readyFromLook, looks)),
            0);
    }

    VirtualClock clock{kStart};
};

TEST_F(WaitLooksTest, APortIsLookedAtAgainOnlyWhenItsTickHasCome) {
    int fastLooks = 0, slowLooks = 0, quietLooks = 0;
    attach(1, 1, 0, &fastLooks);
    attach(2, 10, 0, &slowLooks);
    attach(3, 0, 0, &quietLooks);
    int32_t ports[] = {1, 2, 3};
    EXPECT_EQ(WaitPorts(ports, 3, PLK_WAIT_RX, 30), 0);
    EXPECT_EQ(clock.tick() - kStart, 30u);
    // The first look, one a tick for the fast port, one every 10 ticks for
    // the slow one, and every port once more when the time was up.
    EXPECT_EQ(fastLooks, 1 + 30 + 1);
    EXPECT_EQ(slowLooks, 1 + 3 + 1);
    EXPECT_EQ(quietLooks, 1 + 1);
}

TEST_F(WaitLooksTest, APortReadyAtItsOwnTickEndsTheWaitThen) {
    int fastLooks = 0, slowLooks = 0;
    attach(1, 1, 0, &fastLooks);
    attach(2, 10, 3, &slowLooks);  // ready at its third look: tick 20
    int32_t ports[] = {1, 2};
    EXPECT_EQ(WaitPorts(ports, 2, PLK_WAIT_RX, 100), 1);
    EXPECT_EQ(clock.tick() - kStart, 20u);
    EXPECT_EQ(slowLooks, 3);
    EXPECT_EQ(fastLooks, 1 + 20);
}

}  // namespace
