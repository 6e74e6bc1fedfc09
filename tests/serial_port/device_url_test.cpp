// SPDX-License-Identifier: MIT
// Network addresses as OpenPort reads them: what is a network device at all,
// and each malformed form with its own code.
#include "serial_port/device_url.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "serial_port/plk64.h"

namespace {

using plk::NetAddress;
using plk::NetKind;

// Checks the two stages a device string passes through: isNetworkDevice decides whether it names a
// network device at all, and parseNetAddress then splits it into kind, host and port or returns a
// code. The first stage looks just at the form of the prefix, so an unknown scheme still counts as
// a network device and fails later with its own code. The table below drives the second stage, one
// row per test.
TEST(DeviceUrl, OnlySchemePrefixesAreNetworkDevices) {
    EXPECT_TRUE(plk::isNetworkDevice("socket://localhost:1"));
    EXPECT_TRUE(plk::isNetworkDevice("rfc2217://[::1]:1"));
    EXPECT_TRUE(plk::isNetworkDevice("telnet://x:1"));  // a scheme, if not one we speak
    EXPECT_FALSE(plk::isNetworkDevice("/dev/ttyS0"));
    EXPECT_FALSE(plk::isNetworkDevice("/tmp/odd://name"));
    EXPECT_FALSE(plk::isNetworkDevice("://x:1"));
    EXPECT_FALSE(plk::isNetworkDevice("COM3"));
    EXPECT_FALSE(plk::isNetworkDevice(nullptr));
}

// One row of the table. When result is not 0 the last three fields are fillers that the test does
// not compare.
struct UrlCase {
    const char* url;
    int32_t result;
    NetKind kind;
    const char* host;
    uint16_t port;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UrlCase; a failing row is then shown by its URL.
void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << c.url;
}

class Urls : public ::testing::TestWithParam<UrlCase> {};

TEST_P(Urls, ParseToAddressOrCode) {
    const UrlCase& c = GetParam();
    NetAddress address;
    ASSERT_EQ(plk::parseNetAddress(c.url, address), c.result);
    // After a refusal the contents of address are not checked, so no row pins what a failed parse
    // leaves there.
    if (c.result != 0) return;
    EXPECT_EQ(address.kind, c.kind);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
}

constexpr NetKind kRaw = NetKind::Raw;
constexpr NetKind kTelnet = NetKind::Rfc2217;

// Accepted rows show that scheme case is ignored, brackets are stripped from the host while a zone
// such as %eth0 stays, and 1 and 65535 are valid ports. A missing closing bracket is an address
// error, but text other than a colon after the bracket is a port error.
INSTANTIATE_TEST_SUITE_P(
    DeviceUrl, Urls,
    ::testing::Values(UrlCase{"socket://127.0.0.1:2000", 0, kRaw, "127.0.0.1", 2000},
                      UrlCase{"rfc2217://serial-host.example:7000", 0, kTelnet,
                              "serial-host.example", 7000},
                      UrlCase{"SOCKET://localhost:1", 0, kRaw, "localhost", 1},
                      UrlCase{"rfc2217://[::1]:65535", 0, kTelnet, "::1", 65535},
                      UrlCase{"socket://[fe80::1%eth0]:22", 0, kRaw, "fe80::1%eth0", 22},
                      UrlCase{"telnet://host:23", PLK_BAD_ADDRESS, kRaw, "", 0},
                      UrlCase{"socket://:2000", PLK_BAD_ADDRESS, kRaw, "", 0},
                      UrlCase{"socket://ho st:2000", PLK_BAD_ADDRESS, kRaw, "", 0},
                      UrlCase{"socket://[::1:2000", PLK_BAD_ADDRESS, kRaw, "", 0},
                      UrlCase{"socket://[]:2000", PLK_BAD_ADDRESS, kRaw, "", 0},
                      UrlCase{"socket://[localhost]:2000", PLK_BAD_ADDRESS, kRaw, "", 0},
                      UrlCase{"socket://host", PLK_BAD_NET_PORT, kRaw, "", 0},
                      UrlCase{"socket://host:", PLK_BAD_NET_PORT, kRaw, "", 0},
                      UrlCase{"socket://host:0", PLK_BAD_NET_PORT, kRaw, "", 0},
                      UrlCase{"socket://host:65536", PLK_BAD_NET_PORT, kRaw, "", 0},
                      UrlCase{"socket://host:123456", PLK_BAD_NET_PORT, kRaw, "", 0},
                      UrlCase{"socket://host:-1", PLK_BAD_NET_PORT, kRaw, "", 0},
                      UrlCase{"socket://host:80x", PLK_BAD_NET_PORT, kRaw, "", 0},
                      UrlCase{"rfc2217://host:2000?ign_set_control", PLK_BAD_NET_PORT, kRaw, "", 0},
                      UrlCase{"socket://[::1]", PLK_BAD_NET_PORT, kRaw, "", 0},
                      UrlCase{"socket://[::1]2000", PLK_BAD_NET_PORT, kRaw, "", 0}),
    [](const auto& info) {
        std::string name;
        // Test names may hold just letters, digits and underscores. The cast matters because
        // isalnum is undefined for negative char values.
        for (const char* p = info.param.url; *p != '\0'; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name + "_" + std::to_string(info.index);
    });

}  // namespace
