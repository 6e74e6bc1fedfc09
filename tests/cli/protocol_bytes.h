/* SPDX-License-Identifier: MIT */
// Checks that a recorded byte stream holds nothing but what an XMODEM/YMODEM
// end may send: a receiver only its one-byte answers, a sender only whole
// packets, EOT and CAN. Anything else (a printed path, a progress line) is a
// fault on the line.
#pragma once

#include <string>

namespace clitest {

// "" when every byte is ACK, NAK, 'C', 'G' or CAN; otherwise where the first
// other byte is and what follows it.
std::string receiverStreamFault(const std::string& bytes);
// "" when the bytes are whole packets (SOH + 128 data, STX + 1024 data, each
// with number, complement and a CRC-16 or checksum), EOTs and CANs; otherwise
// where the stream stops making sense.
std::string senderStreamFault(const std::string& bytes);

// "" when the bytes are what a ZMODEM end sends: hex and binary headers
// (CRC-16 or CRC-32, checked), the data subpackets after ZSINIT, ZFILE,
// ZDATA and ZCOMMAND (CRC checked), XONs, the sender's "rz\r" before its
// first header and its closing "OO", and a cancel (CANs and backspaces);
// otherwise where the stream stops making sense.
std::string zmodemStreamFault(const std::string& bytes);

}  // namespace clitest
