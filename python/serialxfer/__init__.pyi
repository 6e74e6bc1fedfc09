# SPDX-License-Identifier: MIT
import os
from typing import Any, Callable, Iterable, NamedTuple, Optional, Protocol, Union

class _HasFileno(Protocol):
    def fileno(self) -> int: ...

Line = Union[str, os.PathLike[str], int, _HasFileno]
PathLike = Union[str, os.PathLike[str]]
Progress = Callable[[str, int, Optional[int]], Any]

PROTOCOLS: tuple[str, ...]
EXIT_TRANSFER_FAILED: int
EXIT_DEVICE: int
EXIT_LOCAL_FILE: int
EXIT_TIMED_OUT: int
EXIT_NOT_CONFIRMED: int
EXIT_RECEIVER_STOPPED: int
EXIT_INTERRUPTED: int

class FileResult(NamedTuple):
    name: str
    size: int
    path: str
    seconds: float

class TransferError(Exception):
    code: int
    message: str
    partial_path: Optional[str]
    def __init__(self, code: int, message: str, partial_path: Optional[str] = ...) -> None: ...

def send(line: Line, files: Union[PathLike, Iterable[PathLike]], protocol: str = ..., *,
         baud: Optional[int] = ..., progress: Optional[Progress] = ...,
         **timing: int) -> list[FileResult]: ...
def receive(line: Line, directory: PathLike = ..., protocol: str = ..., *,
            overwrite: bool = ..., filename: Optional[str] = ..., baud: Optional[int] = ...,
            progress: Optional[Progress] = ..., **timing: int) -> list[FileResult]: ...
async def asend(line: Line, files: Union[PathLike, Iterable[PathLike]], protocol: str = ..., *,
                baud: Optional[int] = ..., progress: Optional[Progress] = ...,
                **timing: int) -> list[FileResult]: ...
async def areceive(line: Line, directory: PathLike = ..., protocol: str = ..., *,
                   overwrite: bool = ..., filename: Optional[str] = ...,
                   baud: Optional[int] = ..., progress: Optional[Progress] = ...,
                   **timing: int) -> list[FileResult]: ...

class DialResult(NamedTuple):
    answer: int
    line: str

def send_text(line: Line, file: PathLike, *, baud: Optional[int] = ..., pace: Optional[int] = ...,
              end_char: Union[str, int, None] = ..., flow: bool = ...,
              data_bits: Optional[int] = ..., parity: Optional[str] = ...,
              stop_bits: Optional[int] = ..., rtscts: bool = ...,
              progress: Optional[Progress] = ...) -> FileResult: ...
def capture_text(line: Line, file: PathLike, *, baud: Optional[int] = ...,
                 end_char: Union[str, int, None] = ..., first_wait: Optional[int] = ...,
                 quiet_time: Optional[int] = ..., overwrite: bool = ..., flow: bool = ...,
                 data_bits: Optional[int] = ..., parity: Optional[str] = ...,
                 stop_bits: Optional[int] = ..., rtscts: bool = ...,
                 progress: Optional[Progress] = ...) -> Optional[FileResult]: ...
def dial(line: Line, steps: Iterable[str], *, baud: Optional[int] = ...,
         timeout: Optional[int] = ..., pace: Optional[int] = ...,
         data_bits: Optional[int] = ..., parity: Optional[str] = ...,
         stop_bits: Optional[int] = ..., rtscts: bool = ...,
         hangup: bool = ...) -> DialResult: ...
