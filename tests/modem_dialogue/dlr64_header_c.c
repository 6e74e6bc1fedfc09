/* SPDX-License-Identifier: MIT */
/* Compiled as C: the public header must stay valid C. */
#include "modem_dialogue/dlr64.h"

int dlr64HeaderCompilesAsC(void);

int dlr64HeaderCompilesAsC(void) {
    int32_t (*calls[])(int32_t) = {dlResult, dlDriver, dlBreak};
    (void)calls;
    (void)dlSendTo;
    (void)dlQuiet;
    (void)dlWaitFor;
    (void)dlDebug;
    return DL_TEXT_MAX;
}
