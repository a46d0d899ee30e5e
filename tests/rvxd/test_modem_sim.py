"""The simulated modem behind rvxd: what it keeps over a restart of its board, as a modem keeps it over a power
cycle, and the settings that a test gives it through its control socket."""

from rvxd_support import FREE_PORTS

OK = "\r\nOK\r\n"
POWER_ON = {"^DAOCNDI": '"0001A2B3C4D5",0,0f', "^DAPI": '""', "^DRPS": '24020,3,"25",4,1',
            "^DRPC": '24020,3,"25",4,1', "^DRPR": "0", "+CFUN": "1"}


def test_the_modem_keeps_its_device_type_password_and_stored_radio_parameters_over_a_restart(rvxd_board):
    assert {word: rvxd_board.modem(f"get {word}") for word in POWER_ON} == POWER_ON
    port = rvxd_board.port(FREE_PORTS[0])
    for command in ("AT^DAOCNDI=,1", "AT^DAOCNDI=0a", 'AT^DAPI="PW,1 234"', 'AT^DRPS=24320,2,"20",3,0',
                    "AT^DRPC=24420,2", "AT^DRPR=1", "AT+CFUN=0"):
        assert port.command(command + "\r") == OK, command

    rvxd_board.close()
    rvxd_board.restart()
    rvxd_board.wait_ready()

    # Kept: the type (not the band bitmap beside it), the password and the stored radio parameters.
    kept = dict(POWER_ON, **{"^DAOCNDI": '"0001A2B3C4D5",1,0f', "^DAPI": '"PW,1 234"',
                             "^DRPS": '24320,2,"20",3,0'})
    assert {word: rvxd_board.modem(f"get {word}") for word in POWER_ON} == kept
    port = rvxd_board.port(FREE_PORTS[0])
    assert port.command("AT^DAPI?\r") == '\r\n^DAPI: "PW,1 234"\r\n' + OK

    # A kept value changed again is kept as it is now.
    assert port.command('AT^DAPI=""\r') == OK
    assert rvxd_board.modem("set ^DAOCNDI \"0001A2B3C4D5\",0,0f") == "OK"
    rvxd_board.close()
    rvxd_board.restart()
    rvxd_board.wait_ready()
    assert {word: rvxd_board.modem(f"get {word}") for word in POWER_ON} == dict(POWER_ON, **{"^DRPS": kept["^DRPS"]})


def test_a_setting_given_through_the_control_socket_is_what_the_modem_answers(rvxd_board):
    port = rvxd_board.port(FREE_PORTS[0])
    assert rvxd_board.modem("set ^DACS 1,0") == "OK"
    assert port.command("AT^DACS?\r") == "\r\n^DACS: 1,0\r\n" + OK
    # A set form changes the fields it gives and leaves the empty or missing ones.
    for command, word, value in [("AT^DACS=0", "^DACS", "0,0"),
                                 ('AT^DRPC=,2,"20"', "^DRPC", '24020,2,"20",4,1'),
                                 ("AT^DRPC=24320", "^DRPC", '24320,2,"20",4,1')]:
        assert port.command(command + "\r") == OK, command
        assert rvxd_board.modem(f"get {word}") == value, command
    for line in ("set ^DNOSUCH 1", "set ^DACS", "set ^DAPI \"a\rb\"", "get ^DNOSUCH"):
        assert rvxd_board.modem(line) == "ERROR", line
    assert rvxd_board.modem("get ^DAPI") == '""'
