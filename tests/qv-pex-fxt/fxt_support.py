"""Helpers of the manufacturing-test daemon's tests: its set-ups on a board, its peers, and frames.

The daemon's peers are raw ptys that a test holds: the PC's USB serial port (/dev/ttyGS0) and the modem port
(/dev/ttylogdata) in the PC set-up; in the APP set-up the daemon makes the pty itself (/dev/ttyfxt) and a
scripted AT peer plays the modem service on /dev/TTYRVX16. The factory library and the player are the doubles of
sim/fxt, laid over /system."""

import binascii
import contextlib
import os
import select
import struct
import termios
import time

from boards import BUILD, wait_for
from units import make_raw

FXT_OVERLAY = BUILD / "sim" / "fxt-overlay"
PROGRAM = "/system/bin/qv-pex-fxt"
SIMPLE_DIR = "/data/fxt"
SIMPLE_CFG = """qv.tty.pc = /dev/ttyGS0
qv.tty.modem = /dev/ttylogdata
qv.tty.app = /dev/ttyfxt
qv.tty.at.mux = /dev/TTYRVX16
"""
PRE_RESPONSE = bytes.fromhex("AABBCCDD0800000002020000764AEE1D")


def crc(data):
    """The frame check value: the NV check form (MSB first over the data and four zero bytes), from 0."""
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    c = 0
    for b in data + b"\0\0\0\0":
        c = table[c >> 24] ^ (((c << 8) | b) & 0xFFFFFFFF)
    return c


def message(cmd, *atoms):
    """An fxt message; atoms are (id, type, value bytes)."""
    body = b"".join(struct.pack("<BBBH", 0xEE, i, t, len(v)) + v for i, t, v in atoms)
    return struct.pack("<HBBH", 6 + len(body), 0xBB, cmd, len(body)) + body


def int_atom(atom_id, value):
    return (atom_id, 1, struct.pack("<i", value))


def str_atom(atom_id, text):
    return (atom_id, 2, text.encode() if isinstance(text, str) else text)


def frame(msg):
    head = struct.pack("<IIBBH", 0xDDCCBBAA, len(msg) + 8, 2, 0, 0) + msg
    return head + struct.pack("<I", crc(head))


def read_exactly(pty, n, timeout=30):
    data = b""
    deadline = time.monotonic() + timeout
    while len(data) < n:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"got {binascii.hexlify(data)} of {n} bytes")
        data += pty.read(timeout=left)
    return data


def read_until(pty, end, timeout=30):
    data = b""
    deadline = time.monotonic() + timeout
    while end not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"got {data!r}, waiting for {end!r}")
        data += pty.read(timeout=left)
    return data


class PcSetup:
    """The daemon in the simplified set-up (run from /data/fxt), serving the PC: the test is PC and modem."""

    def __init__(self, board, args=(), devices=None):
        self.board = board
        self.pc = board.pty("/dev/ttyGS0")
        self.modem = board.pty("/dev/ttylogdata")
        board.run("mkdir", "-p", SIMPLE_DIR)
        board.run("cp", PROGRAM, f"{SIMPLE_DIR}/qv-pex-fxt")
        board.write(f"{SIMPLE_DIR}/qv-pex-fxt.cfg", SIMPLE_CFG)
        # Under the device supervisor (sim/devices) when its drivers are to answer.
        popen = devices.popen if devices is not None else board.popen
        self.process = popen(f"{SIMPLE_DIR}/qv-pex-fxt", *args)
        # Served once the modem loop reads: the PC loop started just before it.
        wait_for(lambda: "read_modem_loop, read ready" in board.log(), 60, "the daemon's modem loop")

    def request(self, msg, answer_len):
        """Sends a framed request; the pre-response and the framed answer that follow."""
        self.pc.write(frame(msg))
        return read_exactly(self.pc, len(PRE_RESPONSE) + answer_len)

    def through_modem(self, command, reply, seen=None):
        """The PC's `command` reaches the modem (as `seen`, when the daemon rewrites it), and the modem's `reply`
        reaches the PC unchanged."""
        self.pc.write(command)
        seen = command if seen is None else seen
        assert read_exactly(self.modem, len(seen)) == seen
        self.modem.write(reply)
        assert read_exactly(self.pc, len(reply)) == reply

    def wait_end(self, timeout=30):
        wait_for(lambda: self.process.poll() is not None, timeout, "the daemon's end")
        return self.process.returncode


class AppClient:
    """The factory test application on the daemon's pty."""

    def __init__(self, board, link="/dev/ttyfxt"):
        self.board, self.link = board, link
        self.fd = None
        self.open()

    def open(self):
        """Opens the daemon's pty; after a close the daemon makes a new one, which may take a moment."""
        root = f"/proc/{self.board.init_pid}/root"

        def attempt():
            try:
                fd = os.open(root + os.readlink(root + self.link), os.O_RDWR | os.O_NOCTTY)
            except OSError:
                return None
            try:
                make_raw(fd)
            except (OSError, termios.error):
                os.close(fd)  # the old pty, hung up: the daemon has not replaced it yet
                return None
            return fd

        self.fd = wait_for(attempt, 60, f"the daemon's {self.link}")

    def close(self):
        with contextlib.suppress(OSError):
            os.close(self.fd)

    # Without an AT channel the daemon tries the AT port for 30 s before it serves the APP, so the first answer
    # may take that long and more.
    def request(self, msg, timeout=90):
        """Sends a message; the answer (a whole message, by its length field)."""
        os.write(self.fd, msg)
        return self.read_message(timeout)

    def read_message(self, timeout=90):
        data = b""
        deadline = time.monotonic() + timeout
        while len(data) < 2 or len(data) < struct.unpack_from("<H", data)[0]:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"got {binascii.hexlify(data)}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                data += os.read(self.fd, 4096)
        return data


def start_app_setup(board, rules=(), **peer_options):
    """The daemon as init's service in the normal set-up without the switch property: it serves the APP and
    reaches the modem through the scripted AT peer."""
    rules = [("AT^DLKS=0", "\r\nOK\r\n")] + list(rules)
    peer = board.at_peer("/dev/TTYRVX16", rules, **peer_options)
    board.setprop("ctl.start", "qv-pex-fxt")
    peer.wait_for("AT^DLKS=0", timeout=60)
    app = AppClient(board)
    return peer, app
