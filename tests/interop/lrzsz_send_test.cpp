// SPDX-License-Identifier: MIT
// Our sender against lrzsz's receivers over a pty pair: rx (XMODEM with the
// checksum), rx -c (the CRC) and rb (a YMODEM batch of several files).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "block_transfer/bkt64.h"
#include "serial_port/plk64.h"
#include "tests/interop/peer_port_test.h"

namespace interop {
namespace {

// Sends files of random bytes through the library to a real receiver process and compares what the
// receiver stored with what went out. Each case supplies the receiver's command line, the block
// size flag and the files, and one test body runs them all. The base fixture acquires the port
// before the body and releases it afterwards. Within the body the line is opened and the receiver
// started before bkStartTx, then finishRun drives the transfer and judges both ends before the
// files are compared.
constexpr int32_t kPort = 9;

struct ReceiverFile {
    std::string name;
    std::size_t size;
};

struct ReceiverCase {
    const char* name;
    const char* program;
    std::vector<std::string> options;
    int32_t oneK;
    bool batch;
    std::vector<ReceiverFile> files;
};

// Cases print as their names in test listings.
void PrintTo(const ReceiverCase& c, std::ostream* os) {
    *os << c.name;
}

class LrzszReceivers : public PeerPortTest<ReceiverCase> {
  protected:
    LrzszReceivers() : PeerPortTest(kPort) {}
};

// What an XMODEM receiver keeps of our file: the data and our pad bytes
// (0x1A) up to a whole number of 128-byte blocks.
std::string paddedXmodem(const std::string& data) {
    std::string out = data;
    // Rounds up to whole 128-byte blocks: 70001 bytes give 70128 / 128 = 547 blocks, so 70016
    // bytes with 15 of padding. The 1K case is held to the same figure, so its tail may not be
    // padded to a full 1024. Empty data counts as one block of padding.
    out.resize(data.empty() ? 128 : (data.size() + 127) / 128 * 128, '\x1A');
    return out;
}

TEST_P(LrzszReceivers, TakeOurFilesByteForByte) {
    const ReceiverCase& c = GetParam();
    std::string program = findProgram(c.program);
    if (program.empty() || findProgram("socat").empty()) {
        // FAIL returns from the test, so under CI a missing tool is an error and the skip below is
        // not reached.
        if (underCi()) FAIL() << c.program << " or socat is missing";
        GTEST_SKIP() << c.program << " or socat is not installed";
    }
    testsupport::runRetryingPeerCrashes([&](bool& peerCrashed) {
        TempDir temp;
        std::string source = temp.sub("source"), target = temp.sub("target");
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        std::string list;
        uint32_t seed = 21;
        for (const ReceiverFile& f : c.files) {
            // A new seed for each file gives each its own content, so files delivered under
            // swapped names would not compare equal.
            writeFile(source + "/" + f.name, randomBytes(f.size, seed++));
            list += (list.empty() ? "" : ",") + f.name;
        }
        if (!c.batch) argv.push_back(c.files[0].name);  // rx names its one file

        // A receiver that flushes its pty on exit would lose its last ACK there, hence the socket.
        SocatPair pair(temp.path(), PeerLine::Socket);
        ASSERT_TRUE(pair.ready()) << "socat gave no pty pair";
        ASSERT_EQ(OpenPort(kPort, pair.ourEnd().c_str(), 115200), 0);
        PeerProcess peer(argv, target, pair, temp.path() + "/peer.log");
        ASSERT_TRUE(peer.started());

        ASSERT_GT(bkSetString(kPort, ':', source.c_str()), 1);
        ASSERT_EQ(bkStartTx(kPort, list.c_str(), c.oneK, c.batch ? 1 : 0), 1);
        peerCrashed = !finishRun(peer, temp.path() + "/peer.log");
        // Nothing is compared after a crash; another attempt starts with a new directory, line and
        // peer.
        if (peerCrashed) return;
        for (const ReceiverFile& f : c.files) {
            std::string sent = readFile(source + "/" + f.name);
            std::string got = readFile(target + "/" + f.name);
            std::string expected = c.batch ? sent : paddedXmodem(sent);
            EXPECT_TRUE(got == expected)
                << f.name << ": " << got.size() << " bytes, expected " << expected.size();
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Interop, LrzszReceivers,
    ::testing::Values(
        ReceiverCase{"RxChecksum", "rx", {"-q"}, 0, false, {{"plain.bin", 40000}}},
        ReceiverCase{"RxCrc", "rx", {"-q", "-c"}, 0, false, {{"crc.bin", 33333}}},
        ReceiverCase{"RxCrc1K", "rx", {"-q", "-c"}, 1, false, {{"onek.bin", 70001}}},
        ReceiverCase{
            "RbBatch",
            "rb",
            {"-q"},
            1,
            true,
            {{"first.bin", 50000}, {"empty.bin", 0}, {"whole.bin", 8192}, {"tail.bin", 1}}},
        ReceiverCase{"RbBatch128", "rb", {"-q"}, 0, true, {{"a.bin", 3000}, {"b.bin", 129}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace interop
