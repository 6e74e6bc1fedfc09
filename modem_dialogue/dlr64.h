/* SPDX-License-Identifier: MIT */
/*
 * DLR64: the modem-dialogue library.
 *
 * Holds a command-and-answer dialogue with a device (typically a modem) on a
 * port that the application has opened through PLK64. Ports 0..23 are served,
 * each by its own slot; slots of different ports are independent.
 *
 * Each operation is started by one call that only fills the port's slot and
 * returns at once. The application then calls dlDriver for that port again
 * and again, from its own loop or timer, until it returns 0, and reads the
 * outcome with dlResult. A start call on a busy port is refused; dlBreak ends
 * the running operation.
 *
 * All calls must come from one thread (or be serialised by the application).
 * Times are milliseconds; texts are zero-terminated 8-bit strings, copied into
 * the library during the call (at most DL_TEXT_MAX characters are kept).
 * The conventions all five libraries share (codes, texts, threads) are in
 * doc/api-conventions.md.
 */
#ifndef DLR64_H
#define DLR64_H

/* The release of this header, for applications' #if tests; every library's
 * header gives the package version (NEWS.md, doc/api-conventions.md). */
#define DLR64_VERSION_MAJOR 1
#define DLR64_VERSION_MINOR 0
#define DLR64_VERSION_PATCH 0

#include <stdint.h>

#if defined(_WIN32)
#if defined(DLR64_BUILDING)
#define DLR64_API __declspec(dllexport)
#elif defined(DLR64_STATIC)
/* Linked from the static library (or through the import library's stubs). */
#define DLR64_API
#else
#define DLR64_API __declspec(dllimport)
#endif
#else
#define DLR64_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define DL_PORT_COUNT 24 /* ports 0..23 are served */
#define DL_TEXT_MAX 256  /* longer command texts and answer lists are cut */
#define DL_MAX_ANSWERS 8 /* at most this many expected answers per wait */

/* dlResult values. */
#define DL_RESULT_NONE 0 /* bad port, unused slot, answer wait running, timed out or broken off */
#define DL_RESULT_STARTED 1  /* a send or quiet wait was started (running, ended or broken off) */
#define DL_RESULT_ANSWER0 48 /* '0': answer 0 recognised; answer k gives 48 + k ('0'..'7') */

/* dlDriver values besides a received character (0..255). */
#define DL_RUNNING (-1) /* the operation goes on; nothing to report */
#define DL_IDLE 0       /* the operation has finished (or none ran) */

/* Starts sending a command text on port, one step per dlDriver call, each step
 * at least pace ms after the previous one and the first at least pace ms after
 * this call. Codes in the text: '!' sends a carriage return (13); '^' plus a
 * character sends that character minus 64 ("^M" is 13, "^[" is 27; a caret at
 * the end of the text sends nothing); '~' sends nothing and adds a pause of
 * 500 ms. Only the low 7 bits of each character go out; a character that
 * comes to 0 before that mask is not sent. A null text counts as empty.
 * Returns 1 when started (dlResult then gives 1), or 0, changing nothing, when
 * port is outside 0..23 or its slot is busy. */
DLR64_API int32_t dlSendTo(int32_t port, int32_t pace, const char* text);

/* Starts a wait for the line on port to stay silent for ms milliseconds: every
 * character that arrives discards all others waiting and starts the silence
 * anew. Returns 1 when started (dlResult then gives 1), or 0, changing
 * nothing, when port is outside 0..23 or its slot is busy. */
DLR64_API int32_t dlQuiet(int32_t port, int32_t ms);

/* Starts a wait of up to limit ms for one of the answers separated by '|' in
 * answers, e.g. "OK|ERROR|NO CARRIER". Letters match regardless of case; at
 * most 8 answers are taken (text after an 8th bar is never matched) and only
 * the first 256 characters are looked at. An empty answer (a leading, trailing
 * or doubled bar, or an empty list) is never recognised; a null list counts as
 * empty. When two answers complete on the same character, the one given first
 * wins. Returns the number of answers (1..8) when started (dlResult then gives
 * 0 until an answer is recognised), or 0, changing nothing, when port is
 * outside 0..23 or its slot is busy. */
DLR64_API int32_t dlWaitFor(int32_t port, int32_t limit, const char* answers);

/* The outcome of the last operation started on port: 0 for a port outside
 * 0..23, a slot never used, or an answer wait that runs, timed out or was
 * broken off; 1 for a send or quiet wait (running, ended or broken off);
 * 48 + k ('0' + k) when an answer wait recognised answer k (counted from 0).
 * Stays until the next accepted start call on the port; changes nothing. */
DLR64_API int32_t dlResult(int32_t port);

/* Runs one small step of the operation on port and returns at once, never
 * waiting for the line. Returns -1 while the operation runs with nothing to
 * report; 0 once it has finished (or when port is outside 0..23 or idle);
 * during an answer wait, the character just received (0..255, as received),
 * also when it completes an answer. An answer wait reads at most one
 * character per call and leaves what follows a recognised answer unread. */
DLR64_API int32_t dlDriver(int32_t port);

/* Ends the operation on port, if any; nothing is sent, read or discarded, and
 * dlResult keeps its value. Returns 0. */
DLR64_API int32_t dlBreak(int32_t port);

/* Accepted for compatibility; has no effect. Returns 0. */
DLR64_API int32_t dlDebug(intptr_t value);

#ifdef __cplusplus
}
#endif

#endif /* DLR64_H */
