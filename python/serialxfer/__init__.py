# SPDX-License-Identifier: MIT
"""Files over serial lines: XMODEM, YMODEM and ZMODEM from Python.

The transfers are those of the ``serialxfer`` tool, run inside this process:
the same protocol libraries, drive loop, progress and file handling (files
are received to a private staging directory and moved to their names only
when complete; an incomplete one is kept as ``NAME.part``).

    import serialxfer
    serialxfer.send("/dev/ttyUSB0", ["firmware.bin"], "ymodem", baud=115200)
    for f in serialxfer.receive("/dev/ttyUSB0", "downloads", "zmodem"):
        print(f.name, f.size, f.path, f.seconds)

The line is a device path, a ``socket://HOST:PORT`` or
``rfc2217://HOST:PORT`` serial server, an open ``serial.Serial`` from
pyserial (its descriptor is used and its settings are left as they were), or
any object with ``fileno()``.

A failed transfer raises :class:`TransferError`. An exception raised by the
``progress`` callable, and ``KeyboardInterrupt``, cancel the transfer the way
Ctrl-C cancels the tool's (the other end is told, a partial file is kept) and
are then raised again. The GIL is released while a transfer runs. Transfers
run one at a time in a process: a second one waits for the first.
"""

from __future__ import annotations

import asyncio
import contextlib
import functools
import os
import threading
from typing import Any, Callable, Iterable, NamedTuple, Optional, Union

from . import _transfer

__all__ = [
    "FileResult",
    "TransferError",
    "PROTOCOLS",
    "send",
    "receive",
    "asend",
    "areceive",
    "DialResult",
    "send_text",
    "capture_text",
    "dial",
]

#: The protocol names, as the tool spells them. ``auto`` sends with ZMODEM to
#: a ZMODEM receiver and with YMODEM otherwise, and receives from either.
PROTOCOLS = ("xmodem", "xmodem-crc", "xmodem-1k", "ymodem", "ymodem-g", "zmodem", "auto")

# The tool's exit statuses, which TransferError.code carries.
EXIT_TRANSFER_FAILED = 1
EXIT_DEVICE = 3
EXIT_LOCAL_FILE = 4
EXIT_TIMED_OUT = 6
EXIT_NOT_CONFIRMED = 7
EXIT_RECEIVER_STOPPED = 8
EXIT_INTERRUPTED = 130

# The time settings each protocol family takes (as keyword arguments; the
# tool's --time-unit is time_unit=...), all whole numbers.
_BLOCK_TIMING = ("time_unit", "startup_timeout", "retry_factor", "ack_wait", "char_wait")
_ZMODEM_TIMING = ("time_unit", "startup_timeout")

Progress = Callable[[str, int, Optional[int]], Any]
Line = Any
PathLike = Union[str, "os.PathLike[str]"]


class FileResult(NamedTuple):
    """One file sent (and confirmed by the receiver) or received complete."""

    name: str  #: the name that went over the line
    size: int  #: bytes
    path: str  #: where it was saved (receive) or the file sent (send)
    seconds: float  #: how long it took


class TransferError(Exception):
    """A transfer that failed, or a line that could not be opened.

    ``code`` is the exit status the ``serialxfer`` tool would end with
    (``EXIT_DEVICE`` (3) when the line cannot be opened, ``EXIT_LOCAL_FILE``
    (4) for a file that cannot be read or written, ``EXIT_TIMED_OUT`` (6)
    when the other end never started, 1 for other failures), ``message``
    says what happened and ``partial_path`` names the incomplete received
    file that was kept, or is None.
    """

    def __init__(self, code: int, message: str, partial_path: Optional[str] = None) -> None:
        super().__init__(code, message, partial_path)
        self.code = code
        self.message = message
        self.partial_path = partial_path

    def __str__(self) -> str:
        return self.message


def _line_arguments(line: Line) -> tuple[str, int]:
    """The device word or the descriptor for a line, checked."""
    if isinstance(line, (str, os.PathLike)):
        device = os.fspath(line)
        if isinstance(device, bytes):
            device = os.fsdecode(device)
        if not device:
            raise ValueError("line: an empty device name")
        if device == "-":
            raise ValueError("line: '-' (the tool's standard streams) is no line here; "
                             "pass sys.stdin or its fileno() instead")
        return device, -1
    if isinstance(line, bool):
        raise TypeError("line must be a device path, a URL, a serial.Serial or an object "
                        "with fileno(), not bool")
    if isinstance(line, int):
        descriptor = line
    else:
        fileno = getattr(line, "fileno", None)
        if not callable(fileno):
            raise TypeError("line must be a device path, a socket:// or rfc2217:// URL, a "
                            "serial.Serial or an object with fileno(), not "
                            f"{type(line).__name__}")
        if getattr(line, "is_open", True) is False:
            raise ValueError("line: the serial port is not open")
        descriptor = fileno()
        if not isinstance(descriptor, int) or isinstance(descriptor, bool):
            raise TypeError(f"line.fileno() returned {type(descriptor).__name__}, not int")
    if descriptor < 0:
        raise ValueError(f"line: {descriptor} is no descriptor")
    return "", descriptor


def _protocol(protocol: Any) -> str:
    if not isinstance(protocol, str):
        raise TypeError(f"protocol must be a str, not {type(protocol).__name__}")
    if protocol not in PROTOCOLS:
        raise ValueError(f"protocol: unknown protocol {protocol!r} "
                         f"(use one of {', '.join(PROTOCOLS)})")
    return protocol


def _baud(baud: Any) -> int:
    if baud is None:
        return 0
    if not isinstance(baud, int) or isinstance(baud, bool):
        raise TypeError(f"baud must be an int or None, not {type(baud).__name__}")
    if baud <= 0:
        raise ValueError(f"baud: {baud} is no rate; give a positive number or None")
    return baud


def _progress(progress: Any) -> Any:
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be callable or None, not {type(progress).__name__}")
    return progress


def _timing_options(function: str, protocol: str, timing: dict[str, Any]) -> list[tuple[str, str]]:
    allowed = _ZMODEM_TIMING if protocol == "zmodem" else _BLOCK_TIMING
    options = []
    for key, value in timing.items():
        if key not in allowed:
            raise TypeError(f"{function}() got an unexpected keyword argument {key!r} "
                            f"({protocol} takes {', '.join(allowed)})")
        if not isinstance(value, int) or isinstance(value, bool):
            raise TypeError(f"{key} must be an int, not {type(value).__name__}")
        options.append((key.replace("_", "-"), str(value)))
    return options


def _path(value: Any, what: str) -> str:
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{what} must be a path (str or os.PathLike), not {type(value).__name__}")
    path = os.fspath(value)
    path = os.fsdecode(path) if isinstance(path, bytes) else path
    if not path:
        raise ValueError(f"{what}: an empty path")
    return path


def _python_words(message: str) -> str:
    """The tool's option names in a message, as this API's keywords."""
    for option in _BLOCK_TIMING + ("baud", "overwrite"):
        message = message.replace("--" + option.replace("_", "-"), option)
    return message


def _run(receiving: bool, line: Line, protocol: str, files: list[str], directory: str,
         baud: int, overwrite: bool, options: list[tuple[str, str]], progress: Any,
         stop_event: Optional[threading.Event]) -> list[FileResult]:
    device, handle = _line_arguments(line)
    return [FileResult(*file) for file in _outcome(_transfer.run(
        receiving, device, handle, protocol, files, directory, baud, overwrite, options,
        progress, stop_event))[0]]


def _outcome(outcome: tuple) -> tuple[list, str]:
    """The files and the dial answer of a run; raises what it ended with."""
    status, bad_request, message, partial, done, raised, stop_requested, answer = outcome
    partial = partial or None
    if raised is not None:
        if partial:
            raised.add_note(f"serialxfer: the transfer was cancelled; the incomplete file is "
                            f"kept as {partial}")
        raise raised
    if bad_request:
        raise ValueError(_python_words(message))
    if status != 0 and not stop_requested:
        raise TransferError(status, message, partial)
    if stop_requested:
        raise asyncio.CancelledError()
    return done, answer


def _file_list(files: Any) -> list[str]:
    if isinstance(files, (str, os.PathLike)):
        files = [files]
    if not isinstance(files, Iterable):
        raise TypeError(f"files must be a path or a list of paths, not {type(files).__name__}")
    paths = [os.path.abspath(_path(f, "files")) for f in files]
    if not paths:
        raise ValueError("files: name at least one file to send")
    return paths


def send(line: Line, files: Union[PathLike, Iterable[PathLike]], protocol: str = "ymodem", *,
         baud: Optional[int] = None, progress: Optional[Progress] = None,
         **timing: int) -> list[FileResult]:
    """Sends files over the line and returns one FileResult per file confirmed.

    ``protocol`` is one of PROTOCOLS; XMODEM sends one file. ``baud`` sets
    the line's rate (None: 115200 on a device, a descriptor's own rate).
    ``progress(name, done, total)`` is called a few times a second at most
    (``total`` is None when unknown); raising from it cancels the transfer.
    ``timing``: the tool's time settings as whole numbers, e.g.
    ``time_unit=100`` (milliseconds), ``startup_timeout=10`` (seconds),
    ``retry_factor``, ``ack_wait``, ``char_wait`` (ZMODEM: the first two).

    Raises TransferError when the transfer fails or the line cannot be
    opened, TypeError and ValueError for bad arguments.
    """
    return _send(line, files, protocol, baud=baud, progress=progress, stop_event=None, **timing)


def _send(line: Line, files: Any, protocol: str, *, baud: Any, progress: Any,
          stop_event: Optional[threading.Event], **timing: Any) -> list[FileResult]:
    protocol = _protocol(protocol)
    paths = _file_list(files)
    options = _timing_options("send", protocol, timing)
    return _run(False, line, protocol, paths, ".", _baud(baud), False, options,
                _progress(progress), stop_event)


def receive(line: Line, directory: PathLike = ".", protocol: str = "ymodem", *,
            overwrite: bool = False, filename: Optional[str] = None,
            baud: Optional[int] = None, progress: Optional[Progress] = None,
            **timing: int) -> list[FileResult]:
    """Receives files into directory and returns one FileResult per file saved.

    YMODEM and ZMODEM take the names from the sender; XMODEM carries none, so
    ``filename`` names its file (in directory). A name already taken is saved
    as NAME.1, NAME.2, ... unless ``overwrite``. An incomplete file is kept as
    NAME.part and named by the TransferError's ``partial_path``. The other
    arguments are those of :func:`send`.
    """
    return _receive(line, directory, protocol, overwrite=overwrite, filename=filename,
                    baud=baud, progress=progress, stop_event=None, **timing)


def _receive(line: Line, directory: Any, protocol: str, *, overwrite: Any, filename: Any,
             baud: Any, progress: Any, stop_event: Optional[threading.Event],
             **timing: Any) -> list[FileResult]:
    protocol = _protocol(protocol)
    directory = _path(directory, "directory")
    if not isinstance(overwrite, bool):
        raise TypeError(f"overwrite must be a bool, not {type(overwrite).__name__}")
    names: list[str] = []
    if protocol.startswith("xmodem"):
        if filename is None:
            raise ValueError("filename: an XMODEM receive carries no name; give filename=")
        names = [_path(filename, "filename")]
    elif filename is not None:
        raise ValueError(f"filename: {protocol} takes the names from the sender; "
                         "filename is for XMODEM")
    options = _timing_options("receive", protocol, timing)
    return _run(True, line, protocol, names, directory, _baud(baud), overwrite, options,
                _progress(progress), stop_event)


async def _in_thread(function: Callable[..., list[FileResult]], *args: Any,
                     **kwargs: Any) -> list[FileResult]:
    """Runs a transfer in the loop's executor; cancelling the awaiting task
    cancels the transfer cleanly and waits for its end."""
    stop = threading.Event()
    loop = asyncio.get_running_loop()
    future = loop.run_in_executor(None, functools.partial(function, *args, stop_event=stop,
                                                          **kwargs))
    try:
        return await asyncio.shield(future)
    except asyncio.CancelledError:
        stop.set()
        with contextlib.suppress(BaseException):
            await future
        raise


async def asend(line: Line, files: Union[PathLike, Iterable[PathLike]],
                protocol: str = "ymodem", *, baud: Optional[int] = None,
                progress: Optional[Progress] = None, **timing: int) -> list[FileResult]:
    """:func:`send` as an awaitable: the transfer runs in the event loop's
    executor, not blocking the loop; ``progress`` is called on that thread.
    Cancelling the task cancels the transfer (the other end is told)."""
    return await _in_thread(_send, line, files, protocol, baud=baud, progress=progress,
                            **timing)


async def areceive(line: Line, directory: PathLike = ".", protocol: str = "ymodem", *,
                   overwrite: bool = False, filename: Optional[str] = None,
                   baud: Optional[int] = None, progress: Optional[Progress] = None,
                   **timing: int) -> list[FileResult]:
    """:func:`receive` as an awaitable, as :func:`asend` is of send."""
    return await _in_thread(_receive, line, directory, protocol, overwrite=overwrite,
                            filename=filename, baud=baud, progress=progress, **timing)


class DialResult(NamedTuple):
    """What a dialogue ended with."""

    answer: int  #: which answer of the last expect step came (0: the first, all steps done)
    line: str  #: the line in which it was recognised, e.g. "CONNECT 115200"


def _line_format_words(data_bits: Any, parity: Any, stop_bits: Any, rtscts: Any) -> list[str]:
    words: list[str] = []
    for key, value in (("data_bits", data_bits), ("stop_bits", stop_bits)):
        if value is None:
            continue
        if not isinstance(value, int) or isinstance(value, bool):
            raise TypeError(f"{key} must be an int or None, not {type(value).__name__}")
        words += ["--" + key.replace("_", "-"), str(value)]
    if parity is not None:
        if parity not in ("none", "even", "odd"):
            raise ValueError(f"parity: {parity!r} is not 'none', 'even' or 'odd'")
        words += ["--parity", parity]
    if not isinstance(rtscts, bool):
        raise TypeError(f"rtscts must be a bool, not {type(rtscts).__name__}")
    return words + (["--rtscts"] if rtscts else [])


def _number_words(**numbers: Any) -> list[str]:
    words: list[str] = []
    for key, value in numbers.items():
        if value is None:
            continue
        if not isinstance(value, int) or isinstance(value, bool):
            raise TypeError(f"{key} must be an int or None, not {type(value).__name__}")
        words += ["--" + key.replace("_", "-"), str(value)]
    return words


def _end_char_words(end_char: Any) -> list[str]:
    if end_char is None:
        return []
    if isinstance(end_char, bool) or not isinstance(end_char, (int, str)):
        raise TypeError(f"end_char must be a str, an int or None, not {type(end_char).__name__}")
    return ["--end-char", str(end_char)]


def _run_command(command: str, line: Line, words: list[str], progress: Any) -> tuple[list, str]:
    device, handle = _line_arguments(line)
    return _outcome(_transfer.run_command(command, device, handle, words, _progress(progress),
                                          None))


def send_text(line: Line, file: PathLike, *, baud: Optional[int] = None,
              pace: Optional[int] = None, end_char: Union[str, int, None] = None,
              flow: bool = False, data_bits: Optional[int] = None, parity: Optional[str] = None,
              stop_bits: Optional[int] = None, rtscts: bool = False,
              progress: Optional[Progress] = None) -> FileResult:
    """Sends a file as raw text (``serialxfer text-send``): ``pace``
    milliseconds after each line, ``end_char`` sent at the end (a character,
    a number, a caret code such as "^Z", or "none"; default ^Z), ``flow``
    obeys XON/XOFF. Returns the FileResult; raises TransferError."""
    if not isinstance(flow, bool):
        raise TypeError(f"flow must be a bool, not {type(flow).__name__}")
    words = _number_words(baud=baud, pace=pace) + _end_char_words(end_char) + \
        _line_format_words(data_bits, parity, stop_bits, rtscts) + \
        (["--flow"] if flow else []) + ["--", os.path.abspath(_path(file, "file"))]
    files, _ = _run_command("text-send", line, words, progress)
    return FileResult(*files[0])


def capture_text(line: Line, file: PathLike, *, baud: Optional[int] = None,
                 end_char: Union[str, int, None] = None, first_wait: Optional[int] = None,
                 quiet_time: Optional[int] = None, overwrite: bool = False, flow: bool = False,
                 data_bits: Optional[int] = None, parity: Optional[str] = None,
                 stop_bits: Optional[int] = None, rtscts: bool = False,
                 progress: Optional[Progress] = None) -> Optional[FileResult]:
    """Captures raw text into file (``serialxfer text-capture``) until
    ``end_char`` comes or the line has been quiet for ``quiet_time`` seconds
    (``first_wait`` seconds for the first character). A file that exists is
    kept and the capture saved as FILE.1, ... unless ``overwrite``. Returns
    the FileResult, or None when nothing came; raises TransferError."""
    for key, value in (("flow", flow), ("overwrite", overwrite)):
        if not isinstance(value, bool):
            raise TypeError(f"{key} must be a bool, not {type(value).__name__}")
    words = _number_words(baud=baud, first_wait=first_wait, quiet_time=quiet_time) + \
        _end_char_words(end_char) + _line_format_words(data_bits, parity, stop_bits, rtscts) + \
        (["--flow"] if flow else []) + (["--overwrite"] if overwrite else []) + \
        ["--", os.path.abspath(_path(file, "file"))]
    files, _ = _run_command("text-capture", line, words, progress)
    return FileResult(*files[0]) if files else None


def dial(line: Line, steps: Iterable[str], *, baud: Optional[int] = None,
         timeout: Optional[int] = None, pace: Optional[int] = None,
         data_bits: Optional[int] = None, parity: Optional[str] = None,
         stop_bits: Optional[int] = None, rtscts: bool = False,
         hangup: bool = False) -> DialResult:
    """A modem dialogue (``serialxfer dial``): steps alternate texts to send
    (``!`` for a carriage return) and answers to wait for (``OK``, or
    several as ``CONNECT|BUSY|NO CARRIER``), e.g.
    ``dial(port, ["ATZ!", "OK", "ATDT5551234!", "CONNECT|BUSY|NO CARRIER"])``.
    ``timeout``: seconds an answer may take (default 45); ``pace``:
    milliseconds between characters sent. The line stays up unless
    ``hangup``. An answer other than the first of a step ends the dialogue
    and is returned; raises TransferError (code 6) when none came in time."""
    if isinstance(steps, str) or not isinstance(steps, Iterable):
        raise TypeError("steps must be a list of str")
    steps = list(steps)
    if not steps or not all(isinstance(step, str) for step in steps):
        raise ValueError("steps: give one or more str steps") if not steps else \
            TypeError("steps must be a list of str")
    if not isinstance(hangup, bool):
        raise TypeError(f"hangup must be a bool, not {type(hangup).__name__}")
    words = _number_words(baud=baud, timeout=timeout, pace=pace) + \
        _line_format_words(data_bits, parity, stop_bits, rtscts) + \
        (["--hangup"] if hangup else []) + ["--"] + steps
    device, handle = _line_arguments(line)
    outcome = _transfer.run_command("dial", device, handle, words, None, None)
    status = outcome[0]
    if 10 < status < 128 and not outcome[1]:
        return DialResult(status - 10, outcome[7])
    _, answer = _outcome(outcome)
    return DialResult(0, answer)
