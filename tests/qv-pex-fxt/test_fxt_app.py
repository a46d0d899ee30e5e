"""qv-pex-fxt serving the factory test application: the tunnel to the modem's test firmware, local and
modem-side handlers, the factory files, the switch to factory mode under init."""

import os
import struct

import pytest

from boards import wait_for
from fxt_support import (FXT_OVERLAY, PcSetup, frame, int_atom, message, read_exactly, start_app_setup,
                         str_atom)


@pytest.fixture
def app_board(make_board):
    return make_board(overlay=[FXT_OVERLAY])


def ok(answer_id):
    return message(answer_id, int_atom(1, 0))


def error(answer_id, code=1):
    return message(answer_id, int_atom(1, code))


def test_tunnel_and_local_answers(app_board):
    peer, app = start_app_setup(app_board, [
        ("AT^DTTEST=2F11000000", "\r\n^DTTEST: 300000000002000000ABCD\r\n\r\nOK\r\n"),
        ("AT^DTTEST=19", "\r\nOK\r\n"),
    ])
    assert peer.commands[0] == "AT^DLKS=0"
    assert app.request(bytes.fromhex("0F00BB2F0900EE0401040011000000")) == bytes.fromhex(
        "1600BB301000EE0101040000000000EE04030200ABCD")
    assert app.request(bytes.fromhex("0600BB0F0000")) == bytes.fromhex("0F00BB100900EE0101040001000000")
    assert app.request(message(255)) == error(0)
    # A bare OK from the modem gives no answer: the next request's answer comes first.
    os.write(app.fd, message(25))
    peer.wait_for("AT^DTTEST=19")
    assert app.request(message(29)) == ok(30)


def test_product_items_and_station_results(app_board):
    peer, app = start_app_setup(app_board, [
        (lambda c: c.startswith("AT^DATOMW="), "\r\nOK\r\n"),
        ("AT^DATOMR=1,3", "\r\n^DATOMR: 12,1,cal done\r\n\r\nOK\r\n"),
    ])
    assert app.request(message(230, int_atom(39, 36), int_atom(36, 2))) == ok(231)
    assert app_board.read("/fxt/product.txt") == "0\n" * 35 + "2\n"
    assert app.request(message(228, int_atom(39, 35))) == message(229, int_atom(39, 35), int_atom(36, 2),
                                                                  int_atom(1, 0))
    for item in (0, 37):
        assert app.request(message(230, int_atom(39, item), int_atom(36, 1))) == error(231, 10)
    assert app_board.read("/fxt/product.txt") == "0\n" * 35 + "2\n"

    assert app.request(message(91, int_atom(39, 4), int_atom(36, 1), str_atom(37, "rf ok"))) == ok(92)
    peer.wait_for("AT^DATOMW=4,1,rf ok")
    assert app_board.read("/fxt/fxt_result.txt").splitlines()[4] == "1"
    assert app.request(message(89, int_atom(39, 3))) == message(90, int_atom(39, 12), int_atom(36, 1),
                                                                str_atom(37, "cal done"), int_atom(1, 0))
    assert app_board.read("/fxt/fxt_result.txt").splitlines()[12] == "1"


def test_requests_that_would_break_the_at_line_are_refused_unsent(app_board):
    peer, app = start_app_setup(app_board, [("AT^DMSN", "\r\n^DMSN: 42\r\n\r\nOK\r\n")])
    assert app.request(message(91, int_atom(39, 5), int_atom(36, 1), str_atom(37, "x;AT+CFUN=0"))) == \
        bytes.fromhex("0F00BB5C0900EE010104000A000000")
    data = bytes(1531)
    body = struct.pack("<BBBH", 0xEE, 4, 3, len(data)) + data
    big = struct.pack("<HBBH", 6 + len(body), 0xBB, 47, len(body)) + body
    assert app.request(big) == error(48)
    # The next command the modem service sees is the next request's.
    assert app.request(message(85)) == message(86, str_atom(38, "42"), int_atom(1, 0))
    assert [c for c in peer.commands if c != "AT^DLKS=0"] == ["AT^DMSN"]
    assert app_board.run("test", "-e", "/fxt/fxt_result.txt", check=False).returncode != 0


def test_modem_queries_and_their_errors(app_board):
    peer, app = start_app_setup(app_board, [
        ("AT^DTOC", "\r\n^DTOC: 3\r\n\r\nOK\r\n"),
        ("AT^DMCC?", "\r\n^DMCC: 1,2,3\r\n\r\nOK\r\n"),
        ("AT^DCMR=17", "\r\n^DCMR: 17,0D41420A\r\n\r\nOK\r\n"),
        ("AT^DCMR=18", "\r\n^DCMR: 18\r\n\r\nOK\r\n"),
        ("AT^DMPCHN=12", "\r\nOK\r\n"),
    ])
    assert app.request(message(99)) == message(100, (41, 4, b"\x00"))
    assert app.request(message(197)) == error(198, 10)
    assert app.request(message(45, int_atom(19, 17))) == message(46, int_atom(19, 17), (18, 3, b"AB"),
                                                                 int_atom(1, 0))
    assert app.request(message(45, int_atom(19, 18))) == error(46)
    # A two-digit channel goes out whole, its CR included.
    assert app.request(message(232, int_atom(159, 12))) == ok(233)
    assert app.request(message(15)) == error(16)


def test_a_closed_at_peer_and_a_reopened_app_pty(app_board):
    peer, app = start_app_setup(app_board, [("AT^DTTEST=19", "\r\nOK\r\n")])
    app.close()
    wait_for(lambda: "pty disconnect" in app_board.log(), 30, "the daemon to see the APP go")
    app.open()
    assert app.request(message(29)) == ok(30)
    peer.pty.close()  # the modem service's end goes away
    # The channel is tried again for 30 s before the request fails.
    assert app.request(message(25), timeout=90) == error(26)
    assert app.request(message(29)) == ok(30)


def test_switch_to_factory_mode_restarts_serving_the_pc(make_board, tmp_path):
    # A log agent that only runs, in place of the real one: the switch is to stop it.
    agent = tmp_path / "agent" / "system" / "bin" / "qv-pex-mla"
    agent.parent.mkdir(parents=True)
    agent.write_text("#!/bin/sh\nexec /usr/bin/sleep infinity\n")
    agent.chmod(0o755)
    app_board = make_board(overlay=[FXT_OVERLAY, tmp_path / "agent"])
    pc = app_board.pty("/dev/ttyGS0")
    modem = app_board.pty("/dev/ttylogdata")
    peer, app = start_app_setup(app_board, [("AT^DMPCHN=0", "\r\nOK\r\n"), ("AT^DSWFXT=1", "\r\nOK\r\n")])
    # The log agent of the PC's port runs until the switch, which stops it.
    app_board.setprop("ctl.start", "qv-pex-mla0")
    app_board.wait_prop("init.svc.qv-pex-mla0", "running")
    assert app.request(message(195, int_atom(201, 1))) == ok(196)
    app_board.wait_prop("fxt.normal.fxt.switch_status", "1")
    app_board.wait_prop("sys.usb.config", "serial,adb")
    app_board.wait_prop("init.svc.qv-pex-mla0", "stopped")
    # init starts it again, and now it serves the PC.
    pc.write(frame(message(176)))
    answer = read_exactly(pc, 16 + 31, timeout=60)
    assert answer[16:] == frame(ok(177))
    assert modem.read(timeout=0) == b""


def test_cut_and_overrunning_app_requests_are_answered_with_errors(app_board):
    peer, app = start_app_setup(app_board)
    # A message whose int atom runs past the bytes that came: the tunnel refuses it, the modem sees nothing.
    assert app.request(bytes.fromhex("0F00BB2F0900EE04010400")) == error(48)
    # Three bytes: no command id beyond the zero that the buffer holds, which has no handler.
    assert app.request(b"\x01\x02\x03") == error(1)
    assert app.request(message(29)) == ok(30)
    assert peer.commands == ["AT^DLKS=0"]
