"""The factory self-test (zor -i factory): the modem node, eth0 reaching a test station, and two UART ports with
loop-back plugs, shown on the LEDs until everything passed."""

import subprocess
import threading

from zorsim import read_led


class Echo:
    """A loop-back plug on a pty: what is written comes back, once switched on."""

    def __init__(self, pty, on=True):
        self.pty, self.on, self.stop = pty, on, threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stop.is_set():
            data = self.pty.read(timeout=0.2)
            if data and self.on:
                self.pty.write(data)

    def close(self):
        self.stop.set()
        self.thread.join()


def join_by_veth(board, station):
    """eth0 of `board` and station0 of `station` are the two ends of one veth pair."""
    board.run("ip", "link", "add", "eth0", "type", "veth", "peer", "name", "station0")
    # Moved from the board's own network into the station's; the host's network is not involved.
    subprocess.run(["nsenter", "-t", str(board.init_pid), "-n", "ip", "link", "set", "station0", "netns",
                    str(station.init_pid)], check=True)
    station.run("ip", "addr", "add", "192.168.42.2/24", "dev", "station0")
    station.run("ip", "link", "set", "station0", "up")


def test_self_test_passes_and_shows_a_dead_port(make_board):
    board = make_board(unit="air")
    station = make_board(unit="ground")
    join_by_veth(board, station)
    board.run("touch", "/dev/modem")
    ttys1 = Echo(board.pty("/dev/ttyS1"))
    ttys2 = Echo(board.pty("/dev/ttyS2"), on=False)
    zor = board.popen("zor", "-i", "factory", stdout=subprocess.PIPE, text=True)
    try:
        # /dev/ttyS1 passes; /dev/ttyS2 stays dead, and LED 2 says so, cycle after cycle.
        board.wait_for(lambda: read_led(board, 3) == "0" and read_led(board, 2) == "3", 60,
                       "LED 3 showing /dev/ttyS1 passed and LED 2 showing /dev/ttyS2 dead")
        assert zor.poll() is None
        assert board.run("ip", "-4", "-o", "addr", "show", "eth0").stdout.split()[3] == "192.168.42.1/24"
        ttys2.on = True
        out, _ = zor.communicate(timeout=60)
    finally:
        ttys1.close()
        ttys2.close()
        if zor.poll() is None:
            zor.kill()
    assert zor.returncode == 0
    assert "Exit from doing self board check!" in out
    assert [read_led(board, n) for n in (1, 2, 3)] == ["1", "1", "1"]
