# SPDX-License-Identifier: MIT
"""send_text, capture_text and dial against a far end that the test plays
on the other pty of a socat pair (a text receiver or sender, a modem)."""
import os
import select
import threading
import time
import tty

import pytest

import serialxfer


class FarEnd:
    """The other pty of the pair, read and written by a thread of the test."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.heard = bytearray()
        self.thread = None

    def read_until(self, end, seconds=10):
        deadline = time.monotonic() + seconds
        while end not in self.heard and time.monotonic() < deadline:
            if select.select([self.fd], [], [], 0.1)[0]:
                self.heard += os.read(self.fd, 4096)

    def run(self, function):
        self.thread = threading.Thread(target=function, daemon=True)
        self.thread.start()

    def close(self):
        if self.thread:
            self.thread.join(15)
        os.close(self.fd)


@pytest.fixture
def far_end(tmp_path, peer):
    pair = peer(None, tmp_path, pty_only=True)
    end = FarEnd(str(tmp_path / "far0"))
    yield pair.line, end
    end.close()


def test_send_text_reaches_the_far_end(tmp_path, far_end):
    line, far = far_end
    text = b"first line\r\nsecond line\r\n" * 200
    (tmp_path / "notes.txt").write_bytes(text)
    far.run(lambda: far.read_until(b"\x1a"))
    result = serialxfer.send_text(line, tmp_path / "notes.txt", end_char="^Z")
    far.thread.join(15)
    assert bytes(far.heard) == text + b"\x1a"
    assert result.size == len(text) and result.path == str(tmp_path / "notes.txt")


def test_capture_text_until_the_end_character(tmp_path, far_end):
    line, far = far_end
    text = b"boot log\r\nready\r\n"

    def sender():
        time.sleep(0.5)
        os.write(far.fd, text + b"\x1a")
    far.run(sender)
    result = serialxfer.capture_text(line, tmp_path / "log.txt", end_char="^Z", first_wait=10)
    assert result is not None and result.path == str(tmp_path / "log.txt")
    assert (tmp_path / "log.txt").read_bytes() == text
    assert result.size == len(text)


def modem(far, answer):
    """Answers ATZ with OK and a dial command with answer (None: silence)."""
    def play():
        far.read_until(b"ATZ\r")
        os.write(far.fd, b"\r\nOK\r\n")
        far.read_until(b"ATDT5551234\r")
        if answer is not None:
            time.sleep(0.2)
            os.write(far.fd, b"\r\n" + answer + b"\r\n")
    return play


STEPS = ["ATZ!", "OK", "ATDT5551234!", "CONNECT|BUSY|NO CARRIER"]


@pytest.mark.parametrize("answer,expected", [
    (b"CONNECT 115200", serialxfer.DialResult(0, "CONNECT 115200")),
    (b"BUSY", serialxfer.DialResult(1, "BUSY")),
    (b"NO CARRIER", serialxfer.DialResult(2, "NO CARRIER")),
])
def test_dial_returns_the_answer(far_end, answer, expected):
    line, far = far_end
    far.run(modem(far, answer))
    assert serialxfer.dial(line, STEPS, timeout=10) == expected


def test_dial_without_an_answer_times_out(far_end):
    line, far = far_end
    far.run(modem(far, None))
    with pytest.raises(serialxfer.TransferError) as raised:
        serialxfer.dial(line, STEPS, timeout=1)
    assert raised.value.code == serialxfer.EXIT_TIMED_OUT
    assert "no answer" in raised.value.message


@pytest.mark.parametrize("call,arguments,error,words", [
    ("dial", dict(steps="ATZ!"), TypeError, "list of str"),
    ("dial", dict(steps=[]), ValueError, "one or more"),
    ("dial", dict(steps=["ATZ!", 5]), TypeError, "list of str"),
    ("send_text", dict(file="x", end_char=1.5), TypeError, "end_char"),
    ("send_text", dict(file="x", parity="mark"), ValueError, "parity"),
    ("capture_text", dict(file="x", first_wait="1"), TypeError, "first_wait"),
])
def test_bad_text_and_dial_arguments(call, arguments, error, words):
    with pytest.raises(error, match=words):
        getattr(serialxfer, call)("/dev/null", **arguments)
