/* SPDX-License-Identifier: MIT */
/*
 * ZMT64: the ZMODEM library.
 * Sends and receives batches of files over serial ports opened through PLK64
 * with ZMODEM: streaming with error recovery, hex, binary 16-bit and binary
 * 32-bit headers, CRC-16 or CRC-32 as the receiver allows, escaping of all
 * control characters when either end asks for it, windowing when the
 * receiver gives a buffer size, resuming an interrupted file, and the
 * auto-start string "rz\r" before the sender's first header.
 *
 * Use: zmAcquire a contiguous range of port indices; optionally zmDebug,
 * zmSetParameter and zmSetString; per transfer zmStartTx or zmStartRx, then
 * call zmDriver again and again until it returns 0 (or a negative code), and
 * read the outcome with zmGetParameter, zmGetMessage and zmGetFileName;
 * finally zmRelease. No call blocks or waits for the line; each zmDriver
 * call does a bounded slice of work. All calls must come from one thread (or
 * be serialised by the application).
 *
 * Ports are the same signed 32-bit indices as in PLK64 (0 is the first port);
 * texts in messages name a port as the index plus one after "COM". Texts are
 * zero-terminated 8-bit strings. The library never keeps a caller's pointer
 * beyond the call.
 *
 * Result codes: 0 success, negative values are errors. The library's own
 * codes are -400..-424 (listed below); PLK64's codes (-100 and below) and port
 * codes (-1..-9) are passed on unchanged.
 *
 * The conventions all five libraries share (codes, texts, threads) are in
 * doc/api-conventions.md.
 */
#ifndef ZMT64_H
#define ZMT64_H

/* The release of this header, for applications' #if tests; every library's
 * header gives the package version (NEWS.md, doc/api-conventions.md). */
#define ZMT64_VERSION_MAJOR 1
#define ZMT64_VERSION_MINOR 0
#define ZMT64_VERSION_PATCH 0

#include <stdint.h>

#if defined(_WIN32)
#if defined(ZMT64_BUILDING)
#define ZMT64_API __declspec(dllexport)
#elif defined(ZMT64_STATIC)
/* Linked from the static library (or through the import library's stubs). */
#define ZMT64_API
#else
#define ZMT64_API __declspec(dllimport)
#endif
#else
#define ZMT64_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's result codes. */
#define ZM_CANNOT_OPEN_FILE (-402) /* "Cannot open file": a file to send, or the receive file */
#define ZM_NO_STARTUP (-404)       /* "Other end did not start": no ZRINIT / no ZFILE in time */
#define ZM_DISK_READ_ERROR (-406)  /* "Disk read error" */
#define ZM_INTERNAL_ERROR (-408)   /* "Internal error": zmDriver in an unknown state */
#define ZM_CANCELLED (-409)        /* "Cancelled by other end": CAN sequence, ZABORT or ZFERR */
#define ZM_PROTOCOL_ERROR (-410)   /* "Protocol error": a frame that makes no sense here */
#define ZM_RETRY_LIMIT (-411)      /* "Retry limit exceeded" */
#define ZM_TIMED_OUT (-413)        /* "Timed out awaiting incoming character" */
#define ZM_PORT_RANGE (-416)       /* "Port range": port not acquired, or bad range */
#define ZM_DISK_WRITE_ERROR (-417) /* "Disk write error" */
#define ZM_ABORTED (-418)          /* "Aborted by user": set by zmAbort */
#define ZM_CANNOT_ALLOCATE (-419)  /* "Cannot allocate memory" */
#define ZM_FILE_INCOMPLETE (-420)  /* "File incomplete": the sender ended inside a file */
/* "Remote command refused": the sender asked to run a command (never done) */
#define ZM_COMMAND_REFUSED (-421)
/* "File of 4 GiB or more": ZMODEM's positions are 32 bits */
#define ZM_FILE_TOO_LARGE (-422)

/* Options of zmStartTx (bits). */
#define ZM_TX_ESCAPE_CONTROL 1 /* escape every control character, and tell the receiver so */
/* Ask the receiver to continue a shorter file it holds, once its first bytes
 * have our CRC (rz then takes the whole file again). */
#define ZM_TX_RESUME 2
#define ZM_TX_NO_AUTOSTART 4 /* leave out the auto-start string "rz\r" */
/* With ZM_TX_RESUME: continue without the CRC check (as sz -r). */
#define ZM_TX_RESUME_UNCHECKED 8
/* Send as text (sz -a): every LF that has no CR before it goes as CR LF,
 * and the file is marked as text (ZCNL). No resume: the positions are the
 * converted stream's. */
#define ZM_TX_TEXT 16
/* What the receiver is asked to do with a file of the same name it holds
 * (one of these; a receiver follows them only as far as its user allows). */
#define ZM_TX_ASK_NEWER_OR_LONGER (1 << 8) /* take it if ours is newer or longer */
#define ZM_TX_ASK_CRC (2 << 8)             /* take it if its CRC differs */
#define ZM_TX_ASK_APPEND (3 << 8)          /* append it to the one held */
#define ZM_TX_ASK_REPLACE (4 << 8)         /* replace the one held */
#define ZM_TX_ASK_NEWER (5 << 8)           /* take it if ours is newer */
#define ZM_TX_ASK_CHANGED (6 << 8)         /* take it if size or time differ */
#define ZM_TX_ASK_PROTECT (7 << 8)         /* keep the one held */
#define ZM_TX_ASK_RENAME (8 << 8)          /* take it under a new name */

/* Options of zmStartRx (bits). */
#define ZM_RX_ESCAPE_CONTROL 1 /* ask the sender to escape every control character */
#define ZM_RX_OVERWRITE 2      /* replace an existing file (else it is skipped or resumed) */
/* Store every file as text (rz -a): CR LF becomes LF, a lone CR stays.
 * Without it files are stored as sent, also those the sender marks as text,
 * as rz does. A text file is never continued from a partial one. */
#define ZM_RX_TEXT 4

/* Parameter codes of zmGetParameter. */
#define ZM_GET_RESULT 0      /* result of the last finished transfer */
#define ZM_GET_ERROR_STATE 1 /* state in which the last failed transfer failed */
#define ZM_GET_STATE 3       /* driver state: 0 idle, 401..411 send, 501..506 receive */
/* The receiver's state once it has answered the sender's ZFIN: every file is
 * in and only the sender's closing "OO" may still come. A console that wants
 * its screen back need not wait for those two characters. */
#define ZM_STATE_RX_AWAITING_OO 505
#define ZM_GET_FILE_SIZE 4      /* size of the current file, bytes (low 31 bits) */
#define ZM_GET_ERRORS 5         /* bad headers and subpackets, and repositions (ZRPOS) */
#define ZM_GET_RX_BYTES 9       /* file data bytes received (retransmissions included) */
#define ZM_GET_TX_BYTES 10      /* file data bytes sent (retransmissions included) */
#define ZM_GET_DRIVER_CALLS 11  /* zmDriver calls since the start */
#define ZM_GET_VERSION 12       /* 0x100: version 1.0.0 */
#define ZM_GET_POSITION 16      /* bytes of the current file confirmed (sent or written) */
#define ZM_GET_FILES_DONE 17    /* files completely sent or received in this transfer */
#define ZM_GET_FILES_SKIPPED 18 /* files skipped (refused name, existing file, ZSKIP) */
#define ZM_GET_RESUMED_AT 19    /* offset at which the current file was continued, or 0 */
#define ZM_GET_CRC_BITS 20      /* 16 or 32: the CRC of the binary frames in use */
#define ZM_GET_PEER_BUFFER 21   /* sender: the receiver's buffer size from ZRINIT (0 streams) */
#define ZM_GET_MOVED 22         /* bytes of the current file sent or written so far (low 31 bits) */

/* Setting codes of zmSetParameter (library-wide; the port is not used). */
#define ZM_SET_RETRY_LIMIT 52     /* 1..100 tries of a header before failing (default 10) */
#define ZM_SET_STARTUP_TIMEOUT 54 /* seconds to wait for the other end to start (60) */
#define ZM_SET_TIME_UNIT 55       /* milliseconds per time unit (default 1000) */
#define ZM_SET_SUBPACKET_SIZE 56  /* 32..8192 data bytes per subpacket (default 1024) */
#define ZM_SET_WINDOW 57          /* sender: 0, or bytes sent ahead of the last ZACK (0) */
#define ZM_SET_RX_BUFFER 58       /* receiver: buffer size announced in ZRINIT, 0 streams (0) */
#define ZM_SET_CRC32 59           /* 1 allow CRC-32, 0 CRC-16 only (default 1) */
#define ZM_SET_WAIT_FACTOR 60     /* time units to wait for an answer before a retry (10) */

/* Kinds of zmSetString. */
#define ZM_STRING_DIRECTORY ':' /* directory of the port's files (send and receive) */
#define ZM_STRING_LOG '='       /* path of the diagnostic log */

/*
 * Acquires the ports first..last (0..255, first <= last): allocates one
 * zero-filled record per port and queues the text "ZMT 1.0.0" in each port's
 * message queue. Ports already acquired are released first.
 * Result: 0; -416 for a range outside 0..255 or last < first; -419 when a
 * record cannot be allocated (then no port is acquired).
 */
ZMT64_API int32_t zmAcquire(int32_t first, int32_t last);

/*
 * Frees the records of all acquired ports (closing files left open) and
 * closes the diagnostic log. Settings and the debug level are kept.
 * Result: 0; -416 when no port is acquired.
 */
ZMT64_API int32_t zmRelease(void);

/*
 * Starts sending the files of fileList, a comma-separated list of names
 * (at most 1023 characters kept), each opened below the port's directory;
 * the receiver is told each file's last name component, size, modification
 * time and mode. options: ZM_TX_... bits. A transfer already running on the
 * port is abandoned.
 * Result: 1 when started; -416 for a port not acquired.
 */
ZMT64_API int32_t zmStartTx(int32_t port, const char* fileList, int32_t options);

/*
 * Starts receiving files into the port's directory. Each name from the
 * sender is cut to its last component (after '/'; on Windows also '\' and
 * ':'); ".", "..", empty names and names with control characters are
 * refused (skipped), as are files of 4 GiB or more and names that cannot be
 * created (a directory of that name). An existing file is continued when the
 * sender asks for it and it is shorter (when the sender also asks for a CRC
 * check, only if its first bytes have the sender's CRC), replaced with
 * ZM_RX_OVERWRITE, and otherwise skipped; the sender's other requests
 * (protect, rename, append, newer, newer or longer, changed) are followed
 * within the same limits: only ZM_RX_OVERWRITE lets a file be replaced or
 * appended to. The sender's modification time is applied to each complete
 * file. options: ZM_RX_... bits.
 * Result: 1 when started; -416 for a port not acquired.
 */
ZMT64_API int32_t zmStartRx(int32_t port, int32_t options);

/*
 * Ends the port's transfer at once: discards the port's queued messages,
 * sets the result code to -418, closes the transfer file and discards the
 * received characters waiting. Nothing is sent to the other end.
 * Result: 0; -416 for a port not acquired.
 */
ZMT64_API int32_t zmAbort(int32_t port);

/*
 * Reads a value of the port (ZM_GET_...). Code 12 is answered for any port.
 * Result: the value; -1 for an unknown code; -416 for a port not acquired.
 */
ZMT64_API int32_t zmGetParameter(int32_t port, int32_t code);

/*
 * Changes a library-wide setting (ZM_SET_...); port is ignored.
 * Result: the value now in force; -101 for a value out of range (nothing
 * changes); -1 for an unknown code.
 */
ZMT64_API int32_t zmSetParameter(int32_t port, int32_t code, int32_t value);

/*
 * Takes the oldest text of the port's message queue into buffer: at most
 * size - 1 characters and a terminator (size above 0). The text is removed
 * also when it is cut or size is 1 or less; a null buffer changes nothing
 * and returns 0 (for any port). The queue holds at most 19 waiting texts of
 * at most 80 characters and works as bkGetMessage's: the 20th text written
 * without a fetch empties it, so of n texts written without a fetch only the
 * last n mod 20 can be fetched.
 * Result: characters copied; 0 when the queue is empty (buffer then holds the
 * empty text); -416 for a port not acquired.
 */
ZMT64_API int32_t zmGetMessage(int32_t port, char* buffer, int32_t size);

/*
 * Copies the name of the port's current file (as sent, or as created by the
 * receiver) into buffer: at most size - 1 characters and a terminator.
 * Result: the full length of the name, also when it was cut to fit (a result
 * of size or more means it was); 0 for a null buffer or size <= 0 (nothing
 * copied); -416 for a port not acquired.
 */
ZMT64_API int32_t zmGetFileName(int32_t port, char* buffer, int32_t size);

/*
 * kind ':' sets the port's directory (at most 126 characters; the platform's
 * separator is appended) and returns its length; kind '=' opens the
 * diagnostic log at text and returns its handle (above 0) or -1. Any other
 * kind: -1.
 */
ZMT64_API int32_t zmSetString(int32_t port, int32_t kind, const char* text);

/*
 * Sets the amount of diagnostic text: 0 errors only, 1 progress, 2 and 3
 * details. Returns the level (level AND 3).
 */
ZMT64_API int32_t zmDebug(int32_t level);

/*
 * Does one bounded slice of the port's transfer and returns at once.
 * Result: the state (0 when idle: the transfer is over, its outcome in
 * zmGetParameter code 0); -416 for a port not acquired.
 */
ZMT64_API int32_t zmDriver(int32_t port);

#ifdef __cplusplus
}
#endif

#endif /* ZMT64_H */
