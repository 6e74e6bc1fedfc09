/* Uses one call of each installed library, through the installed headers. */
#include <bkt64.h>
#include <dlr64.h>
#include <plk64.h>
#include <stdio.h>
#include <tln64.h>

int main(void) {
    int32_t cable = ConnectPorts(0, 1, 0);
    int32_t version = bkGetParameter(0, 12);
    int32_t dialogue = dlResult(0);
    int32_t text = tlGetParameter(3);
    printf("cable=%d version=%d dialogue=%d text=%d\n", cable, version, dialogue, text);
    ClosePort(0);
    ClosePort(1);
    return cable == 0 && version == 1029 ? 0 : 1;
}
