/* SPDX-License-Identifier: MIT */
/*
 * The four DLLs as an application sees them: a C program linked only with
 * their import libraries (dllimport declarations, no static copy), the DLLs
 * copied beside it. Over the virtual null-modem it sends two files with
 * YMODEM-1K from port 0 to port 1 with BKT64, sends a modem command with
 * DLR64 and a text file with TLN64, and checks what arrives. Exits 0 when all
 * went as expected; each failure is printed.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "block_transfer/bkt64.h"
#include "modem_dialogue/dlr64.h"
#include "serial_port/plk64.h"
#include "text_transfer/tln64.h"

/* Joins ports 0 and 1 into one virtual cable and runs three transfers over it in turn: a two-file
   batch from 0 to 1, a command from 0 to 1, and a text from 1 to 0. The last two have no receiving
   protocol, so their bytes are read raw from the far port and need a line the stage before left
   empty. One thread polls the drivers, each loop bounded by kLimitMs. A failed check is counted
   and the run goes on; the count decides the exit code. */
enum { kFirstSize = 3000, kSecondSize = 100, kLimitMs = 20000 };

static int failures = 0;

/* The call under test sits in the argument, so it runs whatever the outcome, and a failure does
   not stop the steps after it. */
static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

static int writeFile(const char* path, const unsigned char* data, size_t size) {
    FILE* f = fopen(path, "wb");
    if (f == NULL) return 0;
    size_t n = fwrite(data, 1, size, f);
    /* fclose stands first in the && so that the file is closed even after a short write. It also
       flushes buffered bytes, so its result counts too. */
    return fclose(f) == 0 && n == size;
}

static int fileEquals(const char* path, const unsigned char* data, size_t size) {
    /* One byte more than the largest file: a target of 3001 bytes or more reads back as 3001 and
       fails the size comparison instead of passing on its first 3000. */
    static unsigned char back[kFirstSize + 1];
    FILE* f = fopen(path, "rb");
    if (f == NULL) return 0;
    size_t n = fread(back, 1, sizeof back, f);
    fclose(f);
    return n == size && memcmp(back, data, size) == 0;
}

/* Everything waiting on port, up to size - 1 characters, as a text. */
static void drain(int32_t port, char* out, size_t size) {
    size_t n = 0;
    /* A character comes back as 0 or above; any negative code, such as PLK_NO_DATA, ends the text. */
    for (int32_t c = GetChar(port); c >= 0 && n + 1 < size; c = GetChar(port)) out[n++] = (char)c;
    out[n] = '\0';
}

static void blockTransfer(const char* source, const char* target) {
    static unsigned char first[kFirstSize], second[kSecondSize];
    char path[MAX_PATH];
    int i;
    /* Runs through all 256 byte values, control characters included, before repeating: i = 36
       gives 255 and i = 37 gives 262, stored as 6. */
    for (i = 0; i < kFirstSize; ++i) first[i] = (unsigned char)(i * 7 + 3);
    for (i = 0; i < kSecondSize; ++i) second[i] = (unsigned char)('a' + i % 26);
    snprintf(path, sizeof path, "%s\\first.bin", source);
    check(writeFile(path, first, kFirstSize), "write first.bin");
    snprintf(path, sizeof path, "%s\\second.txt", source);
    check(writeFile(path, second, kSecondSize), "write second.txt");

    check(bkAcquire(0, 1) == 0, "bkAcquire(0, 1)");
    /* Each port has its own directory, so the same file name is read under source and written
       under target. */
    check(bkSetString(0, BK_STRING_DIRECTORY, source) > 1, "bkSetString source directory");
    check(bkSetString(1, BK_STRING_DIRECTORY, target) > 1, "bkSetString target directory");
    /* No name is given here, because in YMODEM the sender's header block carries it. */
    check(bkStartRx(1, NULL, 'C', 1) == 1, "bkStartRx");
    check(bkStartTx(0, "first.bin,second.txt", 1, 1) == 1, "bkStartTx");
    ULONGLONG deadline = GetTickCount64() + kLimitMs;
    /* 1 stands for still running, 0 for finished and a negative value for failure. An end that has
       finished is not called again while the other completes. */
    int32_t tx = 1, rx = 1;
    while ((tx != 0 || rx != 0) && GetTickCount64() < deadline) {
        if (tx != 0) tx = bkDriver(0);
        if (rx != 0) rx = bkDriver(1);
        /* The negative value stays in tx or rx, so the check below reports a failure as well as a
           timeout. */
        if (tx < 0 || rx < 0) break;
    }
    check(tx == 0 && rx == 0, "both ends of the YMODEM batch finish in time");
    check(bkGetParameter(0, BK_GET_RESULT) == 0, "sender's result is 0");
    check(bkGetParameter(1, BK_GET_RESULT) == 0, "receiver's result is 0");
    snprintf(path, sizeof path, "%s\\first.bin", target);
    check(fileEquals(path, first, kFirstSize), "first.bin arrived whole");
    DeleteFileA(path);
    snprintf(path, sizeof path, "%s\\second.txt", target);
    check(fileEquals(path, second, kSecondSize), "second.txt arrived whole");
    DeleteFileA(path);
    char message[128];
    int messages = 0;
    while (bkGetMessage(0, message, sizeof message) > 0) ++messages;
    check(messages > 0, "the sender queued its texts");
    check(bkRelease() == 0, "bkRelease");
}

static void modemDialogue(void) {
    char received[64];
    /* The exclamation mark goes out as a carriage return: ATZ! arrives at port 1 as ATZ and \r. */
    check(dlSendTo(0, 0, "ATZ!") == 1, "dlSendTo");
    ULONGLONG deadline = GetTickCount64() + kLimitMs;
    /* The body is empty because the driver call in the condition does the work. */
    while (dlDriver(0) != 0 && GetTickCount64() < deadline) {
    }
    drain(1, received, sizeof received);
    check(strcmp(received, "ATZ\r") == 0, "the command text arrives with its carriage return");
}

static void textTransfer(const char* source) {
    static const char text[] = "line one\nline two\n";
    char path[MAX_PATH];
    char received[64];
    snprintf(path, sizeof path, "%s\\text.txt", source);
    /* The terminating zero is left out, so the file holds 18 bytes. */
    check(writeFile(path, (const unsigned char*)text, sizeof text - 1), "write text.txt");
    check(tlInit(1, 4096, 0) == 0, "tlInit");
    /* 26 is the end character, the \x1a expected after the last line below. */
    tlStartTx(path, 0, 26, 0);
    ULONGLONG deadline = GetTickCount64() + kLimitMs;
    /* This driver answers 1 when it is idle again, unlike the other two, which answer 0 when done. */
    while (tlDriver() != 1 && GetTickCount64() < deadline) {
    }
    check(tlGetParameter(TL_PARAM_RESULT) == 0, "text send result is 0");
    check(tlGetParameter(TL_PARAM_STATE) == TL_STATE_IDLE, "text transfer is idle again");
    drain(0, received, sizeof received);
    check(strcmp(received, "line one\nline two\n\x1a") == 0,
          "the text arrives with its end character");
    DeleteFileA(path);
}

int main(void) {
    char temp[MAX_PATH], root[MAX_PATH], source[MAX_PATH], target[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    /* GetTempPathA ends its path with a backslash, so none is added. The process id keeps
       simultaneous runs apart. */
    snprintf(root, sizeof root, "%sserialxfer_dll_%lu", temp, (unsigned long)GetCurrentProcessId());
    snprintf(source, sizeof source, "%s\\source", root);
    snprintf(target, sizeof target, "%s\\target", root);
    CreateDirectoryA(root, NULL);
    CreateDirectoryA(source, NULL);
    CreateDirectoryA(target, NULL);

    check(ConnectPorts(0, 1, 0) == 0, "ConnectPorts(0, 1, 0)");
    SetQueueSizes(0, 65536, 65536);
    SetQueueSizes(1, 65536, 65536);
    blockTransfer(source, target);
    modemDialogue();
    textTransfer(source);
    check(ClosePort(0) == 0 && ClosePort(1) == 0, "ClosePort");

    char path[MAX_PATH];
    /* RemoveDirectoryA takes only an empty directory, so the files go first and root goes after
       its two children. */
    snprintf(path, sizeof path, "%s\\first.bin", source);
    DeleteFileA(path);
    snprintf(path, sizeof path, "%s\\second.txt", source);
    DeleteFileA(path);
    RemoveDirectoryA(source);
    RemoveDirectoryA(target);
    RemoveDirectoryA(root);
    if (failures == 0) printf("the DLLs load and work: YMODEM batch, modem command, text send\n");
    return failures == 0 ? 0 : 1;
}
