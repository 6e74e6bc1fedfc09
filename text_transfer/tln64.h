/* SPDX-License-Identifier: MIT */
/*
 * TLN64: the text-transfer library.
 *
 * Sends a file over a serial port as raw text in paced chunks of 32
 * characters, with XON/XOFF flow control by the receiver and an optional end
 * character, or captures raw text arriving on the port into a file until an
 * end character, a cancel (CAN) from the sender or a silence, sending XOFF and
 * XON itself as the port's receive queue fills and drains. With echo on, the
 * text is also queued line by line as messages.
 *
 * One port at a time, one transfer at a time. The application opens and
 * configures the port through PLK64 itself, calls tlInit, then tlStartTx or
 * tlStartRx, then calls tlDriver again and again until it returns 1 (or
 * tlGetParameter(TL_PARAM_STATE) reads TL_STATE_IDLE), taking progress and
 * failure texts with tlGetMessage meanwhile.
 *
 * No call blocks, sleeps or keeps a caller's pointer after it returns. All
 * calls must come from one thread (or be serialised by the application).
 * The conventions all five libraries share (codes, texts, threads) are in
 * doc/api-conventions.md.
 */
#ifndef TLN64_H
#define TLN64_H

/* The release of this header, for applications' #if tests; every library's
 * header gives the package version (NEWS.md, doc/api-conventions.md). */
#define TLN64_VERSION_MAJOR 1
#define TLN64_VERSION_MINOR 0
#define TLN64_VERSION_PATCH 0

#include <stdint.h>

#if defined(_WIN32)
#if defined(TLN64_BUILDING)
#define TLN64_API __declspec(dllexport)
#elif defined(TLN64_STATIC)
/* Linked from the static library (or through the import library's stubs). */
#define TLN64_API
#else
#define TLN64_API __declspec(dllimport)
#endif
#else
#define TLN64_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of a failed transfer (tlGetParameter(TL_PARAM_RESULT)). Any
 * other negative result is a PLK64 code passed on from reading or writing a
 * character. A cancel by the peer and an abort are not failures: result 0. */
#define TL_ERR_NOT_INITIALISED (-700) /* tlDriver called before tlInit */
#define TL_ERR_OPEN_FILE (-701)       /* file cannot be opened, created or named */
#define TL_ERR_DISK_IO (-702)         /* reading or writing the file failed */
#define TL_ERR_XOFF_HELD (-703)       /* sending: no XON within TL_XOFF_HOLD_LIMIT_MS of XOFF */
#define TL_ERR_BAD_STATE (-705)       /* the driver found a state it does not know */

/* Codes for tlGetParameter. */
#define TL_PARAM_STATE 0       /* driver state: 100 idle, 200..206 sending, 300..305 capturing */
#define TL_PARAM_ERROR_STATE 1 /* state in which the last transfer failed, else 0 */
#define TL_PARAM_RESULT 2      /* 0, or the negative code of the last failure */
#define TL_PARAM_BYTES 3       /* characters sent or captured by this or the last transfer */
#define TL_PARAM_LINES 4       /* line feeds among those characters */

#define TL_STATE_IDLE 100

/* The longest an XOFF holds sending back, counted from the receiver's last
 * XOFF (a repeated XOFF starts it again); then the transfer fails with
 * TL_ERR_XOFF_HELD, so that a receiver gone silent after XOFF cannot hold it
 * for ever. */
#define TL_XOFF_HOLD_LIMIT_MS 60000

/* A buffer of this many characters always receives a whole message with its
 * terminator: a message holds at most 128 characters (a full echo piece). */
#define TL_MESSAGE_SIZE 129
/* File names hold at most this many characters before the terminator. */
#define TL_MAX_FILE_NAME 255

/* Makes the library ready for `port` (the PLK64 port index). rxQueueSize is
 * the capacity of the port's receive queue in characters: while capturing
 * with flow control, XOFF goes out when the queue holds rxQueueSize - 64
 * characters or more, and XON when it has drained to 64 or fewer.
 * flowControl nonzero turns XON/XOFF flow control on for both directions.
 * A transfer still running is abandoned and its file closed; the library is
 * idle afterwards. Counts, messages and the last transfer's settings stay.
 * Nothing is sent on the line. Returns flowControl (no status). */
TLN64_API int32_t tlInit(int32_t port, int32_t rxQueueSize, int32_t flowControl);

/* Prepares sending the file fileName (at most TL_MAX_FILE_NAME characters)
 * as raw text: after each chunk of 32 characters the sender pauses pace
 * milliseconds per character (pace * 32 ms; 0 or less for no pause). endChar
 * (low 8 bits; 0 for none) is sent after the last character of the file.
 * echo nonzero queues the text line by line as messages. Nothing happens on
 * the line or on disk until tlDriver; a transfer still running is replaced
 * and its file closed. A missing, empty or too long name is refused: the
 * next tlDriver call fails the transfer with TL_ERR_OPEN_FILE.
 * Returns the pause after each chunk in milliseconds (no status). */
TLN64_API int32_t tlStartTx(const char* fileName, int32_t pace, int32_t endChar, int32_t echo);

/* Prepares capturing raw text into the file fileName (at most
 * TL_MAX_FILE_NAME characters; created, or emptied when it exists). The
 * capture ends when the character endChar (low 8 bits; 0 means a NUL byte)
 * arrives, when the sender sends CAN, when no first character arrives within
 * firstWaitSeconds, or when the line has been silent for quietSeconds after
 * it. echo nonzero queues the text line by line as messages. Negative times
 * count as 0. A transfer still running is replaced and its file closed; a
 * missing, empty or too long name is refused as in tlStartTx.
 * Returns the quiet time in milliseconds (no status). */
TLN64_API int32_t tlStartRx(const char* fileName, int32_t endChar, int32_t firstWaitSeconds,
                            int32_t quietSeconds, int32_t echo);

/* Stops any transfer at once: closes the transfer file (captured characters
 * not yet written are dropped), queues "Aborting...", clears the result,
 * sends up to six CAN characters (stopping at the first PutChar result of -1)
 * and discards what waits in the receive queue. Works in every state, before
 * tlInit too. Returns 0. */
TLN64_API int32_t tlAbort(void);

/* One step of the current transfer; never waits for the line. Returns 0 when
 * a step was carried out (the transfer may have ended normally with it), and
 * 1 when the library is idle, when this call failed the transfer (read the
 * code with tlGetParameter(TL_PARAM_RESULT)), or before tlInit (code
 * TL_ERR_NOT_INITIALISED). Call it until it returns 1. */
TLN64_API int32_t tlDriver(void);

/* The value selected by code (TL_PARAM_...); -1 for an unknown code. */
TLN64_API int32_t tlGetParameter(int32_t code);

/* Takes the oldest queued message (progress, failure or echo text; the ten
 * latest are kept: a new message beyond ten replaces the oldest) into dest,
 * copying at most destSize characters and stopping after the terminator. A
 * message longer than destSize arrives cut and without a terminator and is
 * removed all the same, as it is when dest is null or destSize is 0 or less
 * (nothing is copied then); TL_MESSAGE_SIZE characters are always enough.
 * Returns 1 when a message was taken, 0 when none was queued (dest is then
 * left alone). */
TLN64_API int32_t tlGetMessage(char* dest, int32_t destSize);

/* Copies the current file name into dest the same way (at most destSize
 * characters, stopping after the terminator). Returns the length of the name,
 * or destSize when it and its terminator do not fit (dest then holds no
 * terminator); 0 for a null dest, and destSize itself when it is 0 or less
 * (nothing copied). */
TLN64_API int32_t tlGetFileName(char* dest, int32_t destSize);

#ifdef __cplusplus
}
#endif

#endif /* TLN64_H */
