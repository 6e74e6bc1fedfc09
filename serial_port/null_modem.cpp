// PLACEHOLDER until the null-modem backend lands.
#include "serial_port/plk64.h"
extern "C" PLK64_API int32_t ConnectPorts(int32_t, int32_t, int32_t) { return PLK_IO_ERROR; }
