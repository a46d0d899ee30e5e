"""What the setting service's system tests share: a scripted OFDM modem on /dev/TTYRVX21 that keeps the state a
real one keeps (password, device type, radio configuration, hopping, access state), the MAVLink peer that stands
where the transmission daemon listens (127.0.0.1:14570 on the board), and a running zor.

    modem = Modem(board)                      # before zor starts: zor waits for the port
    peer = MavPeer(board)                     # the board's 127.0.0.1:14570
    zor = Zor(board, "master")                # zor -i master, in the background
    ack = peer.command(88, "ZOR_SETFRQCHAN", b"6")
"""

import os
import re
import signal
import struct
import threading
import time

os.environ.setdefault("MAVLINK20", "1")

import pytest  # noqa: E402
from pymavlink import mavutil  # noqa: E402

MASTER, SLAVE = 88, 89
LED = "/sys/devices/a0590000.qv7300_led_gpio/qv7300_led{}"
DEFAULT_PASSWORD = "QPWKZM"


class Modem:
    """An OFDM modem behind the AT port: answers queries from its state and changes it on settings."""

    def __init__(self, board, password=DEFAULT_PASSWORD, device_type=0, radio='24120,3,"25",4,1'):
        self.password, self.device_type, self.radio = password, device_type, radio
        self.hopping, self.access = False, False
        self.overrides = {}
        self.peer = board.at_peer("/dev/TTYRVX21", [(lambda cmd: True, self._reply)], default=None)

    def _reply(self, cmd):
        if cmd in self.overrides:
            return self.overrides[cmd]
        lines = None
        if cmd == "AT^DAPI?":
            lines = f'^DAPI: "{self.password}"'
        elif cmd.startswith('AT^DAPI="'):
            self.password = cmd[len('AT^DAPI="'):-1]
        elif cmd == "AT^DAOCNDI?":
            lines = f'^DAOCNDI: "0A1B",{self.device_type},1'
        elif cmd.startswith("AT^DAOCNDI=,"):
            self.device_type = int(cmd[len("AT^DAOCNDI=,"):])
        elif cmd == "AT^DRPC?":
            lines = f"^DRPC: {self.radio}"
        elif cmd.startswith("AT^DRPC="):
            # An empty field leaves that setting as it was.
            old, new = self.radio.split(","), cmd[len("AT^DRPC="):].split(",")
            self.radio = ",".join(n or o for o, n in zip(old, new))
        elif cmd == "AT^DFHC?":
            lines = f"^DFHC: {int(self.hopping)}"
        elif cmd.startswith("AT^DFHC="):
            self.hopping = cmd.endswith("1")
        elif cmd == "AT^DRPR?":
            lines = "^DRPR: 1"
        elif cmd == "AT^DACS?":
            lines = f"^DACS: 1,{int(self.access)}"
        return f"\r\n{lines}\r\n\r\nOK\r\n" if lines else "\r\nOK\r\n"

    def report_access(self, up):
        self.access = up
        self.peer.send(f"\r\n^DACSI: {int(up)}\r\n")

    @property
    def commands(self):
        return list(self.peer.commands)

    def wait_for(self, command, timeout=30):
        return self.peer.wait_for(command, timeout)

    def wait_count(self, n, timeout=30):
        deadline = time.monotonic() + timeout
        while len(self.peer.commands) < n:
            if time.monotonic() > deadline:
                pytest.fail(f"the modem got {self.peer.commands!r}, not {n} commands")
            time.sleep(0.02)
        return self.commands[:n]


def field(text, width):
    data = text.encode() if isinstance(text, str) else bytes(text)
    return data[:width].ljust(width, b"\0")


def raw_value(msg):
    """The 128 bytes of a PARAM_EXT message's param_value as they came (pymavlink cuts text at a zero byte)."""
    buf = msg.get_msgbuf()
    payload = buf[10:10 + buf[1]].ljust(149, b"\0")  # MAVLink 2: a 10-byte header, then the payload
    offset = {"PARAM_EXT_SET": 18, "PARAM_EXT_ACK": 16, "PARAM_EXT_VALUE": 20}[msg.get_type()]
    return payload[offset:offset + 128]


class MavPeer:
    """The MAVLink end that zor talks to: a socket on the board's 127.0.0.1:14570, system 255."""

    def __init__(self, board, system=255, component=190):
        board.run("ip", "link", "set", "lo", "up")
        with board.netns():
            self.conn = mavutil.mavlink_connection("udpin:127.0.0.1:14570", source_system=system,
                                                   source_component=component, dialect="common")
        self._lock = threading.Lock()
        self.seen = []

    def heard(self, timeout=20):
        """Waits for zor's first frame: only then does the socket know where to answer."""
        return self.recv(lambda m: True, timeout, "a frame")

    def send_set(self, target, param_id, value, system=1):
        self.conn.mav.param_ext_set_send(system, target, field(param_id, 16), field(value, 128),
                                         mavutil.mavlink.MAV_PARAM_EXT_TYPE_CUSTOM)

    def recv(self, match, timeout=20, what="a message"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            msg = self.conn.recv_match(blocking=True, timeout=0.5)
            if msg is None or msg.get_type() == "BAD_DATA":
                continue
            with self._lock:
                self.seen.append(msg)
            if match(msg):
                return msg
        pytest.fail(f"no {what} from zor within {timeout} s")

    def ack(self, param_id, timeout=20):
        return self.recv(lambda m: m.get_type() == "PARAM_EXT_ACK" and m.param_id == param_id, timeout,
                         f"PARAM_EXT_ACK {param_id}")

    def param_set(self, param_id, timeout=20, value=None):
        return self.recv(lambda m: m.get_type() == "PARAM_EXT_SET" and m.param_id == param_id and
                         (value is None or value(raw_value(m))), timeout, f"PARAM_EXT_SET {param_id}")

    def command(self, target, param_id, value):
        self.send_set(target, param_id, value)
        return self.ack(param_id)

    def close(self):
        self.conn.close()


class Zor:
    """zor running in the background on a board."""

    def __init__(self, board, *args):
        self.board = board
        self.process = board.popen("zor", "-i", *args)
        self.pid = board.wait_for(self._find, 30, "zor to run")

    def _find(self):
        result = self.board.run("pgrep", "-x", "zor", check=False)
        return result.stdout.split()[0] if result.returncode == 0 else None

    def interrupt(self, timeout=30):
        self.board.run("kill", "-INT", self.pid)
        return self.process.wait(timeout)

    def stop(self):
        if self.process.poll() is None:
            self.board.run("kill", "-INT", self.pid, check=False)
            try:
                self.process.wait(30)
            except Exception:
                self.process.kill()


def read_led(board, n):
    return board.read(LED.format("" if n == 1 else n)).strip()
