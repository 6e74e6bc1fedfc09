// serialxfer send -p zmodem / receive -p zmodem: ZMT64 on a tty device, or
// both ends over the virtual null-modem (--loopback).
#pragma once

#include "cli/commands.h"

namespace cli {

// True when the words choose ZMODEM (-p zmodem, --protocol zmodem or
// --protocol=zmodem).
bool wantsZmodem(const Args& words);

int runZmodemSend(const Args& words);
int runZmodemReceive(const Args& words);

}  // namespace cli
