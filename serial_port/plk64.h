/* SPDX-License-Identifier: MIT */
/*
 * PLK64: the serial-port library.
 *
 * Ports are named by an index 0..255. The application opens each port, either
 * on a tty device or as one end of a virtual null-modem cable held in memory,
 * and closes it again; the block-transfer, text-transfer and modem-dialogue
 * libraries then move characters through the line operations below.
 *
 * Results: 0 or a count on success, otherwise one of the codes below. Reads
 * return what is waiting and writes are queued. No call blocks but WaitPorts,
 * which sleeps as long as the application asks, and the bounded waits stated
 * below (OpenPort on a network address, ClosePort on a Windows COM port). An
 * application that has nothing to do sleeps in WaitPorts until a port has
 * something.
 *
 * PutChar and PutBlock hand their characters to the line: on every kind of
 * port they go out without any further call (characters that a device's or
 * socket's own buffer cannot take yet, because the other end reads no more,
 * follow with the next call on the port, and TxQue counts them meanwhile;
 * on a Windows COM port, so do characters written while the driver still
 * runs an earlier write).
 * An application that will call again soon anyway may let a port gather its
 * writes instead (SetWriteGathering), so that a packet's parts leave in one
 * system call.
 * When written characters cannot go out because the line failed (a hung-up
 * device, a pipe or socket whose reader is gone), the write answers
 * PLK_IO_ERROR; characters that had been accepted before and are lost with
 * it make the next GetChar or GetBlock answer PLK_IO_ERROR once, so that the
 * loss is not taken for a silent peer. On a pipe whose reader is gone a
 * write also raises SIGPIPE, which ends the process unless the application
 * ignores it.
 *
 * Threads: PLK64 keeps its ports without locks. All calls, and those of the
 * libraries that use PLK64 (their drivers read and write the ports), must
 * come from one thread or be serialised by the application, also for
 * different ports. PLK64 starts one kind of thread itself: OpenPort on a
 * network address with a host name looks the name up on a detached thread
 * and waits for it at most until its time limit. After a PLK_TIMEOUT the
 * lookup may still run, inside libplk64, until the system's resolver gives
 * up; it touches no port, but the library must not be unloaded (dlclose,
 * FreeLibrary) meanwhile. The conventions all five libraries share (codes,
 * texts, threads) are in doc/api-conventions.md.
 */
#ifndef PLK64_H
#define PLK64_H

/* The release of this header, for applications' #if tests; every library's
 * header gives the package version (NEWS.md, doc/api-conventions.md). */
#define PLK64_VERSION_MAJOR 1
#define PLK64_VERSION_MINOR 0
#define PLK64_VERSION_PATCH 0

#include <stdint.h>

#if defined(_WIN32)
#if defined(PLK64_BUILDING)
#define PLK64_API __declspec(dllexport)
#elif defined(PLK64_STATIC)
/* Linked from the static library (or through the import library's stubs). */
#define PLK64_API
#else
#define PLK64_API __declspec(dllimport)
#endif
#else
#define PLK64_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Port codes. */
#define PLK_BAD_PORT (-1)     /* port index outside 0..255 */
#define PLK_ALREADY_OPEN (-2) /* the port is open already */
#define PLK_NOT_OPEN (-3)     /* the port is not open */
#define PLK_MEMORY (-4)       /* memory could not be had */
#define PLK_BAUD_RATE (-8)    /* the baud rate is not supported */
#define PLK_IO_ERROR (-9)     /* the device cannot be opened or used */
/* Serial library codes. */
#define PLK_NO_DATA (-100) /* nothing is waiting */
#define PLK_RANGE (-101)   /* an argument is out of range */
#define PLK_BUFFERS (-105) /* a queue is full */
#define PLK_TIMEOUT (-107) /* network line: no connection within the time limit */
/* Network line codes (OpenPort on socket:// and rfc2217:// addresses). */
#define PLK_BAD_ADDRESS (-110)  /* malformed address or unknown scheme */
#define PLK_BAD_NET_PORT (-111) /* TCP port missing or outside 1..65535 */
#define PLK_UNKNOWN_HOST (-112) /* the host name does not resolve */
#define PLK_REFUSED (-113)      /* nothing listens there, or the host is unreachable */
#define PLK_NO_COM_PORT (-114)  /* rfc2217://: the server refuses COM-PORT-OPTION */
/* rfc2217://: the server asked for more telnet answers (over a thousand) than
 * it read; the connection is dropped and reads report this code. */
#define PLK_FLOODED (-115)
/* The line cannot do what was asked (a break on socket:// or the virtual
 * cable). */
#define PLK_NOT_SUPPORTED (-116)

/* ---- Line operations ---------------------------------------------------- */

/* The next received character, 0..255; PLK_NO_DATA at once when none waits. */
PLK64_API int32_t GetChar(int32_t port);
/* Queues one character (the low 8 bits of ch) for sending; returns it, 0..255,
 * or PLK_BUFFERS when the transmit queue already holds its configured size. */
PLK64_API int32_t PutChar(int32_t port, int32_t ch);
/* Takes up to count received characters into buffer; returns how many. A
 * read error met on the way ends the call: it returns the characters got
 * before it (fewer than count), or PLK_IO_ERROR when there were none. The
 * error is reported by this call only, never again by a later one. */
PLK64_API int32_t GetBlock(int32_t port, void* buffer, int32_t count);
/* Queues count characters for sending; returns count. The whole block is
 * accepted or, when the transmit queue already holds its configured size,
 * none of it (PLK_BUFFERS). */
PLK64_API int32_t PutBlock(int32_t port, const void* buffer, int32_t count);
/* Received characters waiting to be read. */
PLK64_API int32_t RxQue(int32_t port);
/* Characters queued but not yet sent (on a tty: held by PLK64 plus the
 * device's own output queue; on the virtual cable: not yet delivered). */
PLK64_API int32_t TxQue(int32_t port);
/* 1 while Clear To Send is on, 0 while it is off. A tty without modem lines
 * (a pseudo-terminal) reports 1. */
PLK64_API int32_t CTS(int32_t port);
/* Discards the received characters waiting; returns 0. */
PLK64_API int32_t RxFlush(int32_t port);
/* Discards the characters queued for sending and not yet sent; returns 0. */
PLK64_API int32_t TxFlush(int32_t port);

/* ---- Opening, closing and configuring ports ----------------------------- */

/* Opens a tty device (a serial port or a pseudo-terminal) raw: 8 data bits,
 * no parity, 1 stop bit, no flow control, at baud: any rate the device takes
 * (the usual list, and on Linux any other rate the driver can make within
 * 2 %), else PLK_BAUD_RATE. PLK_IO_ERROR when the device is missing or not a
 * tty, PLK_RANGE when device is NULL. The device's settings are put back as
 * they were when the port is closed. */
PLK64_API int32_t OpenPort(int32_t port, const char* device, int32_t baud);
/* OpenPort also opens a port on a serial server over TCP when device is an
 * address:
 *   "socket://HOST:PORT"   raw TCP, every byte as it is; the server's own
 *                          serial settings stand (baud must be above 0).
 *   "rfc2217://HOST:PORT"  telnet with the COM-PORT-OPTION (RFC 2217): BINARY
 *                          both ways, 0xFF escaped; the server is asked for
 *                          baud (any rate above 0), 8 data bits, no parity,
 *                          1 stop bit, no flow control. CTS follows the
 *                          server's modem-state notifications (on until the
 *                          first), SetRTS and RxFlush/TxFlush become its
 *                          control and purge commands; their acknowledgements
 *                          are never waited for.
 * HOST is a name, an IPv4 address or an IPv6 address in brackets
 * ("socket://[::1]:2000").
 * OpenPort waits for the connection (name lookup included) at most 5 s, then
 * PLK_TIMEOUT; a name's addresses are tried a quarter second apart, the
 * earlier ones still waiting, and the first to connect is used; on rfc2217:// at most 2 s more for
 * the server to answer the telnet negotiation (PLK_TIMEOUT when it does not, PLK_NO_COM_PORT when
 * it refuses the option), then at most 0.5 s for its first modem-state notification, so that CTS is
 * right from the start. Other failures: PLK_BAD_ADDRESS, PLK_BAD_NET_PORT, PLK_UNKNOWN_HOST,
 * PLK_REFUSED, PLK_IO_ERROR; nothing stays open after a failure. Once open no call waits. When the
 * server closes the connection, the characters already received can still be read; after them
 * GetChar and GetBlock, and PutChar and PutBlock at once, return PLK_IO_ERROR. A telnet server that
 * keeps asking for options while it reads none of the answers (over a thousand owed) is dropped the
 * same way, but GetChar and GetBlock (and OpenPort, during the negotiation) return PLK_FLOODED. */
/* Opens portA and portB as the two ends of a virtual null-modem cable: what
 * one sends the other receives. charsPerSecond 0 means no rate limit;
 * otherwise each direction delivers at most that many characters per second
 * of the platform clock. */
PLK64_API int32_t ConnectPorts(int32_t portA, int32_t portB, int32_t charsPerSecond);
/* Closes a port of either kind. Received characters not read yet are
 * dropped. Characters already handed on still go out: those a tty device has
 * accepted, and on the virtual cable those already on the line; characters a
 * tty device could not take yet are dropped.
 * On a Windows COM port PLK64 itself still holds characters that the driver
 * has not taken yet (its writes run in the background); so that the last
 * characters of a transfer (a final ACK, a cancel sequence) are not lost when
 * the application closes the port right after it, ClosePort waits for them
 * to be handed on: at most twice their time on the line at the port's rate
 * plus 200 ms, and never more than 2 s; what is left then is dropped. With
 * nothing held it returns at once. No other backend waits. */
PLK64_API int32_t ClosePort(int32_t port);
/* Raises (on nonzero) or lowers RTS; on the virtual cable the peer's CTS
 * follows it. */
PLK64_API int32_t SetRTS(int32_t port, int32_t on);

/* Starts (on nonzero) or ends a break: the transmit line held at space until
 * SetBreak(port, 0), as a console's "send BREAK" asks (a break of 250 ms is
 * SetBreak(port, 1), 250 ms later SetBreak(port, 0)). Characters written
 * before are handed to the device first; ones still in its output may be
 * cut. A tty takes it with its break ioctls, a Windows COM port with
 * SetCommBreak, an rfc2217:// line asks the server (SET-CONTROL). Returns 0,
 * PLK_NOT_SUPPORTED on a line that carries no break (socket://, the virtual
 * cable, a descriptor or handle that is not a serial device), PLK_BAD_PORT,
 * PLK_NOT_OPEN. */
PLK64_API int32_t SetBreak(int32_t port, int32_t on);
/* Receive and transmit queue capacities in characters (defaults 4096 and
 * 16384, each 16..16777216). On the virtual cable characters that reach a
 * full receive queue are lost and counted, as on an overrun UART. */
PLK64_API int32_t SetQueueSizes(int32_t port, int32_t rxSize, int32_t txSize);
/* Virtual cable only (PLK_RANGE on a tty): corrupts one random bit of, or
 * drops, characters that this port sends, at the given rates per million
 * characters (0..1000000), reproducibly from seed. */
PLK64_API int32_t SetLineFaults(int32_t port, int32_t flipsPerMillion, int32_t dropsPerMillion,
                                uint32_t seed);
/* Characters lost so far because the receive queue was full. */
PLK64_API int32_t OverrunCount(int32_t port);

/* Opens port on descriptors the application already holds (file descriptors
 * on POSIX systems, HANDLE values on Windows): received characters are read
 * from readHandle and sent ones written to writeHandle, which may be the same
 * (a device open for both) or differ (standard input and output, a pipe
 * pair). A terminal (or serial device) is set raw: baud 0 keeps its rate,
 * data bits, parity, stop bits and hardware flow control; any other baud sets
 * it to 8N1 without flow control at that rate, as OpenPort does. A pipe or
 * socket is used as it is and baud does not matter. The handles stay the
 * application's: ClosePort puts back the settings and flags they had at the
 * open and leaves them open. OpenPort likewise puts a device's settings back
 * at the close. PLK_IO_ERROR when a handle is neither a terminal, a pipe nor
 * a socket; PLK_BAUD_RATE when the device does not take baud; PLK_RANGE for
 * a handle value out of range. */
PLK64_API int32_t OpenPortOnHandles(int32_t port, intptr_t readHandle, intptr_t writeHandle,
                                    int32_t baud);

/* Copies up to count of the received characters waiting into buffer without
 * taking them: the next GetChar or GetBlock still returns them. For an
 * application that looks at what arrives while a library reads the line.
 * Returns how many were copied; PLK_RANGE on the virtual cable and on lines
 * that cannot show waiting characters (their contents are then unknown). */
PLK64_API int32_t PeekBlock(int32_t port, void* buffer, int32_t count);

/* Write gathering, off on every port when it is opened. While on (nonzero),
 * characters written one after another with PutChar and PutBlock on a tty,
 * on descriptors or on a network port are held in the port's buffer and
 * leave together in one system call: they are held only until the
 * application next reads (GetChar, GetBlock), waits (WaitPorts,
 * WaitPortsReady), asks for a queue size (RxQue, TxQue), sets RTS or queue
 * sizes, closes the port, or until the held characters fill the buffer (4096
 * characters, or the transmit queue size when that is smaller). CTS lets
 * nothing go, so that a sender may look at it between a packet's parts. The
 * bytes on the line and their order never change, and TxQue counts what is
 * held. An application turns it on only when it promises to make one of
 * those calls soon after every write, also after the last one of a transfer
 * (a final ACK, a cancel sequence): held characters never leave on their
 * own. Turning it off lets what is held go at once. Other lines deliver each
 * write as before and take the setting without a change. Returns 0, or
 * PLK_BAD_PORT, PLK_NOT_OPEN. */
PLK64_API int32_t SetWriteGathering(int32_t port, int32_t on);

/* Parity and flow control for SetLineFormat. */
#define PLK_PARITY_NONE 0
#define PLK_PARITY_ODD 1
#define PLK_PARITY_EVEN 2
#define PLK_FLOW_NONE 0
#define PLK_FLOW_RTS_CTS 1 /* hardware flow control on RTS and CTS */

/* Sets the character framing and flow control of a port on a serial device
 * or terminal: dataBits 5..8, parity PLK_PARITY_*, stopBits 1 or 2, flow
 * PLK_FLOW_*. PLK_RANGE for other values, and on a line that has no framing
 * (the virtual cable, a pipe or socket); PLK_IO_ERROR when the device refuses
 * the setting. */
PLK64_API int32_t SetLineFormat(int32_t port, int32_t dataBits, int32_t parity, int32_t stopBits,
                                int32_t flow);

/* ---- Waiting for the line ----------------------------------------------- */

#define PLK_WAIT_RX 1 /* characters received that the application has not been shown */
#define PLK_WAIT_TX 2 /* room in the transmit queue */

/* Waits up to timeoutMs milliseconds of the platform clock (0..86400000; 0
 * only looks) until at least one of the count ports listed in ports (0..256
 * entries) is ready for events, PLK_WAIT_RX, PLK_WAIT_TX or both; returns at
 * once when one is ready already. Characters held for sending go out first.
 * RX: characters have arrived that GetChar, GetBlock or RxQue have not shown
 * yet. Characters already counted by RxQue (a block not yet complete) do not
 * make a port ready again until more arrive; a read error waiting to be
 * reported does.
 * TX: the transmit queue holds less than its size (SetQueueSizes), so that
 * PutChar is accepted.
 * A tty sleeps in the kernel until the device has something; the virtual
 * cable wakes when the next character is due on the line's clock (at once on
 * a clock that only a test moves).
 * Result: the number of ports ready, 0 when the time ran out; PLK_RANGE for
 * bad arguments, PLK_BAD_PORT or PLK_NOT_OPEN for a bad or closed port. */
PLK64_API int32_t WaitPorts(const int32_t* ports, int32_t count, int32_t events, int32_t timeoutMs);

/* As WaitPorts, and says which ports are ready: ready (count entries) gets 1
 * for each listed port that was ready when the call returned and 0 for the
 * others, so that a loop serving many ports need call the drivers of the
 * ready ones only. ready may be null (then exactly WaitPorts). On an error
 * result ready is left as it was. */
PLK64_API int32_t WaitPortsReady(const int32_t* ports, int32_t count, int32_t events,
                                 int32_t timeoutMs, int32_t* ready);

#ifdef __cplusplus
}
#endif

#endif /* PLK64_H */
