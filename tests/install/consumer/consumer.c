/* SPDX-License-Identifier: MIT */
/* Uses one call of each library, through the same include lines in-tree and
 * installed, and tests the version macros in the preprocessor. */
#include <bkt64.h>
#include <dlr64.h>
#include <plk64.h>
#include <stdio.h>
#include <tln64.h>
#include <zmt64.h>

#if !defined(PLK64_VERSION_MAJOR) || !defined(BKT64_VERSION_MAJOR) || \
    !defined(TLN64_VERSION_MAJOR) || !defined(DLR64_VERSION_MAJOR) || \
    !defined(ZMT64_VERSION_MAJOR)
#error "a public header has no version macros"
#endif
#if PLK64_VERSION_MAJOR != 1
#error "this application is written for PLK64 1.x"
#endif

int main(void) {
    int32_t cable = ConnectPorts(0, 1, 0);
    int32_t version = bkGetParameter(0, BK_GET_VERSION);
    int32_t dialogue = dlResult(0);
    int32_t text = tlGetParameter(TL_PARAM_BYTES);
    int32_t zmodem = zmGetParameter(0, ZM_GET_VERSION);
    printf("cable=%d version=%d dialogue=%d text=%d zmodem=%d headers=%d.%d.%d\n", cable, version,
           dialogue, text, zmodem, PLK64_VERSION_MAJOR, PLK64_VERSION_MINOR, PLK64_VERSION_PATCH);
    ClosePort(0);
    ClosePort(1);
    return cable == 0 && version == 1029 && zmodem == 0x100 ? 0 : 1;
}
