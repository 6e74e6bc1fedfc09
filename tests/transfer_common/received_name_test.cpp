// SPDX-License-Identifier: MIT
// The device names that Windows opens in place of a file, recognised in
// every spelling it accepts, and ordinary names that merely resemble them.
#include "transfer_common/received_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "tests/support/received_names.h"

namespace {

struct DeviceNameCase {
    const char* name;
    bool device;
};

void PrintTo(const DeviceNameCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowsDeviceNames : public ::testing::TestWithParam<DeviceNameCase> {};

TEST_P(WindowsDeviceNames, AreToldFromFileNames) {
    EXPECT_EQ(xfer::windowsDeviceName(GetParam().name), GetParam().device) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, WindowsDeviceNames,
    ::testing::Values(
        DeviceNameCase{"NUL", true}, DeviceNameCase{"nul", true}, DeviceNameCase{"Con", true},
        DeviceNameCase{"PRN", true}, DeviceNameCase{"aux", true}, DeviceNameCase{"COM1", true},
        DeviceNameCase{"com9", true}, DeviceNameCase{"LPT1", true}, DeviceNameCase{"lpt9", true},
        DeviceNameCase{"CONIN$", true}, DeviceNameCase{"conout$", true},
        DeviceNameCase{"COM\xB9", true}, DeviceNameCase{"LPT\xB2", true},
        // An extension, trailing dots and blanks do not make a file of it.
        DeviceNameCase{"NUL.txt", true}, DeviceNameCase{"com1.tar.gz", true},
        DeviceNameCase{"AUX.", true}, DeviceNameCase{"nul...", true}, DeviceNameCase{"CON ", true},
        DeviceNameCase{"COM1 .log", true},
        // Names that only look alike are files.
        DeviceNameCase{"COM0", false}, DeviceNameCase{"COM10", false}, DeviceNameCase{"LPT", false},
        DeviceNameCase{"NULL", false}, DeviceNameCase{"nul_data.txt", false},
        DeviceNameCase{"CONSOLE", false}, DeviceNameCase{" NUL", false},
        DeviceNameCase{"a.NUL", false}, DeviceNameCase{"COM1x", false}, DeviceNameCase{"", false}),
    [](const auto& info) {
        std::string out;
        for (const char* p = info.param.name; *p != '\0'; ++p) {
            auto c = static_cast<unsigned char>(*p);
            out += std::isalnum(c) != 0 && c < 0x80 ? static_cast<char>(c) : '_';
        }
        return "n" + std::to_string(info.index) + "_" + out;
    });

// The shared table: what the libraries accept, under either set of rules,
// and on this platform.
TEST(ReceivedNameCheck, AcceptsWhatTheTableAccepts) {
    for (const testsupport::ReceivedNameCase& c : testsupport::kReceivedNames) {
        EXPECT_EQ(xfer::checkReceivedName(c.name, false).fault == xfer::NameFault::None,
                  c.posixAccepts)
            << c.name;
        EXPECT_EQ(xfer::checkReceivedName(c.name, true).fault == xfer::NameFault::None,
                  c.windowsAccepts)
            << c.name;
        EXPECT_EQ(xfer::acceptableReceivedName(c.name),
                  platform::deviceNamesReserved() ? c.windowsAccepts : c.posixAccepts)
            << c.name;
    }
}

}  // namespace
