"""The GNSS/RTK receiver board as the flasher meets it, played on the master side of a board's pty: the
command interface ("unlogall", "reset"), the boot ROM's handshake, XMODEM-1K reception and the loader's menu.

    receiver = GnssReceiver(board.pty("/dev/ttyS1"))
    ... run gnss-flasher ...
    receiver.join()
    receiver.images       # [loader, firmware] as received, padding included
    receiver.choices      # the menu items chosen, ["2", "6"]
"""

import os
import select
import struct
import threading
import time

STX, EOT, ACK, NAK = 0x02, 0x04, 0x06, 0x15
CONFIRMATION = b"<response: OK*4B\r\n"


def crc16_xmodem(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def image(body):
    """An image of one block whose head carries the body's length, word sum and its own CRC-16."""
    words = len(body) // 4
    total = sum(struct.unpack(f"<{words}I", body[:words * 4])) & 0xFFFFFFFF
    head = bytes(12) + struct.pack("<I", len(body)) + bytes(8) + struct.pack("<I", total)
    return head + struct.pack("<I", crc16_xmodem(head)) + body


class GnssReceiver:
    def __init__(self, pty, confirms=True, nak_first_block=False, start_again_after=None):
        """`start_again_after`: a stray 'C' follows the acknowledgement of that block of the firmware."""
        self.pty, self.confirms, self.nak_first_block = pty, confirms, nak_first_block
        self.start_again_after = start_again_after
        self.images, self.choices, self.commands, self.error = [], [], [], None
        self.bad_blocks = 0
        self._pending = b""
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def join(self, timeout=120):
        self._thread.join(timeout)
        assert not self._thread.is_alive(), "the receiver is still waiting for the flasher"
        if self.error:
            raise self.error

    # Byte stream

    def _fill(self, timeout):
        ready, _, _ = select.select([self.pty.master], [], [], timeout)
        if not ready:
            return False
        self._pending += os.read(self.pty.master, 65536)
        return True

    def _until(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        while text not in self._pending:
            if not self._fill(max(0.0, deadline - time.monotonic())):
                raise AssertionError(f"the flasher never sent {text!r}; it sent {self._pending[-200:]!r}")
        self._pending = self._pending[self._pending.index(text) + len(text):]

    def _take(self, count, timeout=30):
        deadline = time.monotonic() + timeout
        while len(self._pending) < count:
            if not self._fill(max(0.0, deadline - time.monotonic())):
                raise AssertionError(f"the flasher stopped after {len(self._pending)} of {count} bytes")
        data, self._pending = self._pending[:count], self._pending[count:]
        return data

    def _drain(self, quiet):
        while self._fill(quiet):
            pass
        self._pending = b""

    # Protocol

    def _serve(self):
        try:
            if self.confirms:
                self._until(b"unlogall\r\n")
                self.commands.append("unlogall")
                self.pty.write(CONFIRMATION)
                self._until(b"reset\r\n")
                self.commands.append("reset")
                self.pty.write(CONFIRMATION)
            self._until(b"M!T", timeout=90)
            self.pty.write(b"YC")
            self._drain(0.1)
            self.images.append(self._xmodem())
            self._menu(b"2\r\n")
            self.images.append(self._xmodem(self.start_again_after))
            self._menu(b"6\r\n")
        except AssertionError as error:
            self.error = error

    def _xmodem(self, start_again_after=None):
        """Takes the blocks by their 8-bit number, as a loader does: a block whose number is not the next one is
        acknowledged and dropped."""
        self.pty.write(b"C")
        data, expected = b"", 1
        while True:
            first = self._take(1)[0]
            if first == EOT:
                self.pty.write(bytes([ACK]))
                self._drain(0.1)  # EOTs sent again while our ACK travelled
                return data
            if first != STX:
                continue
            block = self._take(1028)
            number, complement, payload = block[0], block[1], block[2:1026]
            crc = (block[1026] << 8) | block[1027]
            good = complement == 0xFF - number and crc == crc16_xmodem(payload)
            if not good:
                self.bad_blocks += 1
            if self.nak_first_block and expected == 1 and number == 1:
                self.nak_first_block = False
                self.pty.write(bytes([NAK]))
                continue
            taken = good and number == expected & 0xFF
            if taken:
                data += payload
                expected += 1
            self.pty.write(bytes([ACK] if good else [NAK]))
            if taken and expected - 1 == start_again_after:
                self.pty.write(b"C")

    def _menu(self, choice):
        # The prompt comes again until the choice arrives: a prompt sent while the flasher lets the port settle
        # is dropped there.
        deadline = time.monotonic() + 30
        while choice not in self._pending:
            if time.monotonic() > deadline:
                raise AssertionError(f"the flasher never chose {choice!r}")
            self.pty.write(b"\r\n1.info\r\n2.download\r\n6.reset\r\n>")
            self._fill(0.3)
            while self._fill(0.01):
                pass
        self.choices.append(choice.strip().decode())
        self._pending = self._pending[self._pending.index(choice) + len(choice):]
