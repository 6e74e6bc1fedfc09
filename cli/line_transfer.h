/* SPDX-License-Identifier: MIT */
// One line's transfer as the drive loop sees it: the ports whose characters
// may move it on, a step that calls its library's driver, whether it is over,
// and when it must be looked at again although no character came. Block
// transfers and ZMODEM alike, one line or many in one loop.
#pragma once

#include <cstdint>
#include <vector>

namespace cli {

class LineTransfer {
  public:
    virtual ~LineTransfer() = default;

    // The ports whose arriving characters may move this transfer on.
    virtual const std::vector<int32_t>& ports() const = 0;
    // One bounded step (the library's driver once per end). charactersCame:
    // one of the ports brought characters since the last step. Returns
    // whether anything moved, so that the loop steps it again at once.
    virtual bool step(bool charactersCame) = 0;
    virtual bool done() const = 0;
    // The monotonic time (monotonicMs) at which the transfer must be stepped
    // although no character came; read after a step that moved nothing.
    virtual int64_t wakeAtMs() const = 0;
    // Ctrl-C or SIGTERM: end the transfer and tell the peer.
    virtual void interrupt(int signal) = 0;
};

}  // namespace cli
