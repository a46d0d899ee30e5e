"""rvxd's run modes: the ports are served in every mode; what differs shows on them."""

import pytest

from rvxd_support import RvxdBoard

OK = "\r\nOK\r\n"


@pytest.fixture
def start_rvxd(make_board):
    started = []

    def start(*args):
        board = RvxdBoard(make_board())
        started.append(board.popen("/sim/rvx-modem-sim"))
        started.append(board.popen("/system/bin/rvxd", "-p", "/etc/rvxd/rvx_adapter.cfg", *args))
        board.wait_ready()
        return board

    yield start
    for process in started:
        process.kill()
        process.wait()


def test_lite_mode_serves_the_ports_and_bare_ate_switches_echo_on(start_rvxd):
    board = start_rvxd("-m", "lite")
    port = board.port("/dev/TTYRVX05")
    assert port.exchange("ATE\r", OK) == OK
    assert port.exchange("AT\r", "AT\r" + OK) == "AT\r" + OK  # echoed
    assert port.exchange("AT+CFUN?\r", "AT+CFUN?\r\r\n+CFUN: 1\r\n" + OK) == "AT+CFUN?\r\r\n+CFUN: 1\r\n" + OK
    board.close()


def test_mini_mode_starts_no_phone_so_the_modem_is_not_reached(start_rvxd):
    board = start_rvxd("-m", "minimal")
    port = board.port("/dev/TTYRVX05")
    assert port.command("ATS4?\r") == "\r\n010\r\n" + OK  # rvxd's own commands still work
    assert port.command("AT+CFUN?\r") == "\r\n+CME ERROR: 100\r\n"
    board.close()


def test_normal_mode_bare_ate_follows_the_shell_mode_in_nv(start_rvxd):
    board = start_rvxd()
    port = board.port("/dev/TTYRVX05")
    assert port.command("ATE\r") == OK  # NV shell mode 0: counts as 1, echo off
    assert port.command("ATE?\r") == "\r\n0\r\n" + OK
    board.close()
