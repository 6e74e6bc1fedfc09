/* SPDX-License-Identifier: MIT */
/*
 * BKT64: the block-transfer library.
 *
 * Sends and receives files over serial ports opened through PLK64 with the
 * XMODEM family of protocols: XMODEM with an arithmetic checksum, XMODEM with
 * CRC-16, XMODEM-1K, YMODEM batch and the streaming 'G' variant.
 *
 * Use: bkAcquire a contiguous range of port indices; optionally bkDebug,
 * bkSetParameter and bkSetString; per transfer bkStartTx or bkStartRx, then
 * call bkDriver again and again until it returns 0 (or a negative code), and
 * read the outcome with bkGetParameter, bkGetMessage and bkGetFileName;
 * finally bkRelease. No call blocks or waits for the line. All calls must come
 * from one thread (or be serialised by the application).
 *
 * Ports are the same signed 32-bit indices as in PLK64 (0 is the first port);
 * texts in messages name a port as the index plus one after "COM". Texts are
 * zero-terminated 8-bit strings. The library never keeps a caller's pointer
 * beyond the call.
 *
 * Result codes: 0 success, negative values are errors. The library's own
 * codes are -300..-320 and -330 (listed below); PLK64's codes (-100 and
 * below) and port codes (-1..-9) are passed on unchanged.
 *
 * The conventions all five libraries share (codes, texts, threads) are in
 * doc/api-conventions.md.
 */
#ifndef BKT64_H
#define BKT64_H

/* The release of this header, for applications' #if tests; every library's
 * header gives the package version (NEWS.md, doc/api-conventions.md). */
#define BKT64_VERSION_MAJOR 1
#define BKT64_VERSION_MINOR 0
#define BKT64_VERSION_PATCH 0

#include <stdint.h>

#if defined(_WIN32)
#if defined(BKT64_BUILDING)
#define BKT64_API __declspec(dllexport)
#elif defined(BKT64_STATIC)
/* Linked from the static library (or through the import library's stubs). */
#define BKT64_API
#else
#define BKT64_API __declspec(dllimport)
#endif
#else
#define BKT64_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's result codes. */
#define BK_UNKNOWN_ERROR (-300)     /* "Unknown error" (not raised) */
#define BK_CANNOT_OPEN_FILE (-302)  /* "Cannot open file": open, create or path too long */
#define BK_FILE_EMPTY (-303)        /* "File is empty" (not raised) */
#define BK_NO_STARTUP (-304)        /* "Expected startup character (NAK or 'C') not received" */
#define BK_BAD_STARTUP (-305)       /* "Startup character was not NAK or 'C'" (not raised) */
#define BK_DISK_READ_ERROR (-306)   /* "Disk read error" */
#define BK_EOT_NOT_ACKED (-307)     /* "EOT character not ACKed" */
#define BK_INTERNAL_ERROR (-308)    /* "Internal error": bkDriver in an unknown state */
#define BK_CANCELLED (-309)         /* "Cancelled by other end": CAN received */
#define BK_OUT_OF_SYNC (-310)       /* "Out of sync" */
#define BK_RETRY_LIMIT (-311)       /* "Retry limit exceeded" */
#define BK_BAD_PACKET_NUMBER (-312) /* "Bad packet number" */
#define BK_TIMED_OUT (-313)         /* "Timed out awaiting incoming character" */
#define BK_NO_SUCH_FILE (-314)      /* "No such file" (not raised) */
#define BK_PORT_NOT_ACTIVE (-315)   /* "Port not active" (not raised) */
#define BK_PORT_RANGE (-316)        /* "Port range": port not acquired, or bad range */
#define BK_DISK_WRITE_ERROR (-317)  /* "Disk write error" */
#define BK_ABORTED (-318)           /* "Aborted by user": set by bkAbort */
#define BK_CANNOT_ALLOCATE (-319)   /* "Cannot allocate memory" */
#define BK_SHORT_PACKET (-320)      /* "Short packet" */
/* "Receiver stopped asking after a confirmed file": a batch sender's receiver
 * acknowledged every file up to here through its EOT and then sent console
 * text, or nothing, instead of asking for the next file or the end of the
 * batch (a bootloader's single-file receiver). No CAN is sent. */
#define BK_RECEIVER_STOPPED (-330)

/* Values of bkDriver besides the state. */
#define BK_DRIVER_HOLD 9999 /* the port's hold is in force; call again */

/* Parameter codes of bkGetParameter. */
#define BK_GET_RESULT 0         /* result of the last finished transfer */
#define BK_GET_ERROR_STATE 1    /* state in which the last failed transfer failed */
#define BK_GET_PACKET_NUMBER 2  /* number of the current packet */
#define BK_GET_STATE 3          /* driver state: 0 idle, 201..215 send, 300..313 receive */
#define BK_GET_FILE_SIZE 4      /* size of the file being sent or received, bytes */
#define BK_GET_NAK_COUNT 5      /* NAKs received (sender) or sent (receiver) */
#define BK_GET_ZERO 6           /* always 0 */
#define BK_GET_LAST_RX_CHAR 7   /* last character read, sign-extended (-128..127) */
#define BK_GET_LAST_TX_CHAR 8   /* last character written, sign-extended */
#define BK_GET_RX_BYTES 9       /* bytes of packet data received */
#define BK_GET_TX_BYTES 10      /* bytes of packet data sent, retransmissions included */
#define BK_GET_DRIVER_CALLS 11  /* bkDriver calls since the start */
#define BK_GET_VERSION 12       /* 1029 (0x405): version 4.0.5 */
#define BK_GET_BUILD 13         /* 1: the build number of the version text */
#define BK_GET_SHORT_PACKETS 14 /* short packets refused with NAK by the receiver */
#define BK_GET_PACKETS_ACKED 15 /* packets acknowledged (sender) or accepted (receiver) */
/* Files of this transfer (both start at 0 with bkStartTx and bkStartRx). A
 * file begins when the sender has opened it, when the receiver has created it
 * (from packet 0 in a batch, at the start otherwise); it is done once its EOT
 * has been acknowledged. While BK_GET_FILES_BEGUN is above BK_GET_FILES_DONE
 * a file is moving: bkGetFileName names it and BK_GET_FILE_SIZE gives its
 * size (the receiver knows it only from packet 0). */
#define BK_GET_FILES_DONE 17  /* files completely sent or received */
#define BK_GET_FILES_BEGUN 18 /* files begun */

/* Setting codes of bkSetParameter (library-wide; the port is not used). */
#define BK_SET_RETRY_FACTOR 52       /* 1..10 time units: EOT repeat, startup repeat (default 2) */
#define BK_SET_PAD_CHAR 53           /* fill byte of the last block (default 0x1A) */
#define BK_SET_STARTUP_TIMEOUT 54    /* seconds the sender waits for the startup char (60) */
#define BK_SET_TIME_UNIT 55          /* milliseconds per time unit (default 1000) */
#define BK_SET_SHORT_PACKET_NAK 1001 /* 0 off, else NAK packets whose data comes late (1) */
#define BK_SET_ACK_WAIT_FACTOR 1002  /* time units the sender waits for ACK/NAK (10) */
#define BK_SET_RX_CHAR_FACTOR 1003   /* time units the receiver waits per packet part (5) */
#define BK_SET_STEP_YIELD 1004       /* 0 off, else bkDriver yields after each step (yield: 1) */

/* Kinds of bkSetString. */
#define BK_STRING_DIRECTORY ':' /* directory prefix of the port's files */
#define BK_STRING_LOG '='       /* path of the diagnostic log */

/*
 * Acquires the ports first..last (0..255, first <= last): allocates one
 * zero-filled transfer record per port, queues the text "BKT 4.0.5 (1)" in
 * each port's message queue and builds the CRC table. Ports already acquired
 * are released first (their records freed).
 * Result: 0; -316 for a range outside 0..255 or last < first (nothing
 * changes); -319 when a record cannot be allocated (then no port is acquired
 * and nothing allocated is kept).
 */
BKT64_API int32_t bkAcquire(int32_t first, int32_t last);

/*
 * Frees the records of all acquired ports and closes the diagnostic log.
 * A transfer still running on a port is abandoned: its file is closed (what
 * was received so far is kept), nothing is sent on the line and no result is
 * recorded; finish or abort transfers first to have them end properly.
 * Settings and the debug level are kept.
 * Result: 0; -316 when no port is acquired.
 */
BKT64_API int32_t bkRelease(void);

/*
 * Starts sending on port. fileName is one file name or, with batchFlag
 * nonzero (YMODEM), a comma-separated list of names (an empty element ends
 * the list); at most 1023 characters are kept; null counts as the empty text.
 * Each name is opened below the port's directory prefix (bkSetString ':').
 * oneKflag nonzero allows 1024-byte blocks. In a batch each file's packet 0
 * carries its name's last component, its size and, in octal, its
 * modification time and mode; a name too long for a 128-byte packet 0 goes
 * whole in a 1024-byte one when oneKflag allows (otherwise the time and mode
 * are left out, and a name that still does not fit is cut). The receiver's
 * startup character (NAK, 'C' or 'G') selects checksum, CRC-16 or CRC-16
 * without waiting for acknowledgements. A transfer already running on the
 * port is abandoned.
 * A packet is sent again (at most four times in all) when the receiver
 * answers it with NAK or with its startup character again (bootloaders ask
 * for a damaged block with 'C'; lrzsz's rb answers a packet 0 it dropped with
 * a fresh 'C'), and when no answer comes within the reply wait
 * (BK_SET_ACK_WAIT_FACTOR); after the last try the send fails with -311 or
 * -313. In a batch, once a file's EOT was acknowledged, a receiver that then
 * sends console text (four printable characters in a row) or nothing until
 * the reply wait runs out, instead of asking for the next packet 0, ends the
 * send with BK_RECEIVER_STOPPED (-330) and no CAN; BK_GET_FILES_DONE
 * tells how many files of the list it took.
 * Result: 1 when started; -316 for a port not acquired.
 */
BKT64_API int32_t bkStartTx(int32_t port, const char* fileName, int32_t oneKflag,
                            int32_t batchFlag);

/*
 * Starts receiving on port. ncgChar is the startup character sent to the
 * sender: NAK (0x15) for the checksum, 'C' for CRC-16, 'G' for CRC-16 without
 * acknowledgements. Without batchFlag the file fileName (at most 64
 * characters kept) is created below the port's directory prefix; with
 * batchFlag (YMODEM) each file's name and size come from the sender, and
 * fileName may be null or empty: the name's last component is kept whole up
 * to 255 bytes (a longer one is cut before its extension), and a file whose
 * EOT is acknowledged takes the modification time and the permission bits
 * the sender told (under the file creation mask, without set-ID or sticky
 * bits, always readable and writable by its owner). A null or empty name,
 * or one beginning with ' ' or '*', counts as no name. A transfer already
 * running is abandoned.
 * A batch ends at the sender's empty packet 0. When instead no packet 0
 * begins within the character wait (BK_SET_RX_CHAR_FACTOR time units) after
 * a file's EOT was acknowledged, the sender has stopped between files:
 * nothing it announced is missing, so the receive ends with 0 (success) and
 * the text "COM<n>: No end-of-batch packet; every announced file arrived".
 * lrzsz's sb does this often in 'G' mode on a pseudo-terminal: it writes the
 * end-of-batch packet and at once flushes its tty on exit, which on a pty
 * discards the packet before the other side has read it. A sender that
 * stops inside a file still fails the receive (-313).
 * Received data reach the file a few dozen packets at a time (32 KiB), not
 * packet by packet; the file is closed before its EOT is acknowledged, and
 * when the last writes or the close fail the receive ends with -317 and the
 * EOT is not acknowledged. bkAbort and bkRelease write what is held.
 * Result: 1 when started; -316 for a port not acquired.
 */
BKT64_API int32_t bkStartRx(int32_t port, const char* fileName, char ncgChar, int32_t batchFlag);

/*
 * Ends the port's transfer at once: discards the port's queued messages,
 * sets the result code to -318, closes the transfer file and discards the
 * received characters waiting. Nothing is sent to the other end.
 * Result: 0; -316 for a port not acquired.
 */
BKT64_API int32_t bkAbort(int32_t port);

/*
 * Reads one value of the port's transfer record; code is one of BK_GET_*.
 * Codes 6, 12 and 13 are answered for any port, also before bkAcquire.
 * Result: the value; -1 for an unknown code; -316 for a port not acquired.
 */
BKT64_API int32_t bkGetParameter(int32_t port, int32_t code);

/*
 * Changes a library-wide setting (port is not used); code is one of
 * BK_SET_*. Settings survive bkAcquire and bkRelease.
 * 52 retry factor: stores value when 1..10 and returns it, else -101.
 * 53 pad character: stores the low 8 bits; returns them sign-extended.
 * 54 startup time-out in seconds: stores value*1000 ms; returns value.
 * 55 time unit in ms: stores value when above 0; returns the unit in force.
 * 1001, 1002, 1003: store the low 8 bits and return them (0..255).
 * 1004 step yield: by default (1) each bkDriver call that ran a step gives up
 *   the rest of the time slice (a sleep of 0 ms), so that an application
 *   calling bkDriver in a tight loop leaves the processor to others. 0 turns
 *   that off, for an application that sleeps in WaitPorts between its calls:
 *   on a busy machine each yield would hand the processor to other programs
 *   for their whole slice, several times a packet. Returns 1 or 0.
 * Result: as listed; -1 for an unknown code.
 */
BKT64_API int32_t bkSetParameter(int32_t port, int32_t code, int32_t value);

/*
 * Copies the port's oldest queued message into buffer (size bytes, the
 * terminating zero included) and removes it from the queue; a longer message
 * is cut, and with size 1 or less it is removed without being copied.
 * buffer[0] is set to zero first when size is above 0. A null buffer
 * changes nothing and returns 0 (for any port).
 * Each port holds at most 19 waiting messages of at most 80 characters. The
 * queue is a ring that does not stop for unfetched messages: the 20th
 * message written without a fetch empties it (the 19 waiting and the new one
 * are all lost) and queuing starts again, so of n messages written without a
 * fetch only the last n mod 20 can be fetched. Fetch after each bkDriver
 * call to see every message.
 * Result: characters copied (0 when none waits or size <= 1); -316 for a
 * port not acquired.
 */
BKT64_API int32_t bkGetMessage(int32_t port, char* buffer, int32_t size);

/*
 * Copies the port's current file name (the name being sent or received; the
 * empty text before the first start) into buffer of size bytes.
 * Result: characters before the terminator; when the name has size
 * characters or more, size characters are copied without a terminator and
 * size is returned; 0 for size <= 0; -316 for a port not acquired.
 */
BKT64_API int32_t bkGetFileName(int32_t port, char* buffer, int32_t size);

/*
 * kind ':' sets the port's directory prefix to text (at most 126 characters
 * kept; null or empty clears it); a text of two characters or more gets the
 * platform's directory separator appended. Result: the characters kept,
 * separator not counted; -316 for a port not acquired.
 * kind '=' opens the diagnostic log at path text, replacing its content;
 * a log already open is closed first. The first line is "DebugLevel = n";
 * every later message is written to it as "hh:mm:ss.mmm text" CR LF. Result:
 * the log's handle (above 0), or -1 when it cannot be created or text is
 * null (then no log is open). The port is not used.
 * Result for any other kind: -1.
 */
BKT64_API int32_t bkSetString(int32_t port, int32_t kind, const char* text);

/*
 * Sets the debug level to level & 3: 0 error texts only, 1 also progress
 * texts, 2 and 3 also detail texts. May be called at any time.
 * Result: the new level.
 */
BKT64_API int32_t bkDebug(int32_t level);

/*
 * Moves the port's transfer on by one small step; never waits for the line.
 * Call it again and again until it returns 0. When a deadline has passed, the
 * characters that were waiting at that moment are read and judged first (an
 * answer that came while the application was stalled counts as in time).
 * Result: the state after the step (0 idle or finished, 201..215 sending,
 * 300..313 receiving); 9999 while the port's hold is in force; -313 when the
 * port's deadline had passed (the transfer is finished with -313); -316 for a
 * port not acquired. The transfer's outcome is read with bkGetParameter code
 * 0 once the state is 0.
 */
BKT64_API int32_t bkDriver(int32_t port);

#ifdef __cplusplus
}
#endif

#endif /* BKT64_H */
