# SPDX-License-Identifier: MIT
"""asend and areceive: the event loop goes on while a transfer runs, and
cancelling the awaiting task cancels the transfer."""
import asyncio
import time

import pytest

import serialxfer
from conftest import pattern


@pytest.mark.parametrize("direction", ["asend", "areceive"])
def test_the_event_loop_runs_during_a_transfer(tmp_path, peer, direction):
    (tmp_path / "one.bin").write_bytes(pattern(300000))
    target = tmp_path / "target"
    target.mkdir()
    if direction == "asend":
        far = peer("rb -q", target)
        transfer = serialxfer.asend(far.line, tmp_path / "one.bin")
    else:
        far = peer("sb -q -k one.bin", tmp_path)
        transfer = serialxfer.areceive(far.line, target)

    async def main():
        ticks = 0
        began = time.monotonic()
        task = asyncio.create_task(transfer)
        while not task.done():
            ticks += 1
            await asyncio.sleep(0.01)
        return ticks, time.monotonic() - began, task.result()

    ticks, seconds, results = asyncio.run(main())
    assert far.wait() is not None
    assert [r.name for r in results] == ["one.bin"]
    assert (target / "one.bin").read_bytes() == (tmp_path / "one.bin").read_bytes()
    # A transfer that blocked the loop would leave it two ticks, whatever it took.
    assert ticks >= 3 and ticks >= seconds / 0.01 / 4, (ticks, seconds)


def test_cancelling_asend_cancels_the_transfer(tmp_path, peer):
    (tmp_path / "big.bin").write_bytes(pattern(4 * 1024 * 1024))
    target = tmp_path / "target"
    target.mkdir()
    far = peer("rb -q", target)

    async def main():
        task = asyncio.create_task(serialxfer.asend(far.line, tmp_path / "big.bin"))
        await asyncio.sleep(1.5)
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task

    asyncio.run(main())
    stopped_at = time.monotonic()
    assert far.wait(15) is not None
    assert time.monotonic() - stopped_at < 5, "the receiver was not told"
    assert not (target / "big.bin").exists() or \
        (target / "big.bin").stat().st_size < 4 * 1024 * 1024
