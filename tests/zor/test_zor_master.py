"""zor on the air unit: its start-up conversation with the modem, its commands and property reads, its status
and a clean end on SIGINT."""

import pytest

from zorsim import MASTER, Zor, raw_value, read_led

START = [
    "AT^DAOCNDI?", "AT^DAPI?", "AT+CFUN=0", 'AT^DAPI="0A1B2C3D"', "AT+CFUN=1", "AT^DRPR?",
    "at^dmsc=E0000030,00000002", 'AT^DRPS=,3,"25",4,1', 'AT^DRPC=,3,"25",4,1', "at^dmsc=E0000032,00000005",
]


@pytest.fixture
def master(zor_board):
    board, modem, peer = zor_board("air")
    board.sh("mkdir -p /sys/tolva /data/etc && printf 0a1b2c3d4e5f > /sys/tolva/chip_id")
    zor = Zor(board, "master")
    assert modem.wait_count(len(START)) == START
    peer.heard()
    yield board, modem, peer, zor
    zor.stop()


def test_start_up_programs_the_chip_password_and_the_radio_defaults(master):
    _, modem, _, _ = master
    assert modem.password == "0A1B2C3D"


@pytest.mark.parametrize("param_id, value, result, at", [
    ("ZOR_SETFRQCHAN", b"6", 0, ["AT^DFHC=0", "AT^DRPC?", 'AT^DRPC=24370,3,"25",4,1']),
    ("ZOR_SETFRQCHAN", b"99", 4, []),
    ("ZOR_SETFRQCHAN", b"AUTO", 0, ["AT^DFHC?", "AT^DFHC=1"]),
    ("ZOR_SETRADIOCFG", b'24620,3,"20",4,1', 0, ['AT^DRPC=24620,3,"20",4,1']),
    ("ZOR_SETRADIOCFG", b'1,3,"25";AT+CFUN=0', 4, []),
    ("ZOR_SETBANDWIDTH", b"10", 4, []),
    ("ZOR_SETDATARATE", b"4", 4, []),
    ("ZOR_ENABLEELOG", b"1", 0, []),   # the event log is switched on the board, not in the modem
    ("ZOR_UNKNOWN", b"1", 4, []),
])
def test_commands(master, param_id, value, result, at):
    _, modem, peer, _ = master
    before = len(modem.commands)
    ack = peer.command(MASTER, param_id, value)
    assert ack.param_result == result
    assert raw_value(ack).rstrip(b"\0") == value
    assert ack.get_srcComponent() == MASTER
    if at:
        modem.wait_for(at[-1])
    assert modem.commands[before:] == at


def test_radio_configuration_refused_by_the_modem_fails(master):
    _, modem, peer, _ = master
    modem.overrides['AT^DRPC=1,3,"25",4,1'] = "\r\nERROR\r\n"
    assert peer.command(MASTER, "ZOR_SETRADIOCFG", b'1,3,"25",4,1').param_result == 4


@pytest.mark.parametrize("query, answer, result, reply", [
    ("ch_list=PROP_READ", "ch_list=1,2,3,4,5,6,7,8,9,10,11", 0, None),
    ("wifi_ch=PROP_READ", "wifi_ch=1", 0, None),
    ("radio_cfg=PROP_READ", 'radio_cfg=24120,3,"25",4,1', 0, None),
    ("radio_cfg=PROP_READ", "radio_cfg=", 4, "\r\n^DRPX: 1\r\n\r\nOK\r\n"),
    ("wifi_ch=PROP_READ", "wifi_ch=", 4, "\r\nERROR\r\n"),
    ("nothing=PROP_READ", "", 0, None),
])
def test_property_reads(master, query, answer, result, reply):
    _, modem, peer, _ = master
    if reply is not None:
        modem.overrides["AT^DRPC?"] = reply
    ack = peer.command(MASTER, "wireless_prop", query)
    assert (ack.param_value, ack.param_result) == (answer, result)


def test_status_follows_the_modem_and_sigint_ends_cleanly(master):
    board, modem, peer, zor = master
    status = peer.param_set("ZOR_CONNSTATUS")
    assert (status.target_system, status.target_component) == (255, 0)
    assert raw_value(status)[0] == 0
    board.wait_for(lambda: read_led(board, 2) == "2", what="LED 2 showing the link down")
    modem.report_access(True)
    peer.param_set("ZOR_CONNSTATUS", value=lambda v: v[0] == 1)
    board.wait_for(lambda: read_led(board, 2) == "1", what="LED 2 showing the link up")
    modem.report_access(False)
    peer.param_set("ZOR_CONNSTATUS", value=lambda v: v[0] == 0)
    assert zor.interrupt() == 0


@pytest.mark.parametrize("param_id", ["ZOR_CHANSTATUS", "ZOR_OTHER"])
def test_channel_status_request_gets_an_empty_value(master, param_id):
    _, _, peer, _ = master
    peer.conn.mav.param_ext_request_read_send(1, MASTER, param_id.encode(), -1)
    # The request is shorter than the link's notify threshold: it is parsed once more bytes follow.
    peer.conn.mav.heartbeat_send(6, 8, 0, 0, 0)
    value = peer.recv(lambda m: m.get_type() == "PARAM_EXT_VALUE" and m.param_id == param_id, what="PARAM_EXT_VALUE")
    assert raw_value(value) == bytes(128)
    assert (value.param_count, value.param_index) == (1, 65535)
