// SPDX-License-Identifier: MIT
// Many block transfers over a noisy virtual null-modem, with the figures:
// per variant the transfers, deliveries, wrong files reported as success and
// failures by result code, and per noise profile the delivery rate.
//
//   noisy_line_soak [transfers-per-variant-and-profile]   (default 25)
//
// Exits with 1 when a CRC mode delivered a wrong file as a success, a port
// was left busy or a descriptor was left open; the checksum mode's wrong
// files are reported only.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "block_transfer/bkt64.h"
#include "tests/reliability/noisy_line.h"
#include "tests/support/test_files.h"

using namespace reliability;

namespace {

std::string codes(const std::map<int32_t, int>& counts) {
    std::string out;
    for (const auto& [code, n] : counts)
        out += " " + std::to_string(code) + "x" + std::to_string(n);
    return out.empty() ? " none" : out;
}

}  // namespace

int main(int argc, char** argv) {
    int perCase = argc > 1 ? std::atoi(argv[1]) : 25;
    if (perCase <= 0) perCase = 25;
    std::string dir = testsupport::makeTempDir("serialxfer_soak_");
    if (dir.empty()) return 2;

    std::map<Variant, SoakFigures> byVariant;
    std::map<std::string, SoakFigures> byNoise;
    SoakFigures all;
    for (Variant variant : kAllVariants) {
        for (const LineNoise& noise : noiseProfiles()) {
            for (int i = 0; i < perCase; ++i) {
                uint32_t seed =
                    static_cast<uint32_t>(1000003 * (static_cast<int>(variant) + 1) + 7919 * i +
                                          static_cast<uint32_t>(noise.flipsToReceiver));
                TransferOutcome outcome = runNoisyTransfer(variant, noise, seed, dir);
                if (outcome.wrongFileAsSuccess()) {
                    std::printf("wrong file as success: %s, %s, seed %u: %s\n",
                                variantName(variant), noise.name, seed, outcome.mismatch.c_str());
                }
                byVariant[variant].add(outcome);
                byNoise[noise.name].add(outcome);
                all.add(outcome);
            }
        }
    }
    std::filesystem::remove_all(dir);

    bool failed = false;
    std::printf("%-16s %9s %9s %11s %8s %8s %7s  %s | %s\n", "variant", "transfers", "delivered",
                "wrong-files", "not-idle", "fd-leaks", "gaveup", "receiver failures by code",
                "sender failures by code");
    for (const auto& [variant, f] : byVariant) {
        std::printf("%-16s %9d %9d %11d %8d %8d %7d  %s |%s\n", variantName(variant), f.transfers,
                    f.delivered, f.wrongFiles, f.notIdle, f.descriptorLeaks,
                    f.receiverAbortedByApplication, codes(f.receiverFailures).c_str(),
                    codes(f.senderFailures).c_str());
        if ((variant != Variant::Checksum && f.wrongFiles != 0) || f.notIdle != 0 ||
            f.descriptorLeaks != 0) {
            failed = true;
        }
    }
    std::printf("\n%-40s %9s %9s %11s\n", "noise", "transfers", "delivered", "wrong-files");
    for (const auto& [name, f] : byNoise) {
        std::printf("%-40s %9d %9d %11d\n", name.c_str(), f.transfers, f.delivered, f.wrongFiles);
    }
    std::printf(
        "\nall: %d transfers, %d delivered, %d wrong files as success, %d sender successes "
        "whose receiver failed\n",
        all.transfers, all.delivered, all.wrongFiles, all.senderSuccessReceiverFailed);
    return failed ? 1 : 0;
}
