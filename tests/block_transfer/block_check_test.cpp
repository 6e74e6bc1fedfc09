// SPDX-License-Identifier: MIT
// CRC-16/XMODEM and the arithmetic checksum.
#include "block_transfer/block_check.h"

#include <cstring>
#include <vector>

#include "tests/block_transfer/bkt_fixture.h"

namespace bkttest {
namespace {

// Checks the CRC and checksum functions against known values, a bitwise recomputation and each
// other. The fixture fills the shared CRC table before each test, because the table-driven
// functions and the direct table checks depend on its contents. The last test then sets fields of
// a port record by hand and shows how packetCheck chooses between the two checks.
class BlockCheckTest : public ::testing::Test {
  protected:
    void SetUp() override { bkt::buildCrcTable(); }
};

// Check value of CRC-16/XMODEM from the catalogue of parametrised CRC
// algorithms (reveng): "123456789" gives 0x31C3.
TEST_F(BlockCheckTest, CrcKnownAnswers) {
    const char* text = "123456789";
    EXPECT_EQ(bkt::blockCrc(reinterpret_cast<const uint8_t*>(text), 9), 0x31C3);
    std::vector<uint8_t> zeros(128, 0);
    EXPECT_EQ(bkt::blockCrc(zeros.data(), zeros.size()), 0);
    EXPECT_EQ(bkt::crcTable[0], 0x0000);
    // Entry 1 is the polynomial itself: 0x0100 takes seven shifts to reach 0x8000, and the eighth
    // shifts that bit out and XORs in 0x1021.
    EXPECT_EQ(bkt::crcTable[1], 0x1021);
    EXPECT_EQ(bkt::crcTable[255], 0x1EF0);
}

// The table-driven CRC against the CRC computed bit by bit from its
// definition, over varied bytes of every length modulo the bytes per round.
TEST_F(BlockCheckTest, TableDrivenCrcMatchesTheDefinition) {
    std::vector<uint8_t> data(1024);
    uint32_t seed = 12345;
    for (uint8_t& b : data) {
        // The seed is fixed and unsigned arithmetic wraps, so every run tests the same bytes.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    for (std::size_t length : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 127, 128, 1023, 1024}) {
        uint16_t expected = 0;
        for (std::size_t i = 0; i < length; ++i) {
            // The byte enters at the high end, since this CRC works from the most significant bit
            // down.
            expected = static_cast<uint16_t>(expected ^ (data[i] << 8));
            for (int bit = 0; bit < 8; ++bit) {
                expected = static_cast<uint16_t>(expected & 0x8000 ? (expected << 1) ^ 0x1021
                                                                   : expected << 1);
            }
        }
        EXPECT_EQ(bkt::blockCrc(data.data(), length), expected) << length << " bytes";
        uint16_t byByte = 0;
        // Feeding the bytes singly through crcUpdate must end at the same value as the block
        // routine, starting from 0.
        for (std::size_t i = 0; i < length; ++i) byByte = bkt::crcUpdate(byByte, data[i]);
        EXPECT_EQ(byByte, expected) << length << " bytes";
    }
    EXPECT_EQ(bkt::crcStep(0x31, bkt::kCrcPolynomial, 0), bkt::crcTable[0x31]);
}

TEST_F(BlockCheckTest, Checksum) {
    const uint8_t bytes[] = {0xFF, 0x02};
    // 0xFF + 0x02 is 0x101, of which only the low byte 0x01 is kept.
    EXPECT_EQ(bkt::checksum(bytes, 2), 0x01);
    std::vector<uint8_t> block(128, 0x1A);
    EXPECT_EQ(bkt::checksum(block.data(), block.size()), (128 * 0x1A) & 0xFF);
}

TEST_F(BlockCheckTest, PacketCheckFollowsTheStartupCharacter) {
    bkt::PortTransfer record{};
    record.blockSize = 128;
    std::memcpy(record.packetBuffer, "123456789", 9);
    uint16_t crc = bkt::blockCrc(record.packetBuffer, 128);
    uint8_t sum = bkt::checksum(record.packetBuffer, 128);
    // NAK selects the one-byte sum; 'C' and 'G' below both select the CRC.
    record.ncgChar = bkt::kNak;
    EXPECT_EQ(bkt::packetCheck(record), sum);
    record.ncgChar = 'C';
    EXPECT_EQ(bkt::packetCheck(record), crc);
    record.ncgChar = 'G';
    EXPECT_EQ(bkt::packetCheck(record), crc);
    // The record's blockSize decides how many bytes of the buffer the check covers.
    record.blockSize = 1024;
    EXPECT_EQ(bkt::packetCheck(record), bkt::blockCrc(record.packetBuffer, 1024));
}

}  // namespace
}  // namespace bkttest
