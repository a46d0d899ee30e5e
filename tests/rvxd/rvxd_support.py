"""Helpers of the modem service tests: a booted board with the simulated modem, its AT ports, and the modem's
control socket.

    def test_x(rvxd_board):
        port = rvxd_board.port("/dev/TTYRVX02")
        rvxd_board.modem("urc 0 \\\\r\\\\n^DACSI: 1\\\\r\\\\n")
"""

import os
import re
import select
import socket
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent.parent
BUILD = Path(os.environ.get("KOVLINK_BUILD", ROOT / "build" / "release"))
PORTS = [f"/dev/TTYRVX{i:02d}" for i in range(1, 22)]
# Ports that no other program of the unit opens (01, 18 to 21 have their users, such as zor on 21).
FREE_PORTS = [f"/dev/TTYRVX{i:02d}" for i in range(2, 18)]
SIM_OVERLAY = BUILD / "sim" / "overlay"
FINAL = re.compile(rb"(\r\nOK\r\n|\r\nERROR\r\n|\r\n\+CME ERROR: [^\r]*\r\n(\r\n)?|^0\r|^4\r|\r\nCONNECT\r\n)$")


def wait_for(predicate, timeout=30, what="the condition", interval=0.02):
    deadline = time.monotonic() + timeout
    while not (result := predicate()):
        if time.monotonic() > deadline:
            pytest.fail(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)
    return result


class AtPort:
    """One AT port of rvxd, opened from the test through the board's root."""

    def __init__(self, board, name):
        root = f"/proc/{board.init_pid}/root"
        target = os.readlink(f"{root}{name}")
        self.fd = os.open(f"{root}{target}", os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.name = name

    def write(self, data):
        data = data.encode() if isinstance(data, str) else data
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.fd, view)
                view = view[n:]
            except BlockingIOError:
                select.select([], [self.fd], [], 1)

    def read_until(self, done, timeout=10):
        """Bytes until done(bytes) holds; fails the test at the deadline."""
        out = b""
        deadline = time.monotonic() + timeout
        while not done(out):
            left = deadline - time.monotonic()
            if left <= 0:
                pytest.fail(f"{self.name}: no complete answer within {timeout} s, got {out!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    out += os.read(self.fd, 65536)
                except BlockingIOError:
                    pass
        return out

    def read_for(self, seconds):
        """Whatever arrives within `seconds` (for checks that nothing comes)."""
        out = b""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                out += os.read(self.fd, 65536)
        return out

    def command(self, text, timeout=10):
        """Sends a line and returns its answer up to the final result, as text."""
        self.write(text)
        return self.read_until(lambda b: FINAL.search(b), timeout).decode("latin-1")

    def exchange(self, text, expected, timeout=10):
        """Sends a line and returns as many bytes of answer as `expected` has (as text), for exact checks."""
        self.write(text)
        want = expected.encode("latin-1") if isinstance(expected, str) else expected
        return self.read_until(lambda b: len(b) >= len(want), timeout).decode("latin-1")

    def close(self):
        os.close(self.fd)


def modem_service_overlays(tmp_path):
    """The overlays of a booted board with rvxd and the simulated modem. The unit's other daemons hold AT ports
    of their own, which tests open too: empty service files laid over theirs keep them from starting."""
    quiet = tmp_path / "no-daemons"
    (quiet / "etc" / "init").mkdir(parents=True)
    for program in ("kov", "zor"):
        (quiet / "etc" / "init" / f"{program}.rc").write_text("# not started in the modem service tests\n")
    return [SIM_OVERLAY, quiet]


class RvxdBoard:
    def __init__(self, board):
        self.board = board
        self.ports = []

    def __getattr__(self, name):
        return getattr(self.board, name)

    def wait_ready(self, timeout=60):
        """Waits until every AT port is published and the last one answers (links of an earlier run may
        still point at ptys that are gone)."""
        root = f"/proc/{self.board.init_pid}/root"

        def opens():
            try:
                return all(os.path.exists(f"{root}{os.readlink(f'{root}{p}')}") for p in PORTS)
            except OSError:
                return False

        wait_for(opens, timeout, "rvxd's AT ports")
        port = self.port(FREE_PORTS[-1])
        port.command("AT\r", timeout=timeout)
        port.close()
        self.ports.remove(port)

    def port(self, name):
        port = AtPort(self.board, name)
        self.ports.append(port)
        return port

    def modem(self, line):
        """A control command of the simulated modem; returns its answer."""
        code = f"""
import socket
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind("\\0rvx-modem-test-{os.getpid()}-{time.monotonic_ns()}")
s.settimeout(10)
s.sendto({line.encode()!r}, "\\0rvx-modem-ctl")
print(s.recv(65536).decode())
"""
        return self.board.run("/usr/bin/python3", "-c", code).stdout.strip()

    def rvxd_pid(self):
        out = self.board.run("pgrep", "-x", "rvxd", check=False).stdout.split()
        return int(out[0]) if out else None

    def close(self):
        for port in self.ports:
            port.close()
        self.ports = []



def notice_listener_code(seconds):
    """Python for the board: prints the first process notice text heard within `seconds`."""
    return f"""
import socket, select, sys
s = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 16)
s.bind((0, 1))
print("listening", flush=True)
r, _, _ = select.select([s], [], [], {seconds})
print(s.recv(528)[16:].decode() if r else "nothing", flush=True)
"""
