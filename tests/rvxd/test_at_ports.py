"""rvxd's AT ports on a booted board: its own commands, commands forwarded to the modem, reports, and ports
that clients close, reopen or flood."""

import random
import threading

import pytest

from rvxd_support import FREE_PORTS

OK = "\r\nOK\r\n"


def test_built_in_commands_and_terminal_settings(rvxd_board):
    port = rvxd_board.port("/dev/TTYRVX02")
    # (line, answer): in order, since the terminal settings of all ports change with them.
    table = [
        ("ATS4?\r", "\r\n010\r\n\r\nOK\r\n"),
        ("ATS4=200\r", "\r\n+CME ERROR: 100\r\n"),
        # With S4 13 every line feed that rvxd writes becomes a carriage return.
        ("ATS4=13\r", "\r\rOK\r\r"),
        ("ATS4?\r", "\r\r013\r\r\r\rOK\r\r"),
        ("ATS4=10\r", OK),
        ("ATS5?\r", "\r\n008\r\n\r\nOK\r\n"),
        ("ATS45=1\r", "\r\nERROR\r\n"),  # S45 is no register of rvxd's: the modem refuses it
        ("AT^DLKS=?\r", "\r\n^DLKS: (0,1)\r\n\r\nOK\r\n"),
        ("AT^DLKS?\r", "\r\n^DLKS: 1\r\n\r\nOK\r\n"),
        ("AT^DMPCHN?\r", "\r\n^DMPCHN: 0\r\n\r\nOK\r\n"),
        ("AT^DMPCHN=256\r", "\r\n+CME ERROR: 100\r\n"),
        ("AT+CMEE?\r", "\r\n+CMEE: 1\r\n\r\nOK\r\n"),
        ("AT+CPIN?\r", "\r\n+CME ERROR: 10\r\n"),
        ("AT+CMEE=2\r", OK),
        ("ATS4=200\r", "\r\n+CME ERROR: unknown\r\n\r\n"),  # the text brings its own line end
        ("AT+CPIN?\r", "\r\n+CME ERROR: SIM not inserted\r\n"),  # the modem's code, rewritten
        ("AT+CMEE=0\r", OK),
        ("AT+CPIN?\r", "\r\nERROR\r\n"),
        ("AT+CMEE=1\r", OK),
        ("ATE?\r", "\r\n0\r\n\r\nOK\r\n"),
        ("ATV0\r", "0\r"),
        ("AT+CFUN?\r", "+CFUN: 1\r\n0\r"),
        ("ATV1\r", OK),
        ("AT^MDUMP\r", "\r\n^MDUMP: 0\r\n\r\nOK\r\n"),
        ("AT+CMEE=2;+CFUN?\r", "\r\n+CFUN: 1\r\n\r\nOK\r\n"),
        ("AT&F\r", OK),
        ("AT+CMEE?\r", "\r\n+CMEE: 1\r\n\r\nOK\r\n"),
        ("AT\r", OK),
    ]
    for line, answer in table:
        assert port.exchange(line, answer) == answer, line
    # One line, several commands: each answered, one final OK.
    assert port.exchange("ATE0V1\r", OK) == OK
    # Echo: what is typed comes back first.
    assert port.exchange("ATE1\r", OK) == OK
    assert port.exchange("AT\r", "AT\r" + OK) == "AT\r" + OK
    assert port.exchange("ATE0\r", "ATE0\r" + OK) == "ATE0\r" + OK


def test_modem_error_codes_are_rewritten_in_words_only_where_a_text_exists(rvxd_board):
    port = rvxd_board.port("/dev/TTYRVX12")
    assert port.command("AT+CMEE=2\r") == OK
    # (modem's error, what the port gets): every code that the table knows, its row filled or a code's
    # number used as a row, is put in words; an empty row or an unknown code, and words, pass unchanged.
    table = [
        ("57", "\r\n+CME ERROR: unknown\r\n"),
        ("58", "\r\n+CME ERROR: unknown\r\n"),
        ("257", "\r\n+CME ERROR: network rejected supserv request\r\n"),
        ("134", "\r\n+CME ERROR: service option temporarily out of order (#34)\r\n"),
        ("65", "\r\n+CME ERROR: 65\r\n"),
        ("83", "\r\n+CME ERROR: 83\r\n"),
        ("SIM busy", "\r\n+CME ERROR: SIM busy\r\n"),
    ]
    for code, answer in table:
        assert rvxd_board.modem(f"urc 0 \\r\\n+CME ERROR: {code}\\r\\n") == "OK"
        assert port.read_until(lambda got, n=len(answer): len(got) >= n).decode() == answer, code


def test_forwarded_commands_on_many_ports_are_answered_on_their_own_port(rvxd_board):
    queries = ["AT^DACS?\r", "AT^DSYS?\r", "AT^DMPR?\r", "AT^DRPC?\r", "AT^DFHC?\r", "AT^DUBR?\r", "AT^DSTC?\r"]
    ports = [rvxd_board.port(name) for name in FREE_PORTS]
    failures = []

    def client(index, port):
        query = queries[index % len(queries)]
        header = "\r\n" + query[2:query.index("?")] + ": "
        for _ in range(30):
            answer = port.command(query, timeout=20)
            if not answer.startswith(header) or not answer.endswith(OK):
                failures.append((port.name, query, answer))
                return

    threads = [threading.Thread(target=client, args=(i, p)) for i, p in enumerate(ports)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_reports_reach_the_ports_in_use_unless_switched_off(rvxd_board):
    a, b, c = (rvxd_board.port(name) for name in FREE_PORTS[:3])
    for port in (a, b, c):
        assert port.command("AT\r") == OK
    assert c.command("AT^DLKS=0\r") == OK
    assert c.command("AT^DLKS?\r") == "\r\n^DLKS: 0\r\n" + OK
    report = "\r\n^DACSI: 1\r\n"
    assert rvxd_board.modem("urc 0 \\r\\n^DACSI: 1\\r\\n") == "OK"
    assert a.read_until(lambda got: len(got) >= len(report)).decode() == report
    assert b.read_until(lambda got: len(got) >= len(report)).decode() == report
    assert c.read_for(0.5) == b""


def test_a_port_closed_and_reopened_serves_again(rvxd_board):
    port = rvxd_board.port("/dev/TTYRVX03")
    assert port.command("AT^DLKS=0\r") == OK
    lost = rvxd_board.log().count("com link disconnect")
    port.close()
    rvxd_board.ports.remove(port)
    rvxd_board.wait_for(lambda: rvxd_board.log().count("com link disconnect") > lost, what="the client's close")
    # The channel was released with its client: its settings start afresh.
    again = rvxd_board.port("/dev/TTYRVX03")
    assert again.command("AT^DLKS?\r") == "\r\n^DLKS: 1\r\n" + OK
    assert again.command("AT+CFUN?\r") == "\r\n+CFUN: 1\r\n" + OK


@pytest.mark.parametrize("flood", ["long line", "long command line", "random bytes"])
def test_floods_leave_the_port_serving(rvxd_board, flood):
    port = rvxd_board.port("/dev/TTYRVX04")
    if flood == "long line":
        port.write("AT+" + "X" * 5000)  # no line end: dropped once it passes the limit
        port.write("\r")
    elif flood == "long command line":
        port.write("AT^DTTEST=\"" + "F" * 3100 + "\"\r")
    else:
        rng = random.Random(8)
        port.write(bytes(rng.randrange(256) for _ in range(64 * 1024)))
        port.write("\r")
    port.read_for(1.0)
    # Whatever the flood left half-typed ends with this line; the next one is served.
    port.write("\r")
    port.read_for(0.5)
    assert port.command("AT\r") == OK
    assert port.command("ATS4?\r") == "\r\n010\r\n" + OK


def test_data_mode_carries_every_byte_value_both_ways(rvxd_board):
    port = rvxd_board.port("/dev/TTYRVX06")
    assert port.command("ATD*99#\r").endswith("\r\nCONNECT\r\n")
    rvxd_board.wait_for(lambda: "channel_stat =1" in rvxd_board.log(), what="the channel in data mode")
    # Line ends, backspaces, "AT" and ^DRATRTC are data now, passed as they are.
    payload = (bytes(range(256)) + b"\r\n^DRATRTC: 5\r\nAT\r\x08") * 256
    port.write(payload)
    assert port.read_until(lambda got: len(got) >= len(payload), timeout=30) == payload
    port.write("+++")
    assert port.read_until(lambda got: b"NO CARRIER" in got).endswith(b"\r\nNO CARRIER\r\n")
    rvxd_board.wait_for(lambda: "channel_stat =0" in rvxd_board.log(), what="the channel back in command mode")
    assert port.command("AT\r") == OK


def test_modem_exception_is_reported_and_handled(rvxd_board):
    port = rvxd_board.port("/dev/TTYRVX07")
    assert port.command("AT\r") == OK
    assert rvxd_board.modem("exception") == "OK"
    # The next line on any port finds the modem in its exception state.
    port.write("AT+CFUN?\r")
    got = port.read_until(lambda b: b"^DEXCPTINFO: 0,5" in b and b.endswith(b"OK\r\n"))
    assert b"\r\n^DEXCPTINFO: 0,5\r\n" in got
    assert port.command("AT+CFUN?\r") == "\r\n+CFUN: 1\r\n" + OK


def test_a_silent_modem_ends_a_command_line_with_the_fixed_error(rvxd_board):
    port = rvxd_board.port("/dev/TTYRVX08")
    assert rvxd_board.modem("silent 1") == "OK"
    port.write("ATE0;+CFUN?\r")
    answer = port.read_until(lambda b: b"ERROR" in b, timeout=60).decode()
    assert answer == "\r\n+CME ERROR: 100\r\n"
    assert rvxd_board.modem("silent 0") == "OK"
    assert port.command("AT+CFUN?\r") == "\r\n+CFUN: 1\r\n" + OK


def test_reset_refused_while_resets_are_off(rvxd_board):
    rvxd_board.setprop("persist.sys.modem.reset", "0")
    pid = rvxd_board.rvxd_pid()
    port = rvxd_board.port("/dev/TTYRVX09")
    assert port.command("AT^DSRST\r") == "\r\n+CME ERROR: 100\r\n"
    assert port.command("AT^DSRST?\r") == OK
    assert rvxd_board.rvxd_pid() == pid


def test_line_syntax(rvxd_board):
    port = rvxd_board.port("/dev/TTYRVX11")
    table = [
        ('AT^DTTEST="F1;x"\r', '\r\n^DTTEST: "PASS"\r\n' + OK),  # a ';' inside quotes is text
        ('AT^DAPI="open\r', "\r\n+CME ERROR: 100\r\n"),  # unterminated quote
        ("AT$X\r", "\r\nERROR\r\n"),  # never a table's: the modem answers
        ("ATE0;;V1\r", OK),
        ("AT E0 V1\r", OK),  # blanks between elements
        ("ATD;x\r", "\r\n+CME ERROR: 100\r\n"),  # a dial string's ';' ends the line
        ("xyz\rAT\r", OK),  # not a command: no answer, the next line is served
        ("at+cfun?\r", "\r\n+CFUN: 1\r\n" + OK),
    ]
    for line, answer in table:
        assert port.exchange(line, answer) == answer, line
