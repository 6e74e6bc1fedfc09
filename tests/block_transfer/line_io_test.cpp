// SPDX-License-Identifier: MIT
// putLineChar and getLineChar: results, the held character and failures.
#include "block_transfer/line_io.h"

#include <string>
#include <vector>

#include "tests/block_transfer/bkt_fixture.h"

namespace bkttest {
namespace {

using testsupport::LineCall;
using Texts = std::vector<std::string>;

using LineIoTest = BktTest;

TEST_F(LineIoTest, PutLineCharSendsTheLowByte) {
    // Bits above the low byte are dropped, so 0x1C3 goes out as 0xC3. The result is the unsigned
    // byte, which keeps it apart from negative error codes, while bkGetParameter returns it
    // signed: 195 - 256 is -61.
    EXPECT_EQ(bkt::putLineChar(0, 0x1C3), 0xC3);
    EXPECT_EQ(record().lastTxChar, 0xC3);
    EXPECT_EQ(line->written(), "\xC3");
    EXPECT_EQ(bkGetParameter(0, BK_GET_LAST_TX_CHAR), -61);
}

TEST_F(LineIoTest, PutLineCharFailureFinishesTheTransfer) {
    record().state = 209;
    record().lastTxChar = 'x';
    line->failNext(LineCall::PutChar, -105);
    EXPECT_EQ(bkt::putLineChar(0, 'A'), -105);
    EXPECT_EQ(record().state, 0);
    EXPECT_EQ(record().resultCode, -105);
    // A character that was not sent must not be recorded as the last one sent.
    EXPECT_EQ(record().lastTxChar, 'x');
    // The last text names state 209 although the state is already 0, so it has to be taken before
    // the transfer is finished.
    EXPECT_EQ(takeMessages(0),
              (Texts{"PutChar error -105", "COM1: Error -105\n", "RxQue=0 TxQue=0\n",
                     "!COM1: PLK Error -105 (Buffers) @ State=209"}));
}

TEST_F(LineIoTest, GetLineCharServesTheHeldCharacterFirst) {
    line->feed("B");
    record().pushedChar = 'A';
    EXPECT_EQ(bkt::getLineChar(0), 'A');
    EXPECT_EQ(record().pushedChar, -1);
    EXPECT_EQ(line->count(LineCall::GetChar), 0) << "the library was not asked";
    EXPECT_EQ(bkt::getLineChar(0), 'B');
    EXPECT_EQ(record().lastRxChar, 'B');
    // A held 0 does not count as held.
    line->feed(std::string(1, '\xFF'));
    record().pushedChar = 0;
    // 0xFF comes back as 255 and not as -1, so a received byte cannot be mistaken for an error.
    EXPECT_EQ(bkt::getLineChar(0), 0xFF);
    EXPECT_EQ(bkGetParameter(0, BK_GET_LAST_RX_CHAR), -1);
}

TEST_F(LineIoTest, GetLineCharWithNothingWaiting) {
    record().lastRxChar = 'q';
    // An empty line is normal while polling: -100 leaves the last character alone and reports
    // nothing, unlike the failure below.
    EXPECT_EQ(bkt::getLineChar(0), -100);
    EXPECT_EQ(record().lastRxChar, 'q');
    EXPECT_TRUE(takeMessages(0).empty());
}

TEST_F(LineIoTest, GetLineCharFailureFinishesTheTransfer) {
    record().state = 307;
    line->failNext(LineCall::GetChar, -3);
    EXPECT_EQ(bkt::getLineChar(0), -3);
    EXPECT_EQ(record().state, 0);
    EXPECT_EQ(record().resultCode, -3);
    // The state in which the read failed is kept here, since state itself is reset to 0.
    EXPECT_EQ(record().errorState, 307);
    EXPECT_EQ(takeMessages(0), (Texts{"GetChar error -3", "COM1: Error -3\n", "RxQue=0 TxQue=0\n",
                                      "!COM1: Port Error -3 (Port not open) @ State=307"}));
}

}  // namespace
}  // namespace bkttest
