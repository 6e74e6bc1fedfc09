/* SPDX-License-Identifier: MIT */
/* The public header is valid C: this file is compiled as C11. */
#include "zmodem/zmt64.h"

int32_t zmt64HeaderCheck(void);
int32_t zmt64HeaderCheck(void) {
    return zmDebug(ZM_GET_RESULT) + ZM_PORT_RANGE;
}
