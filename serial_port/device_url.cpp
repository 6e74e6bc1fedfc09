// SPDX-License-Identifier: MIT
#include "serial_port/device_url.h"

#include <cctype>
#include <cstring>

#include "serial_port/plk64.h"

namespace plk {
namespace {

// Also the length skipped in parseNetAddress, so host text starts right after the two slashes.
constexpr const char kSchemeEnd[] = "://";

struct Scheme {
    const char* name;
    NetKind kind;
};
// Names must stay lower case, since equalNoCase lowers only the text from the device.
constexpr Scheme kSchemes[] = {{"socket", NetKind::Raw}, {"rfc2217", NetKind::Rfc2217}};

bool equalNoCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

// Characters a host name or IPv4 address may hold (IDNA names come as
// ASCII); '%' and ':' only inside brackets, for an IPv6 zone.
bool hostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}
bool ipv6Char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '%';
}

// The five-character limit keeps value at 99999 or less, so it cannot overflow before the range
// check. "00080" gives 80, while "000080" is refused for its length. port is written only on
// success.
int32_t parsePort(const std::string& text, uint16_t& port) {
    if (text.empty() || text.size() > 5) return PLK_BAD_NET_PORT;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return PLK_BAD_NET_PORT;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) return PLK_BAD_NET_PORT;
    port = static_cast<uint16_t>(value);
    return 0;
}

}  // namespace

bool isNetworkDevice(const char* device) {
    if (device == nullptr) return false;
    const char* end = std::strstr(device, kSchemeEnd);
    if (end == nullptr || end == device) return false;
    for (const char* p = device; p < end; ++p) {
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '+' && *p != '-' && *p != '.')
            return false;
    }
    return true;
}

// A straight parse, scheme, host (bracketed or not) and port, each failure returning its own
// code.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
int32_t parseNetAddress(const char* device, NetAddress& out) {
    // Turns away a null device before the string is built from it, and guarantees that the find
    // below succeeds.
    if (!isNetworkDevice(device)) return PLK_BAD_ADDRESS;
    std::string text(device);
    std::size_t schemeEnd = text.find(kSchemeEnd);
    std::string scheme = text.substr(0, schemeEnd);
    bool known = false;
    for (const Scheme& s : kSchemes) {
        if (equalNoCase(scheme, s.name)) {
            out.kind = s.kind;
            known = true;
        }
    }
    if (!known) return PLK_BAD_ADDRESS;

    std::string rest = text.substr(schemeEnd + std::strlen(kSchemeEnd));
    std::string portText;
    if (!rest.empty() && rest[0] == '[') {
        // An index of 1 means empty brackets, "[]".
        std::size_t close = rest.find(']');
        if (close == std::string::npos || close == 1) return PLK_BAD_ADDRESS;
        out.host = rest.substr(1, close - 1);
        for (char c : out.host) {
            if (!ipv6Char(c)) return PLK_BAD_ADDRESS;
        }
        // Brackets are for IPv6 only, so "[localhost]:80" is refused.
        if (out.host.find(':') == std::string::npos) return PLK_BAD_ADDRESS;
        // In "[::1]:4000" the bracket closes at index 4, the colon is at 5 and the port text
        // starts at 6.
        if (close + 1 >= rest.size() || rest[close + 1] != ':') return PLK_BAD_NET_PORT;
        portText = rest.substr(close + 2);
    } else {
        // Without a colon the whole rest becomes the host, so a bad host is reported ahead of a
        // missing port. An IPv6 address without brackets fails too: "fe80::1" splits into "fe80"
        // and ":1", which is no port number.
        std::size_t colon = rest.find(':');
        out.host = rest.substr(0, colon);
        if (out.host.empty()) return PLK_BAD_ADDRESS;
        for (char c : out.host) {
            if (!hostChar(c)) return PLK_BAD_ADDRESS;
        }
        if (colon == std::string::npos) return PLK_BAD_NET_PORT;
        portText = rest.substr(colon + 1);
    }
    // Text after the port, even a closing slash, fails as a non-digit. By now kind and host are
    // already set in out, so a caller must not use them after a failure.
    return parsePort(portText, out.port);
}

}  // namespace plk
