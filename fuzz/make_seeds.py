#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the small seed corpora of the harnesses (fuzz/corpus/<harness>/).

Each seed is a short program in the harness's own input encoding (see the
harness source): settings first, then operations. The seeds walk the main
paths (whole transfers of each variant, a dialogue, a capture) so that the
fuzzer starts from inputs that reach deep states.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def b(*values):
    return bytes(v & 0xFF for v in values)


def text(data):
    data = data.encode("latin-1") if isinstance(data, str) else data
    return b(len(data)) + data


def write(harness, name, data):
    directory = os.path.join(HERE, "corpus", harness)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


# ---- bkt_receive_fuzz -------------------------------------------------------
class Rx:
    RAW, DATA, ZERO, CTRL, ADV, ADV_UNITS, DRIVE, FAIL, CTS, QUERY, RESTART, ABORT, CLOSE, SET = range(14)


def rx_header(ncg, batch, debug=0, log=False, short_nak=True, port=0):
    flags = {"nak": 0, "C": 1, "G": 2}[ncg] | (4 if batch else 0) | (0 if short_nak else 8) | (debug << 5)
    more = 1 if log else 0
    return b(flags, more, 0, port, 5, 1)


def rx_data(payload, one_k=False):
    return b(Rx.DATA, 16 | (1 if one_k else 0)) + text(payload)


def rx_drive(n=15):
    return b(Rx.DRIVE, n)


def rx_seeds():
    body = b""
    for i in range(3):
        body += rx_data(("line %d of the file\n" % i) * 6) + rx_drive()
    eot = b(Rx.CTRL, 0, 0) + rx_drive(3) + b(Rx.ADV, 200) + rx_drive(3)
    for ncg in ("nak", "C", "G"):
        write("bkt_receive_fuzz", "xmodem_%s" % ncg, rx_header(ncg, False) + rx_drive(4) + body + eot)
    write("bkt_receive_fuzz", "xmodem_1k",
          rx_header("C", False) + rx_drive(4) + rx_data("x" * 200, True) + rx_drive() + eot)
    batch = (rx_header("C", True, debug=2, log=True) + rx_drive(4) +
             b(Rx.ZERO, 0) + text("a.txt\x00300") + rx_drive() + body + eot +
             rx_drive(6) + b(Rx.ZERO, 0) + text("") + rx_drive())
    write("bkt_receive_fuzz", "ymodem_batch", batch)
    gbatch = (rx_header("G", True) + rx_drive(4) + b(Rx.ZERO, 0) + text("dir/b.bin\x0010 0 0") +
              rx_drive() + rx_data("0123456789") + rx_drive() + eot + rx_drive(6) +
              b(Rx.ZERO, 0) + text("") + rx_drive())
    write("bkt_receive_fuzz", "ymodem_g", gbatch)
    damaged = (rx_header("C", False) + rx_drive(4) + b(Rx.DATA, 16 | 4) + text("abc") + b(40) +
               rx_drive() + rx_data("abc") + rx_drive() + b(Rx.FAIL, 1, 0) + rx_drive() +
               b(Rx.CLOSE, Rx.DRIVE, 5, Rx.QUERY, 90, 3))
    write("bkt_receive_fuzz", "damaged_then_failures", damaged)
    short = (rx_header("nak", False) + rx_drive(4) + b(Rx.DATA, 16 | 8) + text("short") + b(60) +
             rx_drive() + b(Rx.ADV_UNITS, 40) + rx_drive() + rx_data("again") + rx_drive() + eot)
    write("bkt_receive_fuzz", "short_packet", short)


# ---- bkt_send_fuzz ----------------------------------------------------------
class Tx:
    RAW, REPLY, ADV, ADV_UNITS, DRIVE, FAIL, TXQUE, QUERY, CLOSE, ABORT, RESTART, SET = range(12)
    ACK, NAK, CAN, C, G, EOT, FF, X = range(8)


def tx_header(files, batch=False, one_k=False, debug=0, log=False, port=3):
    flags = (1 if batch else 0) | (2 if one_k else 0) | (debug << 2) | (0x40 if log else 0)
    head = b(flags, 0, 10, 1, 60, 0x1A, port)
    if batch:
        head += b(len(files) - 1)
    return head + bytes(files)


def tx_reply(kind, count=1):
    out = b""
    while count > 0:
        n = min(count, 3)
        out += b(Tx.REPLY, kind, n - 1)
        count -= n
    return out


def tx_run(rounds=4):
    # Driver calls with the clock moving past each first packet's hold.
    return (b(Tx.DRIVE, 15) + b(Tx.ADV, 255)) * rounds


def tx_seeds():
    # s5 holds 1000 bytes: eight 128-byte packets, or with 1K blocks too.
    for name, start in (("xmodem_crc", Tx.C), ("xmodem_sum", Tx.NAK), ("xmodem_g", Tx.G)):
        acks = 1 if start == Tx.G else 9
        seed = (tx_header([5]) + tx_reply(start) + b(Tx.DRIVE, 3) + tx_reply(Tx.ACK, acks) +
                tx_run(12))
        write("bkt_send_fuzz", name, seed)
    write("bkt_send_fuzz", "xmodem_1k_naks",
          tx_header([8], one_k=True, debug=2, log=True) + tx_reply(Tx.C) + b(Tx.DRIVE, 3) +
          tx_run(2) + tx_reply(Tx.NAK) + tx_run(2) + tx_reply(Tx.ACK, 6) + tx_run(10))
    # YMODEM: s2 (127 bytes, one packet) and s0 (empty).
    batch = tx_header([2, 0], batch=True) + tx_reply(Tx.C) + b(Tx.DRIVE, 3)
    batch += tx_run(2) + tx_reply(Tx.ACK) + tx_reply(Tx.C) + tx_run(2)
    batch += tx_reply(Tx.ACK, 2) + tx_reply(Tx.C) + tx_run(3)
    batch += tx_reply(Tx.ACK) + tx_reply(Tx.C) + tx_run(2) + tx_reply(Tx.ACK) + tx_reply(Tx.C) + tx_run(2)
    batch += tx_reply(Tx.ACK) + tx_run(2)
    write("bkt_send_fuzz", "ymodem_two_files", batch)
    write("bkt_send_fuzz", "cancel_and_noise",
          tx_header([4]) + tx_reply(Tx.C) + b(Tx.DRIVE, 3) + tx_run(1) + tx_reply(Tx.X) + tx_run(1) +
          b(Tx.RESTART) + tx_reply(Tx.C) + tx_run(2) + tx_reply(Tx.CAN, 2) + tx_run(2))
    write("bkt_send_fuzz", "line_failures",
          tx_header([7]) + tx_reply(Tx.G) + b(Tx.TXQUE, 0x40, 0) + tx_run(2) + b(Tx.FAIL, 2, 4) +
          tx_run(2) + b(Tx.CLOSE) + tx_run(1) + b(Tx.QUERY, 50, 3))


# ---- dlr_answer_fuzz --------------------------------------------------------
class Dl:
    WAIT, SEND, QUIET, FEED, DRIVE, BREAK, ADV, FAIL, RESULT, OTHER, CLOSE = range(11)


def dl_text(data, repeat=False):
    return b(1 if repeat else 0) + text(data)


def dl_seeds():
    head = b(0, 2)
    write("dlr_answer_fuzz", "wait_ok",
          head + b(Dl.WAIT, 0x10, 0) + dl_text("ok|error|NO CARRIER") + b(Dl.FEED) + text("\r\nOK\r\n") +
          b(Dl.DRIVE, 8, Dl.RESULT, 0, 0, 0, 0))
    write("dlr_answer_fuzz", "wait_no_carrier",
          head + b(Dl.WAIT, 0x10, 0) + dl_text("NO CARRIER|CARRIER|BUSY") + b(Dl.FEED) +
          text("xNO CARRIER") + b(Dl.DRIVE, 15, Dl.ADV, 0x40, 0, Dl.DRIVE, 2))
    write("dlr_answer_fuzz", "nine_answers",
          head + b(Dl.WAIT, 0x10, 0) + dl_text("A|B|C|D|E|F|G|H|I") + b(Dl.FEED) + text("IH") +
          b(Dl.DRIVE, 4))
    send = head + b(Dl.SEND, 50) + dl_text("ATZ!~AT^M^[x^")
    for _ in range(12):
        send += b(Dl.ADV, 0x02, 0x30, Dl.DRIVE, 1)
    write("dlr_answer_fuzz", "send_codes", send)
    write("dlr_answer_fuzz", "quiet_then_break",
          head + b(Dl.QUIET, 1, 0) + b(Dl.FEED) + text("noise") + b(Dl.DRIVE, 2, Dl.ADV, 2, 0, Dl.DRIVE, 2) +
          b(Dl.SEND, 0) + dl_text("AT!", True) + b(Dl.FAIL, 1, 2, Dl.DRIVE, 3, Dl.BREAK, Dl.OTHER, 5, Dl.CLOSE,
                                                    Dl.DRIVE, 2))


# ---- tln_capture_fuzz -------------------------------------------------------
class Tl:
    FEED, CTRL, DRIVE, ADV, ADV_LONG, FAIL, ABORT, MESSAGE, PARAM, RESTART, INIT, CLOSE = range(12)
    XON, XOFF, CAN, LF, CR, END = range(6)


def tl_header(send=False, flow=False, echo=False, queue=1024, end=26, first=5, quiet=2, pace=0,
              source=0):
    flags = (1 if send else 0) | (2 if flow else 0) | (4 if echo else 0)
    return b(flags, 5, queue >> 8, queue, end, first, quiet, pace, source, 9)


def tl_seeds():
    write("tln_capture_fuzz", "capture_to_end_char",
          tl_header() + b(Tl.DRIVE, 3) + b(Tl.FEED) + text("hello\r\nworld\n") +
          b(Tl.DRIVE, 4, Tl.CTRL, 0, Tl.END, Tl.DRIVE, 4, Tl.MESSAGE, 140))
    write("tln_capture_fuzz", "capture_flow_echo_quiet",
          tl_header(flow=True, echo=True, queue=100) + b(Tl.DRIVE, 3) + b(Tl.FEED) + text("x" * 60 + "\n") +
          b(Tl.FEED) + text("y" * 60) + b(Tl.DRIVE, 4, Tl.ADV_LONG, 20, Tl.DRIVE, 4))
    write("tln_capture_fuzz", "capture_cancelled",
          tl_header(echo=True) + b(Tl.DRIVE, 3) + b(Tl.FEED) + text("abc") +
          b(Tl.CTRL, 0, Tl.CAN, Tl.DRIVE, 6))
    send = tl_header(send=True, pace=1, source=2)
    for _ in range(8):
        send += b(Tl.DRIVE, 15, Tl.ADV, 40)
    write("tln_capture_fuzz", "send_paced", send)
    write("tln_capture_fuzz", "send_flow_control",
          tl_header(send=True, flow=True, echo=True, source=3) + b(Tl.DRIVE, 3, Tl.CTRL, 0, Tl.XOFF) +
          b(Tl.DRIVE, 6, Tl.ADV, 10, Tl.DRIVE, 6, Tl.CTRL, 0, Tl.XON, Tl.DRIVE, 15, Tl.DRIVE, 15) +
          b(Tl.DRIVE, 15, Tl.DRIVE, 15, Tl.DRIVE, 15))
    write("tln_capture_fuzz", "failures_and_abort",
          tl_header() + b(Tl.DRIVE, 3, Tl.FEED) + text("abc") + b(Tl.FAIL, 0, 1, Tl.DRIVE, 3) +
          b(Tl.RESTART, Tl.DRIVE, 3, Tl.ABORT, Tl.INIT, 0, 40, Tl.CLOSE, Tl.DRIVE, 2))


# ---- plk_tty_fuzz -----------------------------------------------------------
class Tty:
    ARRIVE, GETCHAR, GETBLOCK, RXQUE, RXFLUSH, SIZES, PUTBLOCK, PUTCHAR, TXQUE, FAREND = range(10)


def tty_seeds():
    write("plk_tty_fuzz", "read_back",
          b(Tty.ARRIVE) + text("hello, line") + b(0, Tty.RXQUE, Tty.GETCHAR, Tty.GETCHAR) +
          b(Tty.GETBLOCK, 0, 20, Tty.ARRIVE) + text("more") + b(1, 40, 0x55) +
          b(Tty.GETBLOCK, 0x13, 0x88, Tty.RXQUE))
    write("plk_tty_fuzz", "flush_and_resize",
          b(Tty.ARRIVE) + text("abcdef") + b(0, Tty.GETCHAR, Tty.RXFLUSH, Tty.ARRIVE) + text("xyz") +
          b(0, Tty.SIZES, 0, 16, 0, 64, Tty.GETBLOCK, 0, 2, Tty.GETBLOCK, 0, 100))
    write("plk_tty_fuzz", "write_out",
          b(Tty.PUTCHAR, 0x41, Tty.PUTBLOCK) + text("to the far end") + b(Tty.TXQUE, Tty.FAREND))


# ---- plk_telnet_fuzz --------------------------------------------------------
class Tn:
    SERVER, FLOOD, CANNED, COMMANDS, ENCODE = range(5)
    DO_COMPORT, DONT_COMPORT, BINARY_SGA, WILL_ECHO, DO_TTYPE, CTS_ON = range(6)


def tn_seeds():
    # Every sequence from the server is followed by the byte that picks its cuts.
    commands = b(Tn.COMMANDS, 0, 1, 0xC2, 0, 8, 1, 1, 1, 1, 2)
    write("plk_telnet_fuzz", "agreement",
          text("rfc2217://ser2net.local:2217") + b(Tn.CANNED, Tn.BINARY_SGA, 16, Tn.CANNED, Tn.DO_COMPORT, 0) +
          commands + b(Tn.CANNED, Tn.CTS_ON, 3, Tn.SERVER) + text("data\xff\xffmore") + b(5) +
          b(Tn.ENCODE) + text("\xff\x00\xff"))
    write("plk_telnet_fuzz", "request_flood",
          text("socket://[::1]:2000") + b(Tn.FLOOD) + text("\xff\xfd\x18") + b(0x07, 0xD0, 16) +
          b(Tn.SERVER) + text("after") + b(0))
    write("plk_telnet_fuzz", "refused", text("RFC2217://10.0.0.1:23") +
          b(Tn.CANNED, Tn.DONT_COMPORT, 0, Tn.CANNED, Tn.WILL_ECHO, 0, Tn.CANNED, Tn.DO_TTYPE, 0) + commands)


# ---- zmt_send_fuzz ----------------------------------------------------------
class Zs:
    RAW, HEADER, ZRINIT, ZRPOS, DATA, CAN, ADV, DRIVE, FAIL, QUERY, RESTART, ABORT, CLOSE = range(13)
    ZFIN = 5  # among the harness's receiver header types


def zs_header(files, crc32=True, port=2, no_autostart=True):
    head = b(1 if crc32 else 0, 0, port, 5, 10, 5, len(files) - 1)
    return head + b(*files) + b(4 if no_autostart else 0)


def zs_drive(n=15):
    return b(Zs.DRIVE, n)


def zs_seeds():
    zrinit = b(Zs.ZRINIT, 0x23, 0, 0)
    zfin = b(Zs.HEADER, 1 | 8, Zs.ZFIN, 0, 0)
    one = zs_header([3]) + zs_drive() + zrinit + zs_drive() + b(Zs.ZRPOS, 0) + zs_drive() * 4
    write("zmt_send_fuzz", "one_file", one + zrinit + zs_drive() + zfin + zs_drive() * 2)
    write("zmt_send_fuzz", "reposition_and_cancel",
          zs_header([4, 2]) + zs_drive() + zrinit + zs_drive() + b(Zs.ZRPOS, 0) + zs_drive() +
          b(Zs.ZRPOS, 2) + zs_drive() * 2 + b(Zs.ZRPOS, 6) + zs_drive() + b(Zs.CAN, 7) + zs_drive())
    write("zmt_send_fuzz", "missing_and_skipped",
          zs_header([6, 0, 8]) + zs_drive() + zrinit + zs_drive() +
          b(Zs.HEADER, 1 | 8, 3, 0, 0) + zs_drive() * 2 + b(Zs.ADV, 200) + zs_drive())


def main():
    rx_seeds()
    tn_seeds()
    zs_seeds()
    tty_seeds()
    tx_seeds()
    dl_seeds()
    tl_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())
