"""The modem's side of the dump bridge, played by a test: frames from qv-dump, frames and blocks to it.

    modem = DumpModem(board.pty("/dev/socbridge"))
    modem.expect(EXCEPTION_TYPE_REQUEST)              # the next frame from qv-dump, or the test fails
    modem.send(frame(4, 2, 14) + b"x:pf,AAA,CP0:y")   # an exception type response with its text

A reader thread collects what qv-dump writes, so that it never blocks on a full pty while the test streams.
"""

import os
import select
import struct
import subprocess
import threading
import time

import pytest

HEAD = 10


def ended(proc, timeout=60):
    """(exit status, output) of a collector started with popen, which must end within `timeout` seconds."""
    try:
        output, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        pytest.fail(f"the collector did not end within {timeout} s")
    return proc.returncode, output


def frame(kind, sub, length=0, big_endian=False):
    """An "ME" frame head: type, sub-type, payload length (little-endian unless big_endian)."""
    return b"ME" + bytes([kind, 0, 0, sub]) + struct.pack(">I" if big_endian else "<I", length)


RESET_REQUEST = frame(0, 0)
DUMP_REQUEST = frame(0, 1)
EXCEPTION_TYPE_REQUEST = frame(0, 2)
DUMP_ACK = frame(3, 0)


def exception_response(text):
    text = text.encode() if isinstance(text, str) else text
    return frame(4, 2, len(text)) + text


def dump_response(block_type, name, address, size):
    """A dump response and its block head: the block streamed (0x80) or read from /dev/modem (0x00)."""
    head = bytes([block_type, 0, 0, 0]) + name.encode().ljust(8, b"\0")[:8] + struct.pack(">II", address, size)
    return frame(4, 1, len(head), big_endian=True) + head


DUMP_COMPLETE = frame(2, 1)
RESET_RESPONSE = frame(4, 0)


class DumpModem:
    def __init__(self, pty):
        self.pty = pty
        self._received = b""
        self._taken = 0
        self._cond = threading.Condition()
        self._closed = False
        self._reading = threading.Event()
        self._reading.set()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        while not self._closed:
            if not self._reading.wait(0.2):
                continue
            ready, _, _ = select.select([self.pty.master], [], [], 0.2)
            if not ready:
                continue
            try:
                data = os.read(self.pty.master, 65536)
            except OSError:
                return
            with self._cond:
                self._received += data
                self._cond.notify_all()

    def send(self, data):
        view = memoryview(data)
        while view:
            view = view[os.write(self.pty.master, view):]

    def frames(self):
        """Every frame qv-dump wrote so far."""
        with self._cond:
            data = self._received
        return [data[i:i + HEAD] for i in range(0, len(data) - len(data) % HEAD, HEAD)]

    def expect(self, wanted, timeout=30):
        """Waits for the next frame from qv-dump and checks that it is `wanted`."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self._received) < self._taken + HEAD:
                left = deadline - time.monotonic()
                if left <= 0:
                    pytest.fail(f"qv-dump sent no frame within {timeout} s (wanted {wanted.hex(' ')}, "
                                f"it sent {self._received[self._taken:].hex(' ')!r})")
                self._cond.wait(left)
            got = self._received[self._taken:self._taken + HEAD]
            self._taken += HEAD
        assert got.hex(" ") == wanted.hex(" ")

    def wait_frames(self, count, timeout=60):
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self._received) < count * HEAD:
                left = deadline - time.monotonic()
                if left <= 0:
                    pytest.fail(f"qv-dump sent {len(self._received) // HEAD} frames, not {count}")
                self._cond.wait(left)

    def silent_for(self, seconds):
        """True when qv-dump sends nothing more within `seconds`."""
        with self._cond:
            before = len(self._received)
            self._cond.wait_for(lambda: len(self._received) > before, seconds)
            return len(self._received) == before

    def stop_reading(self):
        """From now on the modem reads nothing: what qv-dump writes stays in the pty until it takes no more."""
        self._reading.clear()

    def close(self):
        self._closed = True
        self._thread.join(5)
