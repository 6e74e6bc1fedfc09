// SPDX-License-Identifier: MIT
// Rates outside the termios list reach the device as numbers.
#include <gtest/gtest.h>

#include <cstdint>

#include "serial_port/plk64.h"
#include "tests/serial_port/port_fixture.h"
#include "tests/serial_port/tty_rate_probe.h"
#include "tests/support/pty_pair.h"

namespace {

// Opens port 3 on a pseudo-terminal at each listed rate and reads the rate back from the slave
// side, so the check rests on the terminal and not on the port's own word. The same is then
// repeated through OpenPortOnHandles, with the slave descriptor serving for both directions.
class AnyLineRate : public testsupport::PortTest, public ::testing::WithParamInterface<int32_t> {
  protected:
    testsupport::PtyPair pty;
};

TEST_P(AnyLineRate, TheDeviceRunsAtTheRateAsked) {
    ASSERT_EQ(OpenPort(3, pty.slaveName().c_str(), GetParam()), 0);
    EXPECT_EQ(testsupport::ttyOutputRate(pty.slave()), GetParam());
    ASSERT_EQ(ClosePort(3), 0);
    ASSERT_EQ(OpenPortOnHandles(3, pty.slave(), pty.slave(), GetParam()), 0);
    EXPECT_EQ(testsupport::ttyOutputRate(pty.slave()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rates, AnyLineRate,
                         ::testing::Values(9600, 921600, 1000000, 1500000, 3000000, 4000000, 250000,
                                           31250));

}  // namespace
