// SPDX-License-Identifier: MIT
// Loading an image into U-Boot (Debian's u-boot-qemu under QEMU) with loady:
// serialxfer's YMODEM sender against lrzsz's sb -k, in the same run, on the
// same board and pty, from the same start (U-Boot's first 'C' already waiting
// on the line). Prints the wall time of each and their ratio; every load is
// checked with U-Boot's crc32. Prints, never fails on a slow machine.
//
// Usage: uboot_load_bench [--size-kib N] [--runs N]
// Exits 1 only when a load that the sender called a success left wrong bytes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/pty_link.h"
#include "tests/support/uboot_console.h"

namespace {

constexpr const char* kLoadAddress = "0x40200000";
constexpr double kSenderSeconds = 120;

std::string hex(size_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", value);
    return text;
}

struct Load {
    double seconds = 0;
    int status = -1;
    bool intact = false;
};

Load loadOnce(clitest::UBootConsole& board, const std::vector<std::string>& sender,
              const std::string& dir, const std::string& data) {
    board.command(std::string("mw.b ") + kLoadAddress + " 5a " + hex(data.size() + 2048));
    Load load;
    if (!board.startLoad(std::string("loady ") + kLoadAddress)) return load;
    clitest::ChildOptions options;
    options.workDir = dir;
    if (sender[0] != clitest::toolPath()) {
        options.stdinPath = board.toolEnd();
        options.stdoutPath = board.toolEnd();
    }
    auto began = std::chrono::steady_clock::now();
    clitest::Child child(sender, options);
    board.relayWhile(child, kSenderSeconds);
    child.wait(5);
    load.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    load.status = child.status();
    std::string crc = board.command(std::string("crc32 ") + kLoadAddress + " " + hex(data.size()));
    char expected[16];
    std::snprintf(expected, sizeof expected, "%08lx", clitest::crc32Of(data));
    load.intact = crc.find(std::string("==> ") + expected) != std::string::npos;
    return load;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each run's line as it ends
    size_t sizeKib = 300;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size-kib") == 0)
            sizeKib = std::strtoul(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    }
    std::string why;
    if (!clitest::UBootConsole::available(why) || !clitest::peerAvailable("sb")) {
        std::printf("uboot_load_bench: skipped: %s\n",
                    why.empty() ? "sb is not installed" : why.c_str());
        return 0;
    }
    clitest::TempDir dir;
    clitest::UBootConsole board(dir.path());
    if (!board.ok()) {
        std::printf("uboot_load_bench: skipped: %s\n", board.why().c_str());
        return 0;
    }
    std::string data = clitest::sampleBytes(sizeKib * 1024, 41);
    clitest::writeFile(dir / "image.bin", data);
    std::vector<std::string> ours = {clitest::toolPath(), "send",     "--device",
                                     board.toolEnd(),     "-p",       "ymodem",
                                     "--quiet",           "image.bin"};
    std::vector<std::string> sb = {clitest::peerCommand("sb"), "-k", "-q", "image.bin"};

    std::printf("U-Boot loady of %zu KiB over a pty, %d runs (wall seconds)\n", sizeKib, runs);
    std::printf("%-4s %10s %10s %8s\n", "run", "serialxfer", "sb -k", "ratio");
    double oursTotal = 0, sbTotal = 0;
    bool wrong = false;
    for (int run = 1; run <= runs; ++run) {
        Load a = loadOnce(board, ours, dir.path(), data);
        Load b = loadOnce(board, sb, dir.path(), data);
        wrong = wrong || (a.status == 0 && !a.intact) || (b.status == 0 && !b.intact);
        oursTotal += a.seconds;
        sbTotal += b.seconds;
        std::printf("%-4d %9.2fs %9.2fs %7.3fx%s%s\n", run, a.seconds, b.seconds,
                    b.seconds > 0 ? a.seconds / b.seconds : 0.0,
                    a.status == 0 && a.intact ? "" : "  (serialxfer: failed)",
                    b.status == 0 && b.intact ? "" : "  (sb: failed)");
    }
    std::printf("%-4s %9.2fs %9.2fs %7.3fx  (target: within 1.05x)\n", "all", oursTotal, sbTotal,
                sbTotal > 0 ? oursTotal / sbTotal : 0.0);
    return wrong ? 1 : 0;
}
