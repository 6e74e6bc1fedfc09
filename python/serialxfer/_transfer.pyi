# SPDX-License-Identifier: MIT
from typing import Any, Optional

_Outcome = tuple[int, bool, str, str, list[tuple[str, int, str, float]], Optional[BaseException],
                 bool, str]

def run(receiving: bool, device: str, handle: int, protocol: str, files: list[str],
        directory: str, baud: int, overwrite: bool, options: list[tuple[str, str]],
        progress: Any, stop_event: Any) -> _Outcome: ...
def run_command(command: str, device: str, handle: int, words: list[str], progress: Any,
                stop_event: Any) -> _Outcome: ...
