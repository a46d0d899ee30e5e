"""qv-pex-fxt serving the factory test application on a booted board: its AT channel is a port of the real rvxd,
in front of the simulated modem, so what the daemon sends meets the modem service's own line handling."""

import sys
from pathlib import Path

import pytest

from fxt_support import FXT_OVERLAY, AppClient, int_atom, message, str_atom

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "rvxd"))
from rvxd_support import RvxdBoard, modem_service_overlays  # noqa: E402

REFUSED = message(92, int_atom(1, 10))


@pytest.fixture
def booted(make_board, tmp_path):
    board = RvxdBoard(make_board(boot=True, overlay=modem_service_overlays(tmp_path) + [FXT_OVERLAY],
                                 props={"ril.qv.qvmodule.device.type": "0"}))
    board.wait_ready()
    board.setprop("ctl.start", "qv-pex-fxt")
    app = AppClient(board)
    yield board, app
    app.close()
    board.close()


# Descriptions that the modem service's line editing would turn into another command: a backspace takes back
# what came before it, and the other control bytes act on the line too.
INJECTIONS = [
    "\b" * 12 + "+CFUN=0",
    "x\x1aAT+CFUN=0",
    "x\x7f" * 12 + "+CFUN=0",
    "x\x1bAT+CFUN=0",
    "x\x03AT+CFUN=0",
    "x\rAT+CFUN=0",
    '"x\b"' + "\b" * 12 + "+CFUN=0",
]


def test_descriptions_with_control_bytes_are_refused_and_the_radio_stays_on(booted):
    board, app = booted
    before, cfun = board.modem("count AT^DATOMW"), board.modem("count AT+CFUN")
    for text in INJECTIONS:
        assert app.request(message(91, int_atom(39, 5), int_atom(36, 1), str_atom(37, text))) == REFUSED, text
    assert board.modem("count AT^DATOMW") == before
    assert board.modem("count AT+CFUN") == cfun
    port = board.port("/dev/TTYRVX05")
    assert "+CFUN: 1" in port.command("AT+CFUN?\r")
    # A plain description still goes out, the same way.
    app.request(message(91, int_atom(39, 5), int_atom(36, 1), str_atom(37, "rf ok")))
    board.wait_for(lambda: board.modem("count AT^DATOMW") != before, what="the station result at the modem")
