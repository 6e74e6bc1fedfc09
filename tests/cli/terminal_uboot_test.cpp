// SPDX-License-Identifier: MIT
// serialxfer terminal as a bootloader's console: U-Boot (Debian's u-boot-qemu)
// under QEMU, its console bridged to a pty by socat, the terminal in tmux.
// The user stops the autoboot, types loady, sends a file with YMODEM from
// the menu and checks it with U-Boot's crc32 on the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/pty_link.h"
#include "tests/support/tmux_session.h"
#include "tests/support/uboot_console.h"

namespace {

constexpr const char* kLoadAddress = "0x40200000";
constexpr double kBootSeconds = 60;
constexpr double kScreenSeconds = 20;

bool appears(const std::string& path, double seconds) {
    for (double waited = 0; waited < seconds; waited += 0.05) {
        if (clitest::fileExists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string crcText(const std::string& data) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", clitest::crc32Of(data));
    return text;
}

TEST(TerminalOnABootloader, LoadyFromTheMenuArrivesAsU_BootsCrc32Shows) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("tmux");
    std::string missing;
    if (!clitest::UBootConsole::available(missing)) {
        if (!clitest::runningUnderCi()) GTEST_SKIP() << missing;
        FAIL() << missing;
    }
    clitest::TempDir dir;
    const std::string data = clitest::sampleBytes(40000, 9);
    clitest::writeFile(dir / "image.bin", data);

    clitest::Child qemu(clitest::UBootConsole::emulatorCommand(dir / "console.sock"));
    ASSERT_TRUE(appears(dir / "console.sock", 10)) << "QEMU opened no console: " << qemu.err();
    clitest::Child bridge(
        {"socat", "pty,raw,echo=0,link=" + dir / "board", "unix-connect:" + dir / "console.sock"});
    ASSERT_TRUE(appears(dir / "board", 10)) << "socat made no pty";

    clitest::TmuxSession term(clitest::toolPath() + " terminal --device " + dir / "board", 100, 30,
                              dir.path());
    ASSERT_TRUE(term.ok());
    // Any key stops the autoboot; Enter until the prompt shows (the screen
    // keeps no blank at a line's end: "=>", not "=> ").
    std::string screen;
    auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::duration<double>(kBootSeconds);
    while (std::chrono::steady_clock::now() < giveUpAt && screen.find("=>") == std::string::npos) {
        term.sendKeys({"Enter"});
        screen = term.waitForScreen("=>", 1);
    }
    ASSERT_NE(screen.find("=>"), std::string::npos) << "no U-Boot prompt:\n" << screen;

    term.type(std::string("loady ") + kLoadAddress);
    term.sendKeys({"Enter"});
    screen = term.waitForScreen("Ready for binary", kScreenSeconds);
    ASSERT_NE(screen.find("Ready for binary"), std::string::npos) << screen;
    term.sendKeys({"C-t", "s"});
    term.waitForScreen("files to send:", kScreenSeconds);
    term.type("image.bin");
    term.sendKeys({"Enter"});
    term.waitForScreen("protocol", kScreenSeconds);
    term.sendKeys({"C-u"});
    term.type("ymodem");
    term.sendKeys({"Enter"});
    screen = term.waitForScreen("sending done", 90);
    ASSERT_NE(screen.find("sending done"), std::string::npos) << screen;

    char size[16];
    std::snprintf(size, sizeof size, "%zx", data.size());
    term.type(std::string("crc32 ") + kLoadAddress + " " + size);
    term.sendKeys({"Enter"});
    screen = term.waitForScreen("==> ", kScreenSeconds);
    EXPECT_NE(screen.find("==> " + crcText(data)), std::string::npos) << screen;

    term.sendKeys({"C-t", "q"});
    term.waitForScreen("bye", kScreenSeconds);
    bridge.signal(SIGTERM);
    qemu.signal(SIGTERM);
    EXPECT_TRUE(qemu.wait(10)) << "QEMU did not end";
}

}  // namespace
