// SPDX-License-Identifier: MIT
// Reading a file's first bytes for its CRC-32, piece by piece.
#include "zmodem/file_check.h"

#include "platform/platform.h"
#include "transfer_common/crc32.h"

namespace zmt {

bool startFileCheck(ZmPort& record, int32_t handle, int64_t count) {
    record.checkCount = count;
    record.checkDone = 0;
    record.checkRegister = xfer::kCrc32Initial;
    return platform::fileSeek(handle, 0, platform::SeekFrom::Start) == 0;
}

CheckProgress continueFileCheck(ZmPort& record, int32_t handle) {
    // Its own buffer: the record's data buffer may hold a subpacket being read.
    uint8_t piece[8192];
    int32_t budget = kCheckBytesPerCall;
    while (record.checkDone < record.checkCount && budget > 0) {
        int64_t left = record.checkCount - record.checkDone;
        int32_t want = left < static_cast<int64_t>(sizeof piece)
                           ? static_cast<int32_t>(left)
                           : static_cast<int32_t>(sizeof piece);
        int32_t n = platform::fileRead(handle, piece, want);
        if (n < 0) return CheckProgress::ReadError;
        if (n == 0) return CheckProgress::Done;
        record.checkRegister =
            xfer::crc32Update(record.checkRegister, piece, static_cast<std::size_t>(n));
        record.checkDone += n;
        budget -= n;
    }
    return record.checkDone >= record.checkCount ? CheckProgress::Done : CheckProgress::More;
}

}  // namespace zmt
