// SPDX-License-Identifier: MIT
// CRC-16/XMODEM and CRC-32 against the catalogue's check values, and the
// properties the protocols lean on: a CRC continued over a block in parts
// equals the CRC of the whole, and a block followed by its own CRC-32 leaves
// the fixed residue a receiver tests for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "transfer_common/crc16.h"
#include "transfer_common/crc32.h"

namespace {

const uint8_t kCheckInput[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

std::vector<uint8_t> sampleBlock() {
    std::vector<uint8_t> block(1024);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 37 + 11);
    return block;
}

TEST(Crc16, GivesTheCheckValueAndContinuesAcrossParts) {
    xfer::buildCrcTable();
    EXPECT_EQ(xfer::blockCrc(kCheckInput, sizeof kCheckInput), 0x31C3);
    EXPECT_EQ(xfer::blockCrc(kCheckInput, 0), 0);

    std::vector<uint8_t> block = sampleBlock();
    uint16_t whole = xfer::blockCrc(block.data(), block.size());
    for (size_t cut : {size_t{1}, size_t{128}, size_t{1023}}) {
        uint16_t first = xfer::blockCrc(block.data(), cut);
        EXPECT_EQ(xfer::blockCrc(block.data() + cut, block.size() - cut, first), whole) << cut;
    }
}

TEST(Crc16, TableAgreesWithTheBitwiseStep) {
    xfer::buildCrcTable();
    for (int value = 0; value < 256; ++value) {
        EXPECT_EQ(xfer::crcTable[value],
                  xfer::crcStep(static_cast<uint8_t>(value), xfer::kCrcPolynomial, 0))
            << value;
    }
}

TEST(Crc32, GivesTheCheckValueContinuesAndLeavesTheResidue) {
    xfer::buildCrc32Table();
    EXPECT_EQ(xfer::crc32(kCheckInput, sizeof kCheckInput), 0xCBF43926u);
    EXPECT_EQ(xfer::crc32(kCheckInput, 0), 0u);

    std::vector<uint8_t> block = sampleBlock();
    uint32_t whole = xfer::crc32(block.data(), block.size());
    uint32_t reg = xfer::crc32Update(xfer::kCrc32Initial, block.data(), 300);
    reg = xfer::crc32Update(reg, block.data() + 300, block.size() - 300);
    EXPECT_EQ(~reg, whole);

    // The block followed by its CRC, least significant byte first.
    for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(whole >> (8 * i)));
    EXPECT_EQ(xfer::crc32Update(xfer::kCrc32Initial, block.data(), block.size()),
              xfer::kCrc32Residue);
}

}  // namespace
