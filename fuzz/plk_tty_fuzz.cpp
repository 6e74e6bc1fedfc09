// SPDX-License-Identifier: MIT
// Fuzzes PLK64's tty backend, the first code that meets a real line's
// bytes: a pseudo-terminal plays the line, and an arbitrary sequence of
// arrivals, reads of single characters and blocks of any size, queue counts,
// flushes, queue resizing and writes runs against it. Every character read
// must be the next one that arrived (after a flush, the next of those that
// came later); what the port writes must reach the far end unchanged.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_sandbox.h"
#include "serial_port/plk64.h"

using fuzzsupport::FuzzInput;

namespace {

constexpr int32_t kPort = 17;
constexpr int kMaxOps = 200;

// What the far end has sent, and where the port's reading of it may stand.
// Without a flush that is one place; after one it may be anywhere from the
// last character read to the flush, as characters still on their way when
// the port flushed may survive it. Each read narrows the places down.
struct Arrivals {
    std::string sent;
    std::vector<std::size_t> places{0};

    void flush() {
        std::size_t first = places.front();
        places.clear();
        for (std::size_t p = first; p <= sent.size(); ++p) places.push_back(p);
    }
    void check(const std::string& got) {
        if (got.empty()) return;
        std::vector<std::size_t> next;
        for (std::size_t p : places) {
            if (sent.compare(p, got.size(), got) == 0) next.push_back(p + got.size());
        }
        FUZZ_CHECK(!next.empty(), "read " + fuzzsupport::hex(got) + " which was not due");
        places = next;
    }
    std::size_t unread() const { return sent.size() - places.front(); }
};

// Everything the port has written that reached the far end so far.
std::string drainFarEnd(int master) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new pair for every input, so that nothing still on its way from an
    // earlier input can arrive.
    int master = -1, slave = -1;
    char name[256];
    FUZZ_CHECK(openpty(&master, &slave, name, nullptr, nullptr) == 0, "openpty");
    close(slave);  // the port opens the slave itself; the master keeps the pair alive
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    FuzzInput in(data, size);
    FUZZ_CHECK(OpenPort(kPort, name, 115200) == 0, "OpenPort");

    Arrivals arrivals;
    std::string written;  // by the port
    for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
        switch (in.byte() % 10) {
            case 0: {  // characters arrive
                std::string bytes = in.text(255);
                if (in.flag()) bytes += std::string(in.byte() * 16u, static_cast<char>(in.byte()));
                ssize_t n = write(master, bytes.data(), bytes.size());
                if (n > 0) arrivals.sent.append(bytes, 0, static_cast<std::size_t>(n));
                break;
            }
            case 1: {
                int32_t c = GetChar(kPort);
                FUZZ_CHECK(c == PLK_NO_DATA || (c >= 0 && c <= 255),
                           "GetChar " + std::to_string(c));
                if (c >= 0) arrivals.check(std::string(1, static_cast<char>(c)));
                break;
            }
            case 2: {
                std::vector<uint8_t> buffer(in.u16() % 9000 + 8, 0xEE);
                int32_t count = static_cast<int32_t>(buffer.size()) - 8;
                int32_t n = GetBlock(kPort, buffer.data(), count);
                FUZZ_CHECK(n >= 0 && n <= count, "GetBlock " + std::to_string(n));
                for (std::size_t i = static_cast<std::size_t>(count); i < buffer.size(); ++i) {
                    FUZZ_CHECK(buffer[i] == 0xEE, "GetBlock wrote past the count");
                }
                arrivals.check(std::string(buffer.begin(), buffer.begin() + n));
                break;
            }
            case 3: {
                int32_t waiting = RxQue(kPort);
                FUZZ_CHECK(waiting >= 0 && static_cast<std::size_t>(waiting) <= arrivals.unread(),
                           "RxQue " + std::to_string(waiting));
                break;
            }
            case 4:
                FUZZ_CHECK(RxFlush(kPort) == 0, "RxFlush");
                arrivals.flush();
                break;
            case 5: {
                int32_t rx = in.u16() % 20000 + 1;
                int32_t tx = in.u16() % 20000 + 1;
                int32_t r = SetQueueSizes(kPort, rx, tx);
                FUZZ_CHECK(r == ((rx < 16 || tx < 16) ? PLK_RANGE : 0), "SetQueueSizes");
                break;
            }
            case 6: {
                std::string bytes = in.text(255);
                int32_t r = PutBlock(kPort, bytes.data(), static_cast<int32_t>(bytes.size()));
                FUZZ_CHECK(r == static_cast<int32_t>(bytes.size()) || r == PLK_BUFFERS, "PutBlock");
                if (r >= 0) written += bytes;
                break;
            }
            case 7: {
                uint8_t c = in.byte();
                int32_t r = PutChar(kPort, c);
                FUZZ_CHECK(r == c || r == PLK_BUFFERS, "PutChar");
                if (r >= 0) written += static_cast<char>(c);
                break;
            }
            case 8:
                FUZZ_CHECK(TxQue(kPort) >= 0 && CTS(kPort) >= 0, "TxQue/CTS");
                break;
            case 9: {  // the far end reads what the port wrote
                std::string got = drainFarEnd(master);
                FUZZ_CHECK(written.compare(0, got.size(), got) == 0, "the far end got other bytes");
                written.erase(0, got.size());
                break;
            }
        }
    }
    FUZZ_CHECK(ClosePort(kPort) == 0, "ClosePort");
    close(master);
    return 0;
}
