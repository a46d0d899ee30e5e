"""zor on the ground unit: its start-up on the paired password, its commands, and the status it publishes."""

import struct

import pytest

from zorsim import SLAVE, Zor, raw_value, read_led

PAIRED_INFO = "/data/zor_paired_info"


def record(password, auto=0):
    return bytes([auto]) + bytes(64) + password.encode().ljust(32, b"\0")


def start_slave(zor_board, paired=None, modem=None):
    board, the_modem, peer = zor_board("ground", modem=modem)
    board.sh("mkdir -p /data/etc")
    if paired is not None:
        board.write(PAIRED_INFO, record(paired))
    zor = Zor(board, "slave")
    peer.heard()
    return board, the_modem, peer, zor


@pytest.fixture
def slave(zor_board):
    board, modem, peer, zor = start_slave(zor_board)
    yield board, modem, peer, zor
    zor.stop()


def test_start_up_moves_a_default_modem_to_the_paired_password(zor_board):
    board, modem, peer, zor = start_slave(zor_board, paired="a1b2c3d4")
    assert modem.commands[:7] == ["AT^DAPI?", "AT+CFUN=0", 'AT^DAPI="A1B2C3D4"', "AT+CFUN=1", "AT^DRPR?",
                                  'AT^DRPS=,3,"25",4,1', 'AT^DRPC=,3,"25",4,1']
    zor.stop()


def test_start_up_leaves_a_modem_on_another_password_alone(zor_board):
    board, modem, peer, zor = start_slave(zor_board, paired="a1b2c3d4", modem={"password": "418362"})
    assert modem.commands[:4] == ["AT^DAPI?", "AT^DRPR?", 'AT^DRPS=,3,"25",4,1', 'AT^DRPC=,3,"25",4,1']
    zor.stop()


@pytest.mark.parametrize("value, result, password", [
    (b"\0" + record("NEWPW123"), 0, "NEWPW123"),
    (b"\0" + record("", auto=1), 0, "QPWKZM"),
    (b"\0" + record(""), 4, "418362"),          # an empty password touches nothing
    (b"\0" + record('AB"CD'), 4, "418362"),     # nor one that would end the command's argument
])
def test_connect(zor_board, value, result, password):
    board, modem, peer, zor = start_slave(zor_board, modem={"password": "418362"})
    before = len(modem.commands)
    assert peer.command(SLAVE, "ZOR_CONNECT", value).param_result == result
    if result == 0:
        modem.wait_for("AT+CFUN=1")
    else:
        assert all("CFUN" not in c for c in modem.commands[before:])
    assert modem.password == password
    zor.stop()


def test_disconnect_unpairs_only_when_the_modem_changed(slave):
    board, modem, peer, _ = slave
    board.write(PAIRED_INFO, record("A1B2C3D4"))
    assert peer.command(SLAVE, "ZOR_DISCONNECT", b"").param_result == 0
    assert modem.password == "418362"
    assert board.run("test", "-e", PAIRED_INFO, check=False).returncode != 0


def test_confirmation_without_a_kept_password_is_refused(slave):
    board, modem, peer, _ = slave
    before = len(modem.commands)
    assert peer.command(SLAVE, "ZOR_PW_RECV", b"").param_result == 4
    assert peer.command(SLAVE, "ZOR_MASTER_PW", record("")).param_result == 0
    assert peer.command(SLAVE, "ZOR_PW_RECV", b"").param_result == 4
    assert all("CFUN" not in c and "DAPI=" not in c for c in modem.commands[before:])
    assert board.run("test", "-e", PAIRED_INFO, check=False).returncode != 0


def test_pairing_messages_store_the_record_for_the_owner(slave):
    board, modem, peer, _ = slave
    assert peer.command(SLAVE, "ZOR_MASTER_PW", record("feed0123")).param_result == 0
    assert peer.command(SLAVE, "ZOR_PW_RECV", b"").param_result == 0
    modem.wait_for('AT^DAPI="FEED0123"')
    board.wait_for(lambda: board.run("test", "-e", PAIRED_INFO, check=False).returncode == 0, what="the record")
    assert board.read(PAIRED_INFO, text=False) == record("FEED0123")
    assert board.run("stat", "-c", "%a", PAIRED_INFO).stdout.strip() == "600"


def status_entries(value):
    ofdm = struct.unpack("<BBh", value[0:4])
    wlans = [struct.unpack("<BBh", value[i:i + 4]) for i in (4, 8, 12)]
    return ofdm, wlans, value[16], value[17]


def test_status_of_an_unpaired_slave(slave):
    board, _, peer, _ = slave
    status = peer.param_set("ZOR_CONNSTATUS")
    assert (status.target_system, status.target_component) == (255, 0)
    assert status_entries(raw_value(status)) == ((0, 255, 0), [(0, 255, 0)] * 3, 0, 0)
    board.wait_for(lambda: read_led(board, 2) == "1", what="LED 2 of an unpaired slave")
    assert read_led(board, 1) == "2"


def test_status_of_a_paired_slave_follows_the_modem(slave):
    board, modem, peer, _ = slave
    board.write(PAIRED_INFO, record("A1B2C3D4"))
    peer.param_set("ZOR_CONNSTATUS", value=lambda v: status_entries(v)[0] == (0, 0, 0) and v[17] == 1)
    board.wait_for(lambda: read_led(board, 2) == "2", what="LED 2 showing the link down")
    modem.access = True
    # ant, earfcn, cell, "rssi", pathloss, "rsrp", "rsrq", "snr", distance, "tx power", ... "max snr", "min snr"
    report = '1,100,7,"-71",90,"-80","-9","20",3,"10",1000,500,0,5,25,9,"22","18",0'
    modem.peer.send("\r\n^DRPRI: " + report + "\r\n")
    peer.param_set("ZOR_CONNSTATUS", value=lambda v: status_entries(v)[0] == (0, 1, -71))
    board.wait_for(lambda: read_led(board, 2) == "1", what="LED 2 showing the link up")


def test_debug_flag_is_passed_on_to_the_master(slave):
    _, _, peer, _ = slave
    peer.send_set(SLAVE, "ZOR_DEBUGFLAG", b"\x01")
    relayed = peer.param_set("ZOR_DEBUGFLAG")
    assert (relayed.target_system, relayed.target_component) == (1, 88)
    assert relayed.get_srcComponent() == SLAVE
