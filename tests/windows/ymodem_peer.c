/* SPDX-License-Identifier: MIT */
/*
 * One end of a YMODEM batch over a real COM port, as an application does it:
 * PLK64 and BKT64 through their import libraries only.
 *
 *   ymodem_peer receive <COM port> <directory>
 *   ymodem_peer send <COM port> <directory> <name,name,...>
 *
 * Opens the port at 115200 baud, receives into or sends from the directory
 * (YMODEM with CRC-16 and 1024-byte blocks), and prints the transfer's texts.
 * Exits 0 when the transfer ended with result 0 within its time limit. With
 * SERIALXFER_READY_FILE set, makes that file once the transfer has started.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "block_transfer/bkt64.h"
#include "serial_port/plk64.h"

enum { kPort = 0, kBaud = 115200, kLimitMs = 60000 };

static void printMessages(void) {
    char message[256];
    while (bkGetMessage(kPort, message, sizeof message) > 0) printf("  %s\n", message);
}

/* Tells a waiting peer that the port is open and the transfer running, by
 * making the file SERIALXFER_READY_FILE names (when it names one). */
static int announceReady(void) {
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("SERIALXFER_READY_FILE", path, sizeof path);
    if (n == 0) return 1;
    if (n >= sizeof path) return 0;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(file);
    return 1;
}

int main(int argc, char** argv) {
    int sending = argc == 5 && strcmp(argv[1], "send") == 0;
    if (!sending && !(argc == 4 && strcmp(argv[1], "receive") == 0)) {
        fprintf(stderr,
                "usage: ymodem_peer receive <port> <directory>\n"
                "       ymodem_peer send <port> <directory> <name,name,...>\n");
        return 2;
    }
    int32_t opened = OpenPort(kPort, argv[2], kBaud);
    if (opened != 0) {
        fprintf(stderr, "OpenPort(%s) gave %d\n", argv[2], (int)opened);
        return 1;
    }
    int32_t status = -1;
    if (bkAcquire(kPort, kPort) != 0 || bkSetString(kPort, BK_STRING_DIRECTORY, argv[3]) <= 1) {
        fprintf(stderr, "cannot set up BKT64 for %s\n", argv[3]);
    } else {
        status = sending ? bkStartTx(kPort, argv[4], 1, 1) : bkStartRx(kPort, NULL, 'C', 1);
        if (status != 1) fprintf(stderr, "the transfer did not start: %d\n", (int)status);
    }
    if (status == 1 && !announceReady()) {
        fprintf(stderr, "cannot make the file SERIALXFER_READY_FILE names\n");
        status = -1;
    }
    ULONGLONG deadline = GetTickCount64() + kLimitMs;
    while (status > 0 && GetTickCount64() < deadline) {
        status = bkDriver(kPort);
        if (status != 0) Sleep(1);
    }
    int32_t result = bkGetParameter(kPort, BK_GET_RESULT);
    printf("%s on %s: driver %d, result %d, %d bytes of packet data %s\n",
           sending ? "send" : "receive", argv[2], (int)status, (int)result,
           (int)bkGetParameter(kPort, sending ? BK_GET_TX_BYTES : BK_GET_RX_BYTES),
           sending ? "sent" : "received");
    printMessages();
    if (status > 0) {
        fprintf(stderr, "the transfer did not end within %d ms\n", kLimitMs);
        bkAbort(kPort);
    }
    bkRelease();
    ClosePort(kPort);
    return status == 0 && result == 0 ? 0 : 1;
}
