// SPDX-License-Identifier: MIT
// SetLineFormat: framing and hardware flow control on a terminal, refused on
// lines that have none and for values outside the ranges.
#include <gtest/gtest.h>
#include <termios.h>

#include <cstdint>

#include "serial_port/plk64.h"
#include "tests/serial_port/port_fixture.h"
#include "tests/support/pty_pair.h"

namespace {

// Applies line formats to an open port and reads the terminal's own flags back through the slave
// descriptor. Accepted formats run as a table, each on a new pseudo-terminal. The refusals run in
// one test whose order matters, since it goes from an unopened port to an open one and then to a
// connected pair. The pair takes the two indexes after this one.
constexpr int32_t kPort = 20;

struct FormatCase {
    const char* name;
    int32_t dataBits, parity, stopBits, flow;
    // Compared for equality under the whole mask, so a bit left out here must be clear: 8N2
    // expects CS8 | CSTOPB and therefore no parity and no CRTSCTS.
    tcflag_t expected;  // the CSIZE, PARENB, PARODD, CSTOPB and CRTSCTS bits
};

class LineFormat : public testsupport::PortTest, public ::testing::WithParamInterface<FormatCase> {
  protected:
    testsupport::PtyPair pty;
};

TEST_P(LineFormat, SetsTheTerminalsFraming) {
    const FormatCase& c = GetParam();
    ASSERT_EQ(OpenPort(kPort, pty.slaveName().c_str(), 9600), 0);
    ASSERT_EQ(SetLineFormat(kPort, c.dataBits, c.parity, c.stopBits, c.flow), 0);
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS), c.expected);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600)) << "the rate is kept";
    EXPECT_EQ(t.c_lflag & ICANON, 0u) << "still raw";
}

// A pseudo-terminal keeps only 8 data bits without parity; stop bits and
// RTS/CTS it keeps.
INSTANTIATE_TEST_SUITE_P(
    Formats, LineFormat,
    ::testing::Values(FormatCase{"8N1", 8, PLK_PARITY_NONE, 1, PLK_FLOW_NONE, CS8},
                      FormatCase{"8N2", 8, PLK_PARITY_NONE, 2, PLK_FLOW_NONE, CS8 | CSTOPB},
                      FormatCase{"8N1RtsCts", 8, PLK_PARITY_NONE, 1, PLK_FLOW_RTS_CTS,
                                 CS8 | CRTSCTS}),
    [](const auto& info) { return std::string(info.param.name); });

using LineFormatRefusals = testsupport::PortTest;

TEST_F(LineFormatRefusals, OutOfRangeValuesAndLinesWithoutFraming) {
    testsupport::PtyPair pty;
    // These values are valid, so the code can come just from the port not being open yet.
    EXPECT_EQ(SetLineFormat(kPort, 8, 0, 1, 0), PLK_NOT_OPEN);
    ASSERT_EQ(OpenPort(kPort, pty.slaveName().c_str(), 9600), 0);
    // From here each call has one value out of range and the rest valid, which ties every
    // PLK_RANGE to a single argument.
    EXPECT_EQ(SetLineFormat(kPort, 4, PLK_PARITY_NONE, 1, PLK_FLOW_NONE), PLK_RANGE);
    EXPECT_EQ(SetLineFormat(kPort, 9, PLK_PARITY_NONE, 1, PLK_FLOW_NONE), PLK_RANGE);
    EXPECT_EQ(SetLineFormat(kPort, 8, 3, 1, PLK_FLOW_NONE), PLK_RANGE);
    EXPECT_EQ(SetLineFormat(kPort, 8, PLK_PARITY_NONE, 3, PLK_FLOW_NONE), PLK_RANGE);
    EXPECT_EQ(SetLineFormat(kPort, 8, PLK_PARITY_NONE, 1, 2), PLK_RANGE);
    // Read before the 7E1 request below, which passes the range check and gets as far as the
    // device.
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8))
        << "a refused setting changes nothing";
    EXPECT_EQ(SetLineFormat(kPort, 7, PLK_PARITY_EVEN, 1, PLK_FLOW_NONE), PLK_IO_ERROR)
        << "a framing the device does not keep is reported";
    // Joins ports 21 and 22 to each other with no terminal behind them, so even plain 8N1 is
    // refused.
    ASSERT_EQ(ConnectPorts(kPort + 1, kPort + 2, 0), 0);
    EXPECT_EQ(SetLineFormat(kPort + 1, 8, PLK_PARITY_NONE, 1, PLK_FLOW_NONE), PLK_RANGE);
}

}  // namespace
