// serialxfer send -p zmodem / receive -p zmodem: ZMT64 on a tty device, or
// both ends over the virtual null-modem (--loopback).
#pragma once

#include "cli/commands.h"
#include "cli/line.h"

namespace cli {

// True when the words choose ZMODEM (-p zmodem, --protocol zmodem or
// --protocol=zmodem).
bool wantsZmodem(const Args& words);

int runZmodemSend(const Args& words);
int runZmodemReceive(const Args& words);

// The ZMODEM end of a transfer that began as YMODEM (-p auto) and met a
// ZMODEM peer: runs on the line already open on port 0, where what the peer
// sent is still waiting. words are ZMODEM options without --loopback.
int runZmodemOnOpenLine(const Args& words, bool sending, OpenLine& line);

}  // namespace cli
