/* SPDX-License-Identifier: MIT */
// A TCP server inside the test, on the loopback interface: it listens on a
// free port, and takes the one connection the port under test makes. Its
// side of the conversation is read and written by the test; only the answer
// a client waits for inside OpenPort (the telnet negotiation) is given by a
// helper thread, started before OpenPort and joined after it.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

namespace testsupport {

class FakeServer {
  public:
    // Listens on 127.0.0.1 (or ::1 with ipv6) at a free port; ok() false when
    // that cannot be had.
    explicit FakeServer(bool ipv6 = false, int backlog = 4);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    bool ok() const { return listener_ >= 0; }
    uint16_t port() const { return port_; }
    std::string url(const char* scheme) const;

    // Takes the waiting connection (up to 5 s); false when none came.
    bool accept();
    // On a helper thread: accepts, reads until the client's telnet opening
    // (15 bytes) is in, then sends answer and, with hangUpAfter, closes.
    // finishAnswer() joins it.
    void answerOpening(const std::string& answer, bool hangUpAfter = false);
    void finishAnswer();

    // Sends all of bytes on the accepted connection.
    void send(const std::string& bytes);
    // Sends bytes unless the client takes none of them for ms; false then, or
    // when the connection is gone.
    bool sendWithin(const std::string& bytes, int ms);
    // Reads until count bytes have come or 5 s have passed.
    std::string receive(std::size_t count);
    // Whatever arrives within ms.
    std::string receiveFor(int ms);
    // Closes the accepted connection.
    void hangUp();

  private:
    int listener_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
    bool ipv6_ = false;
    std::thread answerer_;
    std::string opening_;  // what the answerer read before answering

  public:
    // The client's opening as the answerer read it.
    const std::string& opening() const { return opening_; }
};

}  // namespace testsupport
