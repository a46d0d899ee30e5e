"""The local commands' forms that the first table of replies leaves out, one case each: the reply, and where a
form has one, its effect. The OTA peer of the first unit of the link (192.168.0.2 port 8775) is played by the
test inside the board's network; the installer is the unit's, started through init as installPackage."""

import re
import socket
import threading
import time
from dataclasses import dataclass
from typing import Callable

import pytest

from boards import wait_for
from test_log_client import ERR, OK, Client

OTA_PEER = ("192.168.0.2", 8775)
BUILD_ID = "KOV_AIR_2.4.1"
FUNCTIONS = "elog,ftp"
TRIGGER, ACK = b"StartServerOta", b"DamrAck\0"
LOG_OFF = "/data/local/log,I1,0,0,I2,0,0,I3,0,0,I4,0,0,I5,0,0,I6,0,0"
SILENT, CLOSE = "silent", "close"


class OtaPeer:
    """Accepts the client's connections; reads each request, then answers `answer` (bytes), says nothing
    until the client gives up (SILENT), or closes at once (CLOSE)."""

    def __init__(self, board, answer):
        board.sh(f"ip link set lo up && ip addr add {OTA_PEER[0]}/32 dev lo")
        with board.netns():
            self.sock = socket.create_server(OTA_PEER)
        self.answer, self.requests = answer, []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                self.requests.append(conn.recv(2048))
                if self.answer == SILENT:
                    conn.settimeout(30)
                    conn.recv(1)  # until the client closes its end
                elif self.answer != CLOSE:
                    conn.sendall(self.answer)

    def close(self):
        self.sock.shutdown(socket.SHUT_RDWR)  # wakes the accept
        self.sock.close()
        self.thread.join(10)


def clock_reply(board, reply):
    # Seconds and microseconds of the board's clock (the PC's), then the zone: all unsigned.
    fields = re.fullmatch(r"\r\n\^DTSET: (\d+),(\d+),(\d+),(\d+)\r\n\r\nOK\r\n", reply)
    assert fields, reply
    seconds, micros = int(fields[1]), int(fields[2])
    assert abs(seconds - time.time()) < 60 and micros < 1_000_000


def logs_off(board, reply):
    assert board.read("/data/etc/aplogcfg.txt", text=False) == b"\x00\x00\x00\x00"
    assert board.getprop("persist.sys.install.qv.log") == LOG_OFF


def reboots(board, reply):
    wait_for(lambda: "reboot (reboot,normal)" in board.log(), 30, "the board's reboot")


@dataclass
class Form:
    command: str
    reply: str | None = None  # None: `check` reads the reply
    peer: bytes | str | None = None  # the OTA peer's behaviour (see OtaPeer); None: no peer
    sent: list | None = None  # the requests that the peer got
    installs: bool = False  # init was asked to start the installer
    check: Callable | None = None

    def __str__(self):
        peer = self.peer.decode()[:10] if isinstance(self.peer, bytes) else self.peer
        return self.command.strip() + ("" if peer is None else f"-{peer}")


FORMS = [
    Form("AT^DTSET?\r", check=clock_reply),
    Form("AT^DGMR?\r", f'\r\n^DGMR:"{BUILD_ID}"\r\n\r\nOK\r\n'),
    Form("AT^DGMR=1\r", ERR),
    Form("AT^DFGMR?\r", f'\r\n^DFGMR:"{FUNCTIONS}"\r\n\r\nOK\r\n'),
    Form("AT^DFGMR=?\r", ERR),
    Form("AT^DFGMR=1\r", ERR),
    Form("AT^DAMR?\r", ERR),
    Form("AT^ELCFGUL=?\r", "\r\n^ELCFGUL: (0,1)\r\n\r\nOK\r\n"),
    Form("AT^APLFUN=?\r", "\r\n^APLFUN: (0,1)\r\n\r\nOK\r\n"),
    Form("AT^APLFUN=0\r", OK, check=logs_off),
    Form("AT^POWERCTL=1\r", OK, check=reboots),
    # The OTA hand-over: the trigger, and the installer only once the peer answered.
    Form("AT^RCVR=0\r", OK, peer=b"OtaOk", sent=[TRIGGER]),
    Form("AT^RCVR=0\r", ERR, peer=SILENT, sent=[TRIGGER]),
    Form("AT^RCVR=1\r", OK, peer=b"OtaOk", sent=[], installs=True),
    Form("AT^RCVR=2\r", OK, peer=b"OtaOk", sent=[TRIGGER], installs=True),
    Form("AT^RCVR=2\r", ERR, peer=SILENT, sent=[TRIGGER]),
    Form("AT^RCVR=2\r", ERR, peer=CLOSE, sent=[TRIGGER]),
    Form("AT^DAMR=0\r", '\r\n^DAMR:"V2.0.1"\r\n\r\nOK\r\n', peer=b"V2.0.1", sent=[ACK]),
    Form("AT^DAMR=0\r", '\r\n^DAMR:""\r\n\r\nOK\r\n', peer=b"OtaOk", sent=[ACK]),
    Form("AT^DAMR=0\r", f'\r\n^DAMR:"{"v" * 1500}"\r\n\r\nOK\r\n', peer=b"v" * 1500, sent=[ACK]),
    Form("AT^DAMR=0\r", ERR, peer=SILENT, sent=[ACK]),
    Form("AT^DAMR=0\r", ERR, peer=CLOSE, sent=[ACK]),
    Form("AT^DAMR=1\r", f'\r\n^DAMR:"{BUILD_ID}"\r\n\r\nOK\r\n', peer=b"OtaOk", sent=[]),
]


@pytest.fixture
def forms_client(make_board, tmp_path):
    board = make_board(props={"ril.qv.qvmodule.device.type": "0", "ro.build.display.qv.id": BUILD_ID,
                              "ro.build.functions": FUNCTIONS})
    c = Client(board, tmp_path)
    yield c
    assert c.stop() == 0


@pytest.mark.parametrize("form", FORMS, ids=str)
def test_command_form(forms_client, form):
    board = forms_client.board
    peer = OtaPeer(board, form.peer) if form.peer is not None else None
    try:
        reply = forms_client.ask(form.command)
        if form.reply is not None:
            assert reply == form.reply
        if form.check:
            form.check(board, reply)
        if peer:
            assert peer.requests == form.sent
        # init takes a start request before it answers: by the reply, the installer started or never will.
        assert (board.getprop("init.svc.installPackage") != "") == form.installs
    finally:
        if peer:
            peer.close()
