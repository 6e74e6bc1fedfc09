# SPDX-License-Identifier: MIT
"""Fixtures of the Python package's tests: peers (lrzsz, python3-xmodem, the
serialxfer tool) on one end of a socat pty, the other end's path for the
module; every peer ends by its pid within a time limit."""
import os
import signal
import subprocess
import time
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
PEER_SECONDS = 30  # the longest any peer may take to end after the test


def pattern(size, seed=1):
    """Reproducible file contents that never end in 0x1A (XMODEM's padding)."""
    block = bytes((i * 131 + seed * 7) & 0xFF for i in range(251))
    data = bytearray(block * (size // len(block) + 1))[:size]
    if data and data[-1] == 0x1A:
        data[-1] = 0
    return bytes(data)


class Peer:
    def __init__(self, process, line):
        self.process = process
        self.line = line

    def wait(self, seconds=PEER_SECONDS):
        """The peer's exit status once it has ended, or None when it did not."""
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait(timeout=5)


@pytest.fixture
def peer(tmp_path):
    """peer(command, cwd): starts command behind socat on a socketpair, the
    other side a pty whose path (Peer.line) is the module's line."""
    started = []

    def start(command, cwd, pty_only=False):
        line = tmp_path / f"line{len(started)}"
        far = "pty,raw,echo=0,link=" + str(tmp_path / f"far{len(started)}") if pty_only \
            else "EXEC:" + command
        process = subprocess.Popen(["socat", f"pty,raw,echo=0,link={line}", far], cwd=cwd,
                                   stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(Peer(process, str(line)))
        deadline = time.monotonic() + 10
        while not line.exists():
            if time.monotonic() > deadline or process.poll() is not None:
                raise RuntimeError(f"socat did not make {line}")
            time.sleep(0.02)
        return started[-1]

    yield start
    for each in started:
        each.stop()


@pytest.fixture
def tool():
    path = os.environ.get("SERIALXFER_TOOL")
    if not path or not os.path.exists(path):
        pytest.skip("SERIALXFER_TOOL names no serialxfer program")
    return path


@pytest.fixture
def xmodem_peer():
    return f"/usr/bin/python3 {HERE.parent.parent / 'tests' / 'support' / 'xmodem_peer.py'}"
