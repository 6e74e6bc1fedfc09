/* SPDX-License-Identifier: MIT */
/* The public header is valid C: this file is compiled as C11. */
#include "block_transfer/bkt64.h"

int32_t bkt64HeaderCheck(void);
int32_t bkt64HeaderCheck(void) {
    return bkDebug(BK_GET_RESULT) + BK_PORT_RANGE;
}
