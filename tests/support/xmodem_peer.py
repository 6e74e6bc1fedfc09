# SPDX-License-Identifier: MIT
"""python3-xmodem as a peer on the line on standard input and output (socat
EXEC gives it a socketpair or a pty): /usr/bin/python3 xmodem_peer.py
send|receive MODE FILE, MODE xmodem (checksum or CRC, as the receiver asks)
or xmodem1k. Exits 0 only when the transfer succeeded."""
import os
import select
import sys
import tty

from xmodem import XMODEM


def main():
    direction, mode, name = sys.argv[1:4]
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

    modem = XMODEM(getc, putc, mode=mode)
    if direction == "send":
        with open(name, "rb") as stream:
            done = modem.send(stream, retry=10, quiet=True)
    else:
        with open(name, "wb") as stream:
            done = modem.recv(stream, crc_mode=1, retry=10, quiet=True)
    sys.exit(0 if done else 1)


if __name__ == "__main__":
    main()
