"""The air unit's serial port: there before any service starts, and a serial line that never holds up a sender."""

import os
import threading

import pytest

from link_support import units, wait_for

FLIGHT_CONTROLLER = (1, 1)
SENT = bytes(range(256)) * 4096  # 1 MiB, far more than the bridge and the ptys' buffers hold


def test_every_start_finds_the_flight_controller_on_the_port_that_kov_holds(link):
    """The port exists before init starts kov, which does not retry a port that failed to open: in each of 20
    starts in a row kov holds it, and a heartbeat of the flight controller reaches ground control."""
    link.pair()
    for start in range(20):
        if start:
            link.restart()
        port = link.air.pty("/dev/ttyS0").path
        kov = wait_for(lambda: units.pids(link.air, "kov"), 30, "kov on the air unit")[0]
        held = link.air.sh(f"ls -l /proc/{kov}/fd").stdout
        assert port in held, f"start {start}: kov does not hold {port}:\n{held}"
        since = link.gcs.mark()
        link.gcs.wait_for(lambda m: m.get_type() == "HEARTBEAT" and (m.get_srcSystem(), m.get_srcComponent())
                          == FLIGHT_CONTROLLER, 90, since, f"the flight controller's heartbeat in start {start}")
        assert "Failed to open uart" not in link.air.log(), f"start {start}"


def _write_all(fd, data, done):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]
    done.set()


@pytest.mark.parametrize("towards", ["board", "autopilot"])
def test_the_bridge_drops_what_nobody_reads_and_never_holds_up_the_sender(make_board, towards):
    """1 MiB sent while nobody reads the far side is all written at once; then the reader gets what the line
    held, the first bytes in order, and every other byte is counted as dropped and logged."""
    board = make_board(ptys=["/dev/ttyS0"])
    outside, outside_slave = os.openpty()
    for fd in (outside, outside_slave):
        units.make_raw(fd)
    root = f"/proc/{board.init_pid}/root"
    board_side = os.open(root + os.readlink(f"{root}/dev/ttyS0"), os.O_RDWR | os.O_NOCTTY)
    units.make_raw(board_side)
    lines = []
    bridge = units.SerialBridge(board.pty("/dev/ttyS0").master, outside, log=lines.append)
    sender, receiver, to = (outside_slave, board_side, 0) if towards == "board" else (board_side, outside_slave, 1)
    try:
        done = threading.Event()
        threading.Thread(target=_write_all, args=(sender, SENT, done), daemon=True).start()
        assert done.wait(30), "the sender was held up"

        received = bytearray()
        os.set_blocking(receiver, False)

        def receive():
            try:
                received.extend(os.read(receiver, 65536))
            except BlockingIOError:
                pass
            return received

        def settled():
            return len(receive()) + bridge.dropped[to] == len(SENT)

        wait_for(settled, 30, "every byte either received or counted as dropped")
        assert 0 < bridge.dropped[to] < len(SENT) - units.SerialBridge.BUFFER
        assert received[:units.SerialBridge.BUFFER] == SENT[:units.SerialBridge.BUFFER]
        assert bridge.dropped[1 - to] == 0
        wait_for(lambda: any(f"({bridge.dropped[to]} in all)" in line for line in lines), 10, "the drops logged")

        # A side that reads again gets what is sent from then on, whole.
        held, dropped = len(received), bridge.dropped[to]
        os.write(sender, b"after the overrun")
        wait_for(lambda: bytes(receive()[held:]) == b"after the overrun", 10, "the next bytes")
        assert bridge.dropped[to] == dropped
    finally:
        bridge.stop()
        for fd in (outside, outside_slave, board_side):
            os.close(fd)
