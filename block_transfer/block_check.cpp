// SPDX-License-Identifier: MIT
// The arithmetic checksum; the CRC-16 lives in transfer_common.
#include "block_transfer/block_check.h"

namespace bkt {

uint8_t checksum(const uint8_t* data, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += data[i];
    return static_cast<uint8_t>(sum);
}

}  // namespace bkt
