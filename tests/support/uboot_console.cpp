// SPDX-License-Identifier: MIT
#include "tests/support/uboot_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/pty_link.h"

namespace clitest {
namespace {

// Boots U-Boot in QEMU and places the test between its console socket and a pty that a transfer
// tool opens. The constructor connects, interrupts the autoboot and then sets up the pty; ok()
// turns true only after all of that. A transfer starts with startLoad(), which passes the
// receiver's first output to the pty, and goes on in relayWhile(), which copies both ways and can
// damage a byte. Waits are bounded by deadlines on the monotonic clock.
constexpr const char* kFirmware = "/usr/lib/u-boot/qemu_arm64/u-boot.bin";
constexpr const char* kEmulator = "qemu-system-aarch64";
// The prompt at the start of a line ("==> " in crc32's answer is not one).
constexpr const char* kPrompt = "\n=> ";
constexpr double kBootSeconds = 30;
// QEMU is stopped by a signal with this much time to end before SIGKILL.
constexpr double kStopSeconds = 5;

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void pause(double seconds) {
    // The whole time goes into the nanosecond field, so seconds must stay below 1; nanosleep
    // rejects larger values.
    timespec t{0, static_cast<long>(seconds * 1e9)};
    nanosleep(&t, nullptr);
}

int connectTo(const std::string& path, double seconds) {
    double giveUpAt = now() + seconds;
    while (now() < giveUpAt) {
        // QEMU needs a moment to create its socket, so a failed connect is retried with a fresh
        // descriptor every 0.05 s.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // writeAll() relies on this: a full socket makes write return at once, so its time
            // limit can take effect.
            fcntl(fd, F_SETFL, O_NONBLOCK);
            return fd;
        }
        close(fd);
        pause(0.05);
    }
    return -1;
}

// End of file, an error and no data all give an empty string.
std::string readSome(int fd) {
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

bool UBootConsole::available(std::string& why) {
    if (access(kFirmware, R_OK) != 0) {
        why = std::string("U-Boot for QEMU is not installed (") + kFirmware +
              "; Debian package u-boot-qemu)";
        return false;
    }
    if (!peerAvailable(kEmulator)) {
        why = std::string(kEmulator) + " is not installed (Debian package qemu-system-arm)";
        return false;
    }
    return true;
}

std::vector<std::string> UBootConsole::emulatorCommand(const std::string& socketPath) {
    return {peerCommand(kEmulator),
            "-M",
            "virt",
            "-cpu",
            "cortex-a57",
            "-m",
            "512",
            "-display",
            "none",
            "-nic",
            "none",
            "-monitor",
            "none",
            "-chardev",
            "socket,id=c0,path=" + socketPath + ",server=on,wait=on",
            "-serial",
            "chardev:c0",
            "-bios",
            kFirmware};
}

UBootConsole::UBootConsole(const std::string& dir) {
    if (!available(why_)) return;
    std::string socketPath = dir + "/console.sock";
    qemu_ = std::make_unique<Child>(emulatorCommand(socketPath));
    socket_ = connectTo(socketPath, 10);
    if (socket_ < 0) {
        why_ = "QEMU did not open its console socket: " + qemu_->err();
        return;
    }
    // Any key stops the autoboot; the prompt follows.
    double giveUpAt = now() + kBootSeconds;
    std::string seen;
    // Output gathers in seen across rounds, so a prompt split between two reads is still found.
    while (now() < giveUpAt && seen.find(kPrompt) == std::string::npos) {
        writeAll(socket_, "\r");
        seen += readUntil(kPrompt, 0.3);
    }
    if (seen.find(kPrompt) == std::string::npos) {
        why_ = "U-Boot gave no prompt: " + seen.substr(0, 400);
        return;
    }
    // The marker is a byte not expected in prompts, so this reads for the full 0.3 s and discards
    // what comes.
    readUntil("\x01", 0.3);  // the prompts of the extra keys

    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        why_ = "no pty";
        return;
    }
    slavePath_ = ptsname(master_);
    slaveHold_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios mode{};
    tcgetattr(slaveHold_, &mode);
    // Without raw mode the terminal layer would echo and translate bytes, which would corrupt
    // binary packets.
    cfmakeraw(&mode);
    tcsetattr(slaveHold_, TCSANOW, &mode);
    ok_ = true;
}

UBootConsole::~UBootConsole() {
    if (slaveHold_ >= 0) close(slaveHold_);
    if (master_ >= 0) close(master_);
    if (socket_ >= 0) close(socket_);
    if (qemu_) {
        qemu_->signal(SIGTERM);
        // After SIGKILL, the wait below collects the ended process.
        if (!qemu_->wait(kStopSeconds)) qemu_->signal(SIGKILL);
        qemu_->wait(kStopSeconds);
    }
}

void UBootConsole::writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    double giveUpAt = now() + 5;
    // Short writes continue where they stopped. After 5 seconds the rest is dropped without notice
    // to the caller.
    while (done < bytes.size() && now() < giveUpAt) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 10);
        }
    }
}

std::string UBootConsole::readUntil(const std::string& marker, double seconds) {
    std::string out;
    double giveUpAt = now() + seconds;
    while (now() < giveUpAt) {
        pollfd p{socket_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) out += readSome(socket_);
        // Searches all the output so far, so a marker may span reads. Bytes that came with it are
        // returned too, and a timeout returns whatever arrived.
        if (out.find(marker) != std::string::npos) break;
    }
    return out;
}

void UBootConsole::type(const std::string& line) {
    writeAll(socket_, line + "\r");
}

bool UBootConsole::startLoad(const std::string& line) {
    tcflush(slaveHold_, TCIOFLUSH);
    type(line);
    std::string said = readUntil("C", 10);
    // The 'C' has been taken off the socket by now, so it is put on the pty, where the sender will
    // look for it.
    writeAll(master_, said);
    return said.find('C') != std::string::npos;
}

std::string UBootConsole::command(const std::string& line, double seconds) {
    type(line);
    return readUntil(kPrompt, seconds);
}

std::string UBootConsole::relayWhile(Child& tool, double seconds, int damagePacket) {
    std::string fromBoard;
    sentToBoard_.clear();
    size_t damageAt = std::string::npos;  // index in sentToBoard_ of the byte to flip
    double giveUpAt = now() + seconds;
    double promptBy = 0;  // once the tool has ended: U-Boot's last words
    auto endsWithPrompt = [&] {
        size_t n = std::strlen(kPrompt);
        return fromBoard.size() >= n && fromBoard.compare(fromBoard.size() - n, n, kPrompt) == 0;
    };
    for (;;) {
        // Zero means the relay is still running. Once the tool ends or time is up, promptBy
        // becomes the deadline for the closing prompt, and it is set only once.
        if (promptBy == 0 && (tool.wait(0) || now() > giveUpAt)) promptBy = now() + 5;
        if (promptBy != 0 && (now() > promptBy || endsWithPrompt())) break;
        pollfd p[2] = {{socket_, POLLIN, 0}, {master_, POLLIN, 0}};
        if (poll(p, 2, 10) <= 0) continue;
        if (p[0].revents & POLLIN) {
            std::string bytes = readSome(socket_);
            fromBoard += bytes;
            // After the tool has ended, output is only collected, as no reader is left on the pty.
            if (promptBy == 0) writeAll(master_, bytes);
        }
        if (p[1].revents & POLLIN) {
            std::string bytes = readSome(master_);
            size_t base = sentToBoard_.size();
            sentToBoard_ += bytes;
            if (damagePacket >= 0 && damageAt == std::string::npos) {
                // Header, number, complement: flip the packet's tenth data byte.
                for (size_t i = base >= 2 ? base - 2 : 0; i + 2 < sentToBoard_.size(); ++i) {
                    auto at = [&](size_t k) { return static_cast<unsigned char>(sentToBoard_[k]); };
                    // 0x01 and 0x02 open XMODEM packets of 128 and 1024 bytes. Packet 5 is
                    // recognised by 05 FA after that byte, since 255 - 5 is 250.
                    if ((at(i) == 0x01 || at(i) == 0x02) && at(i + 1) == damagePacket &&
                        at(i + 2) == 255 - damagePacket) {
                        // Three header bytes and nine data bytes are skipped: a header at index
                        // 1000 puts the damage at 1012.
                        damageAt = i + 3 + 9;
                        break;
                    }
                }
            }
            // The chosen byte may come in a later read than its header, so damageAt waits until a
            // chunk contains it.
            if (damageAt != std::string::npos && damageAt >= base &&
                damageAt < sentToBoard_.size()) {
                // Only the outgoing copy changes; sentToBoard_ keeps the byte as the tool sent it.
                bytes[damageAt - base] = static_cast<char>(bytes[damageAt - base] ^ 0x20);
                // Ends the search, so the same packet passes unchanged when it is sent again.
                damagePacket = -1;  // once
            }
            writeAll(socket_, bytes);
        }
    }
    return fromBoard;
}

bool UBootConsole::recover() {
    // Eight CAN bytes cancel a running transfer; then Ctrl-C and Return are tried up to five
    // times, with 2 seconds each for the prompt.
    writeAll(socket_, std::string(8, '\x18'));
    for (int i = 0; i < 5; ++i) {
        writeAll(socket_, "\x03\r");
        if (readUntil(kPrompt, 2).find(kPrompt) != std::string::npos) {
            readUntil("\x01", 0.3);
            return true;
        }
    }
    return false;
}

unsigned long crc32Of(const std::string& data) {
    // Bitwise CRC-32, lowest bit first. Empty data gives 0, and "123456789" gives CBF43926.
    unsigned long crc = 0xFFFFFFFFul;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320ul : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFul;
}

}  // namespace clitest
