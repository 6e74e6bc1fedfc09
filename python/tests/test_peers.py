# SPDX-License-Identifier: MIT
"""Transfers between the module and real peers over pty pairs, both ways,
in every protocol each peer speaks."""
import time

import pytest

import serialxfer
from conftest import pattern

# (protocol, peer command receiving into out.bin or by the sent name)
SEND_CASES = [
    ("xmodem", "rx -q out.bin", ["one.bin"]),
    ("xmodem-crc", "rx -q -c out.bin", ["one.bin"]),
    ("xmodem-1k", "rx -q -c out.bin", ["one.bin"]),
    ("ymodem", "rb -q", ["one.bin", "two.bin"]),
    ("zmodem", "rz -q", ["one.bin", "two.bin"]),
    ("xmodem-crc", "{xmodem} receive xmodem out.bin", ["one.bin"]),
    ("xmodem-1k", "{xmodem} receive xmodem1k out.bin", ["one.bin"]),
]

# (protocol, peer command sending one.bin [two.bin])
RECEIVE_CASES = [
    ("xmodem", "sx -q one.bin", ["one.bin"]),
    ("xmodem-crc", "sx -q one.bin", ["one.bin"]),
    ("xmodem-1k", "sx -q -k one.bin", ["one.bin"]),
    ("ymodem", "sb -q one.bin two.bin", ["one.bin", "two.bin"]),
    ("ymodem-g", "sb -q -k one.bin two.bin", ["one.bin", "two.bin"]),
    ("zmodem", "sz -q one.bin two.bin", ["one.bin", "two.bin"]),
    ("auto", "sz -q one.bin two.bin", ["one.bin", "two.bin"]),
    ("xmodem", "{xmodem} send xmodem one.bin", ["one.bin"]),
    ("xmodem-1k", "{xmodem} send xmodem1k one.bin", ["one.bin"]),
]

SIZES = {"one.bin": 70001, "two.bin": 129}


def make_files(directory, names):
    for name in names:
        (directory / name).write_bytes(pattern(SIZES[name], seed=len(name)))
    return [directory / name for name in names]


def without_padding(data):
    return data.rstrip(b"\x1a")


@pytest.mark.parametrize("protocol,command,names", SEND_CASES,
                         ids=[f"{c[0]}-to-{c[1].split()[0].strip('{}')}" for c in SEND_CASES])
def test_send_to_peer(tmp_path, peer, xmodem_peer, protocol, command, names):
    source = tmp_path / "source"
    target = tmp_path / "target"
    source.mkdir()
    target.mkdir()
    files = make_files(source, names)
    far = peer(command.format(xmodem=xmodem_peer), target)
    seen = []
    began = time.monotonic()
    results = serialxfer.send(far.line, files, protocol, startup_timeout=20,
                              progress=lambda *a: seen.append(a))
    seconds = time.monotonic() - began
    assert far.wait() is not None, "the receiver did not end"
    assert [r.name for r in results] == names
    assert [r.size for r in results] == [SIZES[n] for n in names]
    assert [r.path for r in results] == [str(f) for f in files]
    assert all(r.seconds >= 0 for r in results)
    if protocol.startswith("xmodem"):
        assert without_padding((target / "out.bin").read_bytes()) == files[0].read_bytes()
    else:
        for f in files:
            assert (target / f.name).read_bytes() == f.read_bytes()
    assert seen and all(name in names for name, _, _ in seen)
    # At most four calls a second (the first comes at once).
    assert len(seen) <= 4 * seconds + 1, (len(seen), seconds)


@pytest.mark.parametrize("protocol,command,names", RECEIVE_CASES,
                         ids=[f"{c[0]}-from-{c[1].split()[0].strip('{}')}" for c in RECEIVE_CASES])
def test_receive_from_peer(tmp_path, peer, xmodem_peer, protocol, command, names):
    source = tmp_path / "source"
    target = tmp_path / "target"
    source.mkdir()
    target.mkdir()
    files = make_files(source, names)
    far = peer(command.format(xmodem=xmodem_peer), source)
    filename = "got.bin" if protocol.startswith("xmodem") else None
    results = serialxfer.receive(far.line, target, protocol, filename=filename,
                                 startup_timeout=20)
    assert far.wait() is not None, "the sender did not end"
    if filename:
        assert len(results) == 1
        assert results[0].path == str(target / filename)
        assert without_padding((target / filename).read_bytes()) == files[0].read_bytes()
    else:
        assert [r.name for r in results] == names
        for r, f in zip(results, files):
            assert r.path == str(target / f.name)
            assert r.size == SIZES[f.name]
            assert (target / f.name).read_bytes() == f.read_bytes()


def test_ymodem_g_send_to_the_tool(tmp_path, peer, tool):
    """lrzsz's receivers never ask for 'G': the tool's receiver does."""
    source = tmp_path / "source"
    target = tmp_path / "target"
    source.mkdir()
    target.mkdir()
    files = make_files(source, ["one.bin", "two.bin"])
    far = peer(f"{tool} receive -q -p ymodem-g --device - --dir {target}", target)
    results = serialxfer.send(far.line, files, "ymodem-g")
    assert far.wait() == 0
    assert [r.name for r in results] == ["one.bin", "two.bin"]
    for f in files:
        assert (target / f.name).read_bytes() == f.read_bytes()
