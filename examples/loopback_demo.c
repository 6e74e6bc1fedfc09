/* SPDX-License-Identifier: MIT */
/*
 * A plain C application of PLK64: opens the two ends of a virtual null-modem
 * cable, moves a few kilobytes through it in both directions and prints what
 * it did. Built as C to show that the public header is valid C.
 */
#include <plk64.h>
#include <stdio.h>
#include <string.h>

enum { kSize = 8192 };

static int moveThrough(int32_t from, int32_t to, const unsigned char* data, unsigned char* out) {
    int32_t sent = 0, received = 0;
    while (received < kSize) {
        if (sent < kSize) {
            int32_t chunk = kSize - sent < 1024 ? kSize - sent : 1024;
            if (PutBlock(from, data + sent, chunk) == chunk) sent += chunk;
        }
        int32_t n = GetBlock(to, out + received, kSize - received);
        if (n < 0) return -1;
        received += n;
    }
    return received;
}

int main(void) {
    static unsigned char data[kSize], back[kSize], forth[kSize];
    int32_t rc;
    int i;
    for (i = 0; i < kSize; ++i) data[i] = (unsigned char)(i * 31 + 7);

    rc = ConnectPorts(0, 1, 0);
    if (rc != 0) {
        fprintf(stderr, "ConnectPorts failed: %d\n", rc);
        return 1;
    }
    SetQueueSizes(0, 65536, 65536);
    SetQueueSizes(1, 65536, 65536);
    printf("virtual null-modem: port 0 <-> port 1, CTS seen by port 0: %d\n", CTS(0));

    if (moveThrough(0, 1, data, forth) != kSize || memcmp(data, forth, kSize) != 0) {
        fprintf(stderr, "port 0 -> port 1: data differs\n");
        return 1;
    }
    printf("port 0 -> port 1: %d bytes, identical\n", kSize);
    if (moveThrough(1, 0, forth, back) != kSize || memcmp(data, back, kSize) != 0) {
        fprintf(stderr, "port 1 -> port 0: data differs\n");
        return 1;
    }
    printf("port 1 -> port 0: %d bytes, identical\n", kSize);
    printf("overruns: %d and %d\n", OverrunCount(0), OverrunCount(1));
    ClosePort(0);
    ClosePort(1);
    return 0;
}
