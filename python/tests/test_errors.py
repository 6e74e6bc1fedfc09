# SPDX-License-Identifier: MIT
"""Cancelling (from the progress callable, by Ctrl-C), a pyserial port as
the line, failures and bad arguments."""
import os
import signal
import termios
import threading
import time

import pytest
import serial

import serialxfer
from conftest import pattern

BIG = 4 * 1024 * 1024
TOLD_SECONDS = 5  # a peer that was told ends at once; its own time-outs take longer


class Stop(Exception):
    pass


def stop_after(bytes_moved):
    def progress(name, done, total):
        if done >= bytes_moved:
            raise Stop(name)
    return progress


# (direction, protocol, peer command, file size): ZMODEM moves tens of MB a
# second here, far more than between two progress calls.
CANCEL_CASES = [
    ("receive", "ymodem", "sb -q -k big.bin", BIG),
    ("receive", "zmodem", "sz -q big.bin", 16 * BIG),
    ("send", "ymodem", "rb -q", BIG),
    ("send", "zmodem", "rz -q", 16 * BIG),
]


@pytest.mark.parametrize("direction,protocol,command,size", CANCEL_CASES,
                         ids=[f"{c[0]}-{c[1]}" for c in CANCEL_CASES])
def test_exception_from_progress_cancels(tmp_path, peer, direction, protocol, command, size):
    (tmp_path / "big.bin").write_bytes(pattern(size))
    target = tmp_path / "target"
    target.mkdir()
    far = peer(command, tmp_path if direction == "receive" else target)
    with pytest.raises(Stop) as raised:
        if direction == "receive":
            serialxfer.receive(far.line, target, protocol, progress=stop_after(64 * 1024))
        else:
            serialxfer.send(far.line, tmp_path / "big.bin", protocol,
                            progress=stop_after(64 * 1024))
    stopped_at = time.monotonic()
    assert far.wait(TOLD_SECONDS + 10) is not None
    assert time.monotonic() - stopped_at < TOLD_SECONDS, "the peer was not told"
    if direction == "receive":
        part = target / "big.bin.part"
        assert part.exists() and 0 < part.stat().st_size < size
        assert not (target / "big.bin").exists()
        assert any(str(part) in note for note in raised.value.__notes__)


def test_keyboard_interrupt_cancels(tmp_path, peer):
    (tmp_path / "big.bin").write_bytes(pattern(2 * BIG))
    target = tmp_path / "target"
    target.mkdir()
    far = peer("sb -q -k big.bin", tmp_path)
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))

    def progress(name, done, total):
        if done > 0 and not timer.is_alive():
            timer.start()

    try:
        with pytest.raises(KeyboardInterrupt):
            serialxfer.receive(far.line, target, progress=progress)
    finally:
        timer.cancel()
    stopped_at = time.monotonic()
    assert far.wait(TOLD_SECONDS + 10) is not None
    assert time.monotonic() - stopped_at < TOLD_SECONDS, "the sender was not told"
    part = target / "big.bin.part"
    assert part.exists() and 0 < part.stat().st_size < 2 * BIG


def test_pyserial_port_as_line_keeps_its_settings(tmp_path, peer):
    source = tmp_path / "one.bin"
    source.write_bytes(pattern(50000))
    target = tmp_path / "target"
    target.mkdir()
    far = peer("rb -q", target)
    with serial.Serial(far.line, 57600, timeout=0) as port:
        before = termios.tcgetattr(port.fileno())
        results = serialxfer.send(port, [source])
        assert port.is_open
        assert termios.tcgetattr(port.fileno()) == before
        assert port.baudrate == 57600
    assert far.wait() is not None
    assert [r.name for r in results] == ["one.bin"]
    assert (target / "one.bin").read_bytes() == source.read_bytes()


def test_missing_device_raises_the_open_error(tmp_path):
    source = tmp_path / "one.bin"
    source.write_bytes(b"x")
    with pytest.raises(serialxfer.TransferError) as raised:
        serialxfer.send(tmp_path / "no-such-tty", [source])
    assert raised.value.code == serialxfer.EXIT_DEVICE
    assert "cannot open" in raised.value.message and "no-such-tty" in raised.value.message
    assert raised.value.partial_path is None


def test_silent_sender_times_out(tmp_path, peer):
    far = peer(None, tmp_path, pty_only=True)
    began = time.monotonic()
    with pytest.raises(serialxfer.TransferError) as raised:
        serialxfer.receive(far.line, tmp_path, "ymodem", startup_timeout=1)
    assert raised.value.code == serialxfer.EXIT_TIMED_OUT
    assert time.monotonic() - began < 20


def test_missing_file_to_send(tmp_path, peer):
    far = peer(None, tmp_path, pty_only=True)
    with pytest.raises(serialxfer.TransferError) as raised:
        serialxfer.send(far.line, tmp_path / "absent.bin")
    assert raised.value.code == serialxfer.EXIT_LOCAL_FILE
    assert "absent.bin" in raised.value.message


class NoFileno:
    pass


# (call, arguments, exception, words in its message)
BAD_ARGUMENTS = [
    ("send", dict(line=3.5, files=["a"]), TypeError, "line must be"),
    ("send", dict(line=NoFileno(), files=["a"]), TypeError, "NoFileno"),
    ("send", dict(line=True, files=["a"]), TypeError, "not bool"),
    ("send", dict(line="", files=["a"]), ValueError, "empty device"),
    ("send", dict(line="/dev/null", files=[]), ValueError, "at least one file"),
    ("send", dict(line="/dev/null", files=[5]), TypeError, "files must be a path"),
    ("send", dict(line="/dev/null", files=["a"], protocol="kermit"), ValueError, "kermit"),
    ("send", dict(line="/dev/null", files=["a"], protocol=1), TypeError, "protocol must be"),
    ("send", dict(line="/dev/null", files=["a"], baud="fast"), TypeError, "baud must be"),
    ("send", dict(line="/dev/null", files=["a"], baud=0), ValueError, "baud"),
    ("send", dict(line="/dev/null", files=["a"], progress=3), TypeError, "progress must be"),
    ("send", dict(line="/dev/null", files=["a"], window=5), TypeError, "'window'"),
    ("send", dict(line="/dev/null", files=["a"], time_unit="1"), TypeError, "time_unit must"),
    ("send", dict(line="/dev/null", files=["a"], time_unit=0), ValueError, "time_unit"),
    ("send", dict(line="/dev/null", files=["a"], protocol="zmodem", ack_wait=3), TypeError,
     "'ack_wait'"),
    ("receive", dict(line="/dev/null", protocol="xmodem"), ValueError, "filename"),
    ("receive", dict(line="/dev/null", filename="x"), ValueError, "filename is for XMODEM"),
    ("receive", dict(line="/dev/null", overwrite="yes"), TypeError, "overwrite must be"),
    ("receive", dict(line="/dev/null", directory=None), TypeError, "directory must be"),
]


@pytest.mark.parametrize("call,arguments,error,words", BAD_ARGUMENTS,
                         ids=[f"{c[0]}-{c[3]}" for c in BAD_ARGUMENTS])
def test_bad_arguments(call, arguments, error, words):
    with pytest.raises(error) as raised:
        getattr(serialxfer, call)(**arguments)
    assert words in str(raised.value)


def test_closed_serial_port_is_refused(tmp_path, peer):
    far = peer(None, tmp_path, pty_only=True)
    port = serial.Serial(far.line)
    port.close()
    with pytest.raises(ValueError, match="not open"):
        serialxfer.send(port, ["a"])
