// SPDX-License-Identifier: MIT
// Connecting to a host name's addresses, here loopback addresses of the
// test's own listeners: one that never answers costs a moment, not the whole
// time limit; the first connection made wins and no other socket stays open.
#include "serial_port/network/net_connect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "serial_port/plk64.h"
#include "tests/support/fake_server.h"
#include "tests/support/pty_pair.h"

namespace {

using plk::net::Clock;
using testsupport::FakeServer;

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Loopback addresses with the given ports, linked in order as a lookup
// gives them.
class AddressList {
  public:
    explicit AddressList(const std::vector<uint16_t>& ports)
        : addresses_(ports.size()), infos_(ports.size()) {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            addresses_[i] = loopback(ports[i]);
            addrinfo& info = infos_[i];
            info.ai_family = AF_INET;
            info.ai_socktype = SOCK_STREAM;
            info.ai_protocol = IPPROTO_TCP;
            info.ai_addrlen = sizeof addresses_[i];
            info.ai_addr = reinterpret_cast<sockaddr*>(&addresses_[i]);
            info.ai_next = i + 1 < ports.size() ? &infos_[i + 1] : nullptr;
        }
    }
    const addrinfo* first() const { return infos_.empty() ? nullptr : infos_.data(); }

  private:
    std::vector<sockaddr_in> addresses_;
    std::vector<addrinfo> infos_;
};

// A listener that answers no connection request: connections of the test's
// own, never accepted, fill its queue, and the system then drops requests.
class SilentListener {
  public:
    SilentListener() : server_(false, 0) {
        sockaddr_in address = loopback(server_.port());
        for (int i = 0; i < 8 && server_.ok() && !silent_; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            fillers_.push_back(fd);
            (void)connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            pollfd watch{fd, POLLOUT, 0};
            silent_ = poll(&watch, 1, 300) == 0;
        }
    }
    ~SilentListener() {
        for (int fd : fillers_) close(fd);
    }
    bool silent() const { return silent_; }
    uint16_t port() const { return server_.port(); }

  private:
    FakeServer server_;
    std::vector<int> fillers_;
    bool silent_ = false;
};

enum class Listener { Silent, Working, Closed };

struct ConnectCase {
    const char* name;
    std::vector<Listener> addresses;
    uint32_t limitMs;
    int32_t expected;
    // Real time the whole connect may take; with a silent address and an
    // answering one, the stagger's fraction of a second and a generous margin.
    uint32_t withinMs;
    uint32_t atLeastMs;
};

void PrintTo(const ConnectCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectAny : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectAny, TakesTheFirstAddressThatAnswers) {
    const ConnectCase& c = GetParam();
    std::vector<std::unique_ptr<SilentListener>> silent;
    std::vector<std::unique_ptr<FakeServer>> servers;
    FakeServer* working = nullptr;
    std::vector<uint16_t> ports;
    for (Listener kind : c.addresses) {
        if (kind == Listener::Silent) {
            silent.push_back(std::make_unique<SilentListener>());
            if (!silent.back()->silent()) GTEST_SKIP() << "no listener here drops requests";
            ports.push_back(silent.back()->port());
        } else {
            servers.push_back(std::make_unique<FakeServer>());
            ASSERT_TRUE(servers.back()->ok());
            ports.push_back(servers.back()->port());
            if (kind == Listener::Working) working = servers.back().get();
            // Listens only for the moment it takes to learn a free port.
            if (kind == Listener::Closed) servers.back().reset();
        }
    }
    AddressList list(ports);
    int before = testsupport::openDescriptorCount();
    plk::net::SocketHandle socket = plk::net::kNoSocket;
    auto started = Clock::now();
    int32_t result =
        plk::net::connectAny(list.first(), started + std::chrono::milliseconds(c.limitMs), socket);
    auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    EXPECT_EQ(result, c.expected);
    EXPECT_LT(tookMs, c.withinMs);
    EXPECT_GE(tookMs, c.atLeastMs);
    if (result == 0) {
        ASSERT_NE(socket, plk::net::kNoSocket);
        EXPECT_EQ(testsupport::openDescriptorCount(), before + 1) << "one socket, the winner's";
        ASSERT_NE(working, nullptr);
        EXPECT_TRUE(working->accept());
        EXPECT_EQ(send(static_cast<int>(socket), "hi", 2, MSG_NOSIGNAL), 2);
        EXPECT_EQ(working->receive(2), "hi");
        close(static_cast<int>(socket));
    } else {
        EXPECT_EQ(socket, plk::net::kNoSocket);
        EXPECT_EQ(testsupport::openDescriptorCount(), before);
    }
}

using L = Listener;

INSTANTIATE_TEST_SUITE_P(
    Addresses, ConnectAny,
    ::testing::Values(
        ConnectCase{"OneWorking", {L::Working}, 5000, 0, 1000, 0},
        // The next address is tried a quarter of a second into the silence.
        ConnectCase{"SilentThenWorking", {L::Silent, L::Working}, 5000, 0, 1500, 200},
        ConnectCase{"TwoSilentThenWorking", {L::Silent, L::Silent, L::Working}, 5000, 0, 2000, 400},
        // A refusal lets the next address go at once.
        ConnectCase{"ClosedThenWorking", {L::Closed, L::Working}, 5000, 0, 200, 0},
        ConnectCase{"WorkingThenSilent", {L::Working, L::Silent}, 5000, 0, 200, 0},
        ConnectCase{"ClosedOnly", {L::Closed}, 5000, PLK_REFUSED, 1000, 0},
        ConnectCase{"SilentOnlyTimesOutAtTheLimit", {L::Silent}, 1000, PLK_TIMEOUT, 2500, 950},
        ConnectCase{"SilentAndClosedTimeOut", {L::Silent, L::Closed}, 1000, PLK_TIMEOUT, 2500, 950},
        ConnectCase{"NoAddress", {}, 5000, PLK_UNKNOWN_HOST, 200, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
