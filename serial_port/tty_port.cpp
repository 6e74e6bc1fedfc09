// PLACEHOLDER until the tty backend lands.
#include "serial_port/plk64.h"
extern "C" PLK64_API int32_t OpenPort(int32_t, const char*, int32_t) { return PLK_IO_ERROR; }
