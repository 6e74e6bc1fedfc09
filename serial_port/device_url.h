/* SPDX-License-Identifier: MIT */
// Network line addresses: "socket://HOST:PORT" (raw TCP) and
// "rfc2217://HOST:PORT" (telnet with the COM-PORT-OPTION). HOST is a name, an
// IPv4 address or an IPv6 address in brackets. Pure text handling.
#pragma once

#include <cstdint>
#include <string>

namespace plk {

enum class NetKind { Raw, Rfc2217 };

struct NetAddress {
    NetKind kind = NetKind::Raw;
    std::string host;  // without the brackets of an IPv6 literal
    uint16_t port = 0;
};

// True when device names a network line (it has a "scheme://" prefix), so
// that OpenPort hands it to the network backend instead of opening a tty.
bool isNetworkDevice(const char* device);

// Reads a network address: 0, or PLK_BAD_ADDRESS for an unknown scheme or a
// malformed host, PLK_BAD_NET_PORT for a port number that is missing, not
// decimal or outside 1..65535.
int32_t parseNetAddress(const char* device, NetAddress& out);

}  // namespace plk
