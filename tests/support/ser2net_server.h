/* SPDX-License-Identifier: MIT */
// ser2net, the serial server, started by a test with a configuration of its
// own: one raw TCP accepter and one telnet accepter with RFC 2217, both on
// 127.0.0.1 at free ports, in front of one tty device (our end of a socat
// pair). It runs in the foreground and is ended by its process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport {

// A TCP port on 127.0.0.1 that nothing listens on now.
uint16_t freeTcpPort();

class Ser2netServer {
  public:
    // ser2net's path, or empty when it is not installed (it lives in sbin).
    static std::string findSer2net();

    // Writes dir/ser2net.yaml for device at baud and starts ser2net; ready()
    // once both accepters listen (it waits up to 10 s for that).
    Ser2netServer(const std::string& dir, const std::string& device, int32_t baud = 115200);
    // Stops ser2net if it still runs.
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer&) = delete;
    Ser2netServer& operator=(const Ser2netServer&) = delete;

    bool ready() const { return ready_; }
    std::string rawUrl() const;     // socket://127.0.0.1:PORT
    std::string telnetUrl() const;  // rfc2217://127.0.0.1:PORT
    uint16_t rawPort() const { return rawPort_; }
    // ser2net's standard error so far.
    std::string log() const;
    // Ends ser2net at once (SIGKILL), as a server that goes away would.
    void kill();

  private:
    pid_t pid_ = -1;
    uint16_t rawPort_ = 0;
    uint16_t telnetPort_ = 0;
    std::string logPath_;
    bool ready_ = false;
};

}  // namespace testsupport
