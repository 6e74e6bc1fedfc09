/* SPDX-License-Identifier: MIT */
// U-Boot under QEMU as a test peer: one boot, its console on a unix socket
// that the test reads and types into, and relays to a pty on which
// serialxfer runs. The relay can damage one byte of a chosen packet on its
// way to U-Boot, once. QEMU is ended by its process id with a time limit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace clitest {

class UBootConsole {
  public:
    // Boots in dir (its socket lives there) and waits for the prompt.
    explicit UBootConsole(const std::string& dir);
    ~UBootConsole();
    UBootConsole(const UBootConsole&) = delete;
    UBootConsole& operator=(const UBootConsole&) = delete;

    // Whether QEMU and U-Boot can run here at all (the firmware and the
    // emulator are installed); why() says what is missing otherwise.
    static bool available(std::string& why);
    // QEMU booting U-Boot with its console on a unix socket server at
    // socketPath; the guest starts once a client connects.
    static std::vector<std::string> emulatorCommand(const std::string& socketPath);

    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    // The pty's path for serialxfer's --device.
    const std::string& toolEnd() const { return slavePath_; }

    // Types a command line and returns the output up to the next prompt.
    std::string command(const std::string& line, double seconds = 10);
    // Types a command line without waiting for anything.
    void type(const std::string& line);
    // Types a load command and leaves its output up to the first 'C' on the
    // pty, for the sender that starts next (what was on the pty before is
    // dropped). False when no 'C' came.
    bool startLoad(const std::string& line);
    // Relays between the pty and the console until tool has ended (at most
    // seconds), then until the prompt (at most 5 s more). damagePacket >= 0
    // flips one data byte of the first packet with that number sent to
    // U-Boot. Returns U-Boot's output; what went to U-Boot is in sentToBoard().
    std::string relayWhile(Child& tool, double seconds, int damagePacket = -1);
    const std::string& sentToBoard() const { return sentToBoard_; }
    // Brings an unfinished load back to the prompt (CANs, then Ctrl-C).
    bool recover();

  private:
    std::string readUntil(const std::string& marker, double seconds);
    void writeAll(int fd, const std::string& bytes);

    std::unique_ptr<Child> qemu_;
    int socket_ = -1;
    int master_ = -1;
    int slaveHold_ = -1;  // keeps the pty up while serialxfer has it closed
    std::string slavePath_;
    std::string sentToBoard_;
    bool ok_ = false;
    std::string why_;
};

// CRC-32 as U-Boot's crc32 command prints it.
unsigned long crc32Of(const std::string& data);

}  // namespace clitest
