#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""4 MiB of XMODEM-1K over a pty pair, the serialxfer Python package against
python3-xmodem in the same run, both directions: lrzsz's rx -c (receiving)
or sx -k (sending) behind socat on a socketpair, the Python side on the pty.
Prints wall time and this process's CPU time per MiB for each, and their
ratios. A benchmark: it never fails on its figures.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_xmodem_bench.py [MiB]
"""
import os
import resource
import select
import signal
import subprocess
import sys
import tempfile
import time
import tty
from pathlib import Path

import serialxfer
from xmodem import XMODEM

MIB = 1024 * 1024


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


class PeerLine:
    """command behind socat EXEC; the pty at self.path is ours. The peer
    starts a moment later, so that its first 'C' or NAK finds our end open
    (python3-xmodem gives up before rx asks again)."""

    def __init__(self, workdir, command, name):
        self.path = str(Path(workdir) / name)
        wrapper = Path(workdir) / "later.sh"
        wrapper.write_text('#!/bin/sh\nsleep 0.5\nexec "$@"\n')
        wrapper.chmod(0o755)
        self.process = subprocess.Popen(
            ["socat", f"pty,raw,echo=0,link={self.path}", f"EXEC:{wrapper} {command}"],
            cwd=workdir,
            stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.path):
            if time.monotonic() > deadline:
                raise RuntimeError("socat did not start")
            time.sleep(0.02)

    def end(self):
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.kill(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=5)


def xmodem_on(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)

    def getc(size, timeout=1):
        data = b""
        while len(data) < size:
            readable, _, _ = select.select([fd], [], [], timeout)
            if not readable:
                return None
            chunk = os.read(fd, size - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def putc(data, timeout=1):
        sent = 0
        while sent < len(data):
            sent += os.write(fd, data[sent:])
        return sent

    return fd, XMODEM(getc, putc, mode="xmodem1k")


def measure(run):
    cpu, wall = cpu_seconds(), time.monotonic()
    ok = run()
    return time.monotonic() - wall, cpu_seconds() - cpu, ok


def send_ours(workdir, source):
    line = PeerLine(workdir, "rx -q -c ours.bin", "line-ours")
    figures = measure(lambda: bool(serialxfer.send(line.path, source, "xmodem-1k")))
    line.end()
    return figures


def send_xmodem(workdir, source):
    line = PeerLine(workdir, "rx -q -c theirs.bin", "line-theirs")
    fd, modem = xmodem_on(line.path)
    with open(source, "rb") as stream:
        figures = measure(lambda: modem.send(stream, retry=10, quiet=True))
    os.close(fd)
    line.end()
    return figures


def receive_ours(workdir, source):
    line = PeerLine(workdir, f"sx -q -k {source}", "line-ours-rx")
    out = Path(workdir) / "in-ours"
    out.mkdir()
    figures = measure(lambda: bool(serialxfer.receive(line.path, out, "xmodem-1k",
                                                      filename="got.bin")))
    line.end()
    return figures


def receive_xmodem(workdir, source):
    line = PeerLine(workdir, f"sx -q -k {source}", "line-theirs-rx")
    fd, modem = xmodem_on(line.path)
    with open(Path(workdir) / "theirs-got.bin", "wb") as stream:
        figures = measure(lambda: modem.recv(stream, crc_mode=1, retry=10, quiet=True) is not None)
    os.close(fd)
    line.end()
    return figures


def report(direction, mib, ours, theirs):
    print(f"{direction}: {mib} MiB XMODEM-1K over a pty pair")
    for who, (wall, cpu, ok) in (("serialxfer", ours), ("python3-xmodem", theirs)):
        print(f"  {who:15} wall {wall:7.2f} s  CPU {cpu:6.3f} s  "
              f"{1000 * cpu / mib:8.2f} ms CPU/MiB  {'ok' if ok else 'FAILED'}")
    cpu_ratio = theirs[1] / ours[1] if ours[1] > 0 else float("inf")
    wall_ratio = ours[0] / theirs[0] if theirs[0] > 0 else float("inf")
    print(f"  CPU per MiB: python3-xmodem / serialxfer = {cpu_ratio:.1f}x")
    print(f"  wall: serialxfer / python3-xmodem = {wall_ratio:.2f}")


def main():
    mib = int(sys.argv[1]) if len(sys.argv) > 1 else 4
    with tempfile.TemporaryDirectory() as workdir:
        source = Path(workdir) / "data.bin"
        block = bytes((i * 131 + 7) & 0xFF for i in range(251))
        source.write_bytes((block * (mib * MIB // len(block) + 1))[:mib * MIB])
        report("send", mib, send_ours(workdir, source), send_xmodem(workdir, source))
        report("receive", mib, receive_ours(workdir, source), receive_xmodem(workdir, source))


if __name__ == "__main__":
    main()
