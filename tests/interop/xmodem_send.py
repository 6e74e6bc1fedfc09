# SPDX-License-Identifier: MIT
"""An XMODEM sender for the peer tests, made of python3-xmodem: sends one file
over the line on standard input and output. Run with /usr/bin/python3 MODE
FILE (MODE xmodem or xmodem1k). Exits 0 only when the receiver acknowledged
the end of the file."""
import os
import select
import sys
import tty

from xmodem import XMODEM


def main():
    mode, name = sys.argv[1], sys.argv[2]
    line_in, line_out = sys.stdin.fileno(), sys.stdout.fileno()
    if os.isatty(line_in):
        tty.setraw(line_in)

    def getc(size, timeout=1):
        data = b""
        while len(data) < size:
            readable, _, _ = select.select([line_in], [], [], timeout)
            if not readable:
                return None
            chunk = os.read(line_in, size - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def putc(data, timeout=1):
        sent = 0
        while sent < len(data):
            sent += os.write(line_out, data[sent:])
        return sent

    with open(name, "rb") as stream:
        done = XMODEM(getc, putc, mode=mode).send(stream, retry=10, quiet=True)
    sys.exit(0 if done else 1)


if __name__ == "__main__":
    main()
