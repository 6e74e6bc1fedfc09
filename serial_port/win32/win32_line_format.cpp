// SPDX-License-Identifier: MIT
#include "serial_port/win32/win32_line_format.h"

#include "serial_port/plk64.h"

namespace plk {

// Reads the device's current DCB, replaces only framing and RTS/CTS fields and writes it back, so
// the baud rate and software flow control stay as they were.
int32_t setCommLineFormat(HANDLE handle, int32_t dataBits, int32_t parity, int32_t stopBits,
                          int32_t flow) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) return PLK_IO_ERROR;
    dcb.ByteSize = static_cast<BYTE>(dataBits);
    dcb.Parity =
        parity == PLK_PARITY_ODD ? ODDPARITY : (parity == PLK_PARITY_EVEN ? EVENPARITY : NOPARITY);
    dcb.fParity = parity != PLK_PARITY_NONE;
    dcb.StopBits = stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fOutxCtsFlow = flow == PLK_FLOW_RTS_CTS;
    // Under handshake the driver moves RTS itself; otherwise RTS is raised and left steady.
    dcb.fRtsControl = flow == PLK_FLOW_RTS_CTS ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    return SetCommState(handle, &dcb) ? 0 : PLK_IO_ERROR;
}

}  // namespace plk
