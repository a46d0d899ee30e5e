"""Support code of the end-to-end tests: an air and a ground unit joined by the simulated radio.

    def test_x(link):                    # the fixture of conftest.py                    # booted, daemons up, not paired
        link.pair()                      # the operator's pairing (ZOR_CONNECT, then the match code)
        link.gcs.wait_for("ATTITUDE")    # ground control on the ground unit's port 14550
        link.fc.commands                 # what reached the flight controller on the air unit's serial port
        link.radio.jam(True)             # the air between the units fails

Ground control speaks from inside the ground unit's network, so that tests on parallel links stay apart.
"""

import os
import re
import socket
import sys
import threading
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(ROOT / "sim" / "radio"))

import units  # noqa: E402
from pymavlink.dialects.v20 import common as mavlink  # noqa: E402,F401
from radio import Radio  # noqa: E402

BUILD = Path(os.environ.get("KOVLINK_BUILD", ROOT / "build" / "release"))
SIM_OVERLAY = BUILD / "sim" / "overlay"


def wait_for(predicate, timeout=30, what="the condition"):
    try:
        return units.wait_until(predicate, timeout, what)
    except TimeoutError as e:
        pytest.fail(str(e))


class GroundStation:
    """Ground control on the ground unit (system 255, component 0), talking to kov's port 14550."""

    def __init__(self, board):
        with board.netns():
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.connect(("127.0.0.1", units.GROUND_CONTROL_PORT))
        self.parser = mavlink.MAVLink(None)
        self.parser.robust_parsing = True
        self.mav = mavlink.MAVLink(None, srcSystem=units.GROUND_CONTROL_SYSTEM,
                                   srcComponent=units.GROUND_CONTROL_COMPONENT)
        self.messages = []
        self.bad_frames = 0
        self.bad_datagrams = []  # the datagrams in which they came, to show in a failure
        self._cond = threading.Condition()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        self.sock.settimeout(0.2)
        last_greeting = 0.0
        while not self._stop.is_set():
            if time.monotonic() - last_greeting > 1:
                # kov answers whoever sent last: an empty datagram makes ground control known to it.
                self.send(b"")
                last_greeting = time.monotonic()
            try:
                data = self.sock.recv(65536)
            except OSError:
                continue
            before = self.parser.total_receive_errors
            msgs = self.parser.parse_buffer(data) or []
            with self._cond:
                if self.parser.total_receive_errors != before:
                    self.bad_datagrams.append(data)
                self.bad_frames += self.parser.total_receive_errors - before
                self.messages += msgs
                self._cond.notify_all()

    def send(self, data):
        try:
            self.sock.send(data)
        except OSError:
            pass

    def send_msg(self, msg):
        self.send(msg.pack(self.mav))

    def mark(self):
        with self._cond:
            return len(self.messages)

    def wait_for(self, predicate, timeout=60, since=0, what=None):
        """The first message since index `since` that matches (a type name or a predicate), or fail."""
        match = (lambda m: m.get_type() == predicate) if isinstance(predicate, str) else predicate
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for msg in self.messages[since:]:
                    if match(msg):
                        return msg
                left = deadline - time.monotonic()
                if left <= 0:
                    pytest.fail(f"ground control never received {what or predicate}")
                self._cond.wait(left)

    def find(self, match, since, timeout):
        """(index, message) of the first message from index `since` on that matches, or (None, None)."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for index in range(since, len(self.messages)):
                    if match(self.messages[index]):
                        return index, self.messages[index]
                left = deadline - time.monotonic()
                if left <= 0:
                    return None, None
                self._cond.wait(left)

    def count(self, type_name, since=0):
        with self._cond:
            return sum(1 for m in self.messages[since:] if m.get_type() == type_name)

    def param_ext_set(self, target, param_id, value):
        self.send(units.param_ext_set(target, param_id, value))

    def ack(self, param_id, since, timeout=30):
        return self.wait_for(lambda m: m.get_type() == "PARAM_EXT_ACK" and m.param_id == param_id, timeout, since,
                             f"the PARAM_EXT_ACK of {param_id}")

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=5)
        self.sock.close()


def encrypted_radio_overlay(tmp_path):
    """The shipped link configuration with the link between the two daemons encrypted at both ends."""
    shipped = (ROOT / "device" / "etc" / "kov" / "kov_link_config.xml").read_text()
    changed = re.sub(r'(<PeerComponent Name="kov_(?:master|slave)"[^>]*?)Encrypt="no"', r'\1Encrypt="yes"', shipped)
    assert changed.count('Encrypt="yes"') == 2
    tree = tmp_path / "encrypted"
    (tree / "etc" / "kov").mkdir(parents=True)
    (tree / "etc" / "kov" / "kov_link_config.xml").write_text(changed)
    return tree


class Link:
    def __init__(self, make_board, tmp_path, overlays=()):
        self.make_board, self.tmp_path, self.overlays = make_board, tmp_path, [SIM_OVERLAY, *overlays]
        self.data = {unit: tmp_path / f"{unit}-data" for unit in ("air", "ground")}
        self.air = self.ground = self.radio = self.fc = self.gcs = None

    def start(self):
        # Every device of a unit is there before its init starts a service: the chip id, the serial port.
        chips = {unit: units.chip_id_overlay(self.tmp_path / f"{unit}-chip", chip_id)
                 for unit, chip_id in (("air", "A1R0C41P"), ("ground", "6R0UND1D"))}
        self.air = self.make_board(unit="air", boot=True, overlay=[*self.overlays, chips["air"]],
                                   data=self.data["air"], ptys=["/dev/ttyS0"])
        self.ground = self.make_board(unit="ground", boot=True, overlay=[*self.overlays, chips["ground"]],
                                      data=self.data["ground"])
        self.radio = Radio(self.air.init_pid, self.ground.init_pid)
        self.fc = units.FlightController(self.air.pty("/dev/ttyS0").master)
        self.gcs = GroundStation(self.ground)
        self.radio.start()
        for board in (self.air, self.ground):
            wait_for(lambda b=board: units.running(b, *units.DAEMONS), 120, f"the daemons of the {board.unit} unit")
        return self

    def stop(self):
        for part in (self.fc, self.gcs, self.radio):
            if part is not None:
                part.stop()
        self.fc = self.gcs = self.radio = None
        for board in (self.air, self.ground):
            if board is not None:
                board.stop()

    def restart(self):
        """Both units off and on again, on the same /data."""
        self.stop()
        return self.start()

    def pair(self):
        since = self.gcs.mark()

        def wait_ack(param_id, timeout):
            nonlocal since
            index, ack = self.gcs.find(lambda m: m.get_type() == "PARAM_EXT_ACK" and m.param_id == param_id,
                                       since, timeout)
            if ack is not None:
                since = index + 1
            return ack

        units.pair(self.air, self.ground, self.radio, self.gcs.send, wait_ack, say=lambda _text: None)
