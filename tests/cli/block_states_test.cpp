// The tool's copies of the block-transfer library's driver states
// (cli/block_states.h) are the library's own, state by state.
#include "cli/block_states.h"

#include <gtest/gtest.h>

#include "block_transfer/receive_states.h"
#include "block_transfer/send_states.h"

namespace {

// Compares each driver state constant the tool keeps for itself with its counterpart in the
// library, so a renumbering on either side fails here. EXPECT_EQ carries on after a mismatch, so
// one run reports each pair that differs.
TEST(BlockStates, ToolCopiesAreTheLibrarysStates) {
    namespace tool = cli::block_state;
    EXPECT_EQ(tool::kTxOpenFile, bkt::txOpenFile);
    EXPECT_EQ(tool::kTxAwaitStartup, bkt::txAwaitStartup);
    EXPECT_EQ(tool::kTxSendEot, bkt::txSendEot);
    EXPECT_EQ(tool::kTxAwaitEotAck, bkt::txAwaitEotAck);
    EXPECT_EQ(tool::kTxSendHeader, bkt::txSendHeader);
    EXPECT_EQ(tool::kRxStart, bkt::rxStart);
    EXPECT_EQ(tool::kRxSendStartup, bkt::rxSendStartup);
    // The one pair here whose names differ, so a search for the tool's name won't lead to
    // rxAwaitFirst.
    EXPECT_EQ(tool::kRxAwaitStartupAnswer, bkt::rxAwaitFirst);
    EXPECT_EQ(tool::kRxOpenFile, bkt::rxOpenFile);
    EXPECT_EQ(tool::kRxFirstPacket, bkt::rxFirstPacket);
    EXPECT_EQ(tool::kRxStorePacket, bkt::rxStorePacket);
    EXPECT_EQ(tool::kRxAwaitHeader, bkt::rxAwaitHeader);
}

}  // namespace
