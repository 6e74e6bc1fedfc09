/* SPDX-License-Identifier: MIT */
// Block checks of a packet's data: the CRC-16/XMODEM (polynomial 0x1021,
// initial 0, no reflection, no final XOR) and the arithmetic checksum.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_transfer/port_transfer.h"
#include "transfer_common/crc16.h"

namespace bkt {

// The CRC-16 is shared with the other protocol libraries.
using xfer::blockCrc;
using xfer::buildCrcTable;
using xfer::crcStep;
using xfer::crcTable;
using xfer::crcUpdate;
using xfer::kCrcPolynomial;

// Sum of the bytes modulo 256.
uint8_t checksum(const uint8_t* data, std::size_t count);

// The check of the record's packet data (blockSize bytes of packetBuffer):
// the checksum when ncgChar is NAK, otherwise the CRC.
inline uint16_t packetCheck(const PortTransfer& record) {
    std::size_t count = static_cast<std::size_t>(record.blockSize);
    return record.ncgChar == kNak ? checksum(record.packetBuffer, count)
                                  : blockCrc(record.packetBuffer, count);
}

}  // namespace bkt
