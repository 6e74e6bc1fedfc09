/* SPDX-License-Identifier: MIT */
/* The public header compiles as plain C. */
#include "text_transfer/tln64.h"

int tln64HeaderIsValidC(void);
int tln64HeaderIsValidC(void) {
    char text[TL_MESSAGE_SIZE];
    return TL_STATE_IDLE + TL_ERR_OPEN_FILE + (int)sizeof text;
}
