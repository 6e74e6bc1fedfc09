// SPDX-License-Identifier: MIT
// A FIFO named as the file of a text transfer: the driver must not wait for
// a peer to open its other end (which would hold the application's loop for
// ever) but refuse it with -701 on its first step.
#include <sys/stat.h>

#include "tests/text_transfer/tln_fixture.h"

namespace tlntest {
namespace {

class TlnFifoTest : public TextTransferTest {
  protected:
    std::string makeFifo() {
        std::string fifo = path("fifo");
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        return fifo;
    }
};

TEST_F(TlnFifoTest, FifoWithoutWriterIsRefusedForSending) {
    tlInit(kPort, 4096, 0);
    tlStartTx(makeFifo().c_str(), 0, 26, 0);
    EXPECT_EQ(step(), (Step{200, 1}));
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), -701);
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"tlDriver: Cannot open file"});
}

TEST_F(TlnFifoTest, FifoIsRefusedForCapturing) {
    tlInit(kPort, 4096, 0);
    tlStartRx(makeFifo().c_str(), 26, 1, 1, 0);
    std::vector<Step> steps = runToEnd();
    EXPECT_EQ(steps.back(), (Step{301, 1}));
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), -701);
}

}  // namespace
}  // namespace tlntest
