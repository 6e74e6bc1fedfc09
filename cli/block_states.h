// Driver states of the block-transfer library that the tool follows (through
// bkGetParameter(BK_GET_STATE)) to see files begin and end. The public header
// gives only their ranges (201..215 sending, 300..313 receiving); the tool's
// tests hold these equal to the library's own names.
#pragma once

#include <cstdint>

namespace cli::block_state {

constexpr int32_t kTxOpenFile = 202;
constexpr int32_t kTxAwaitStartup = 203;
constexpr int32_t kTxSendEot = 206;
constexpr int32_t kTxAwaitEotAck = 207;
constexpr int32_t kTxSendHeader = 209;
constexpr int32_t kRxStart = 300;
constexpr int32_t kRxSendStartup = 301;
constexpr int32_t kRxAwaitStartupAnswer = 302;
constexpr int32_t kRxOpenFile = 303;
constexpr int32_t kRxFirstPacket = 304;
constexpr int32_t kRxStorePacket = 306;
constexpr int32_t kRxAwaitHeader = 307;

}  // namespace cli::block_state
