"""hwk, the technician's tool: one command text through its named pipe, the table's first matching row."""

from boards import BUILD, wait_for

import pytest

GPSTEST_OVERLAY = BUILD / "sim" / "gpstest-overlay"
RUN_DIR = "/data/technician"


def hwk(board, *args, check=True):
    """Runs hwk in a folder of its own, as a technician would (it leaves its pipe there)."""
    return board.run("sh", "-c", f'mkdir -p /data/local {RUN_DIR} && cd {RUN_DIR} && exec hwk "$@"', "hwk", *args,
                     check=check)


def test_rxrate_prints_the_exchange_exactly(board):
    result = hwk(board, "wifi", "rxrate", "54")
    assert result.returncode == 0
    assert result.stdout == "input wifirxrate54!\nprocess====recv:wifirxrate54!\nparam:54!\ntx rate 54:0\n"
    assert board.run("test", "-p", f"{RUN_DIR}/hwk_fifo").returncode == 0


@pytest.mark.parametrize("args", [(), ("wifi",)])
def test_fewer_than_two_arguments_print_the_usage(board, args):
    lines = hwk(board, *args).stdout.splitlines()
    assert lines[:5] == ["input usage!", "process====recv:usage!", "Usage:\thwk [options] command",
                         "\t--version\tshow version (V1.0)", "Commands:"]
    commands = lines[5:]
    assert len(commands) == 14
    assert commands[0] == "\twifi\tcheck\t\t<on>"
    assert commands[4] == "\twifi\ttxrate\t\t<rate|[1,2,5,11,6,9,12,18,24,36,48,54]>"
    assert commands[13] == "\tgps\tsearch\t\t<svid>"


@pytest.mark.parametrize("args, last", [
    (("wifi", "txchannel", "0"), "phy channel 0:0"),
    (("wifi", "txchannel", "15"), "Invalid parameter: 15"),
    (("wifi", "txpwr", "-100"), "wifi txpwr -100:0"),
    (("wifi", "txpwr", "30"), "wifi txpwr 30:0"),
    (("wifi", "txpwr", "-101"), "Invalid parameter: -101"),
    (("wifi", "txpwr", "30.5"), "Invalid parameter: 30.5"),
    (("wifi", "txrate", ""), "tx rate 8:0"),
    (("wifi", "test", "on"), "handle_wifi_ctrl:on!"),
    (("wifi", "txctrl", "maybe"), "Invalid parameter: maybe"),
    (("wifi", "rxctrl", "off"), "0"),
    (("wifi", "check", "on"), "hwk_wifiCheck::enter!"),
    (("bt", "test", "on"), "param:on!"),
    (("bt", "check", "on"), "hwk_btCheck::enter!"),
])
def test_parameters_and_rows(board, args, last):
    result = hwk(board, *args)
    assert result.returncode == 0
    assert result.stdout.splitlines()[-1] == last


def test_rxctrl_with_a_bad_word_still_prints_a_count(board):
    assert hwk(board, "wifi", "rxctrl", "x").stdout.splitlines()[-2:] == ["Invalid parameter: x", "0"]


def test_long_texts_are_cut(board):
    out = hwk(board, "wifi", "txrate", "1" + "0" * 120).stdout.splitlines()
    assert out[0] == "input wifitxrate" + "1" + "0" * 89 + "!"
    assert out[2] == "param:1" + "0" * 18 + "!"


def test_gps_search_runs_gpstest_and_keeps_its_line(make_board):
    board = make_board(overlay=[GPSTEST_OVERLAY])
    board.run("mkdir", "-p", "/data/gpstest")
    board.write("/data/gpstest/search", "12\n 41")
    result = hwk(board, "gps", "search", "12")
    assert result.stdout.splitlines()[-1] == "gps result 12:41"
    assert board.read("/data/gpstest/calls") == "search 12 5\n"
    assert board.read("/data/local/hwk/gps_result.txt") == "12 41\n"


def test_gps_search_without_a_parameter_searches_satellite_8(make_board):
    board = make_board(overlay=[GPSTEST_OVERLAY])
    hwk(board, "gps", "search")
    assert board.read("/data/gpstest/calls") == "search 8 5\n"


def test_gps_search_without_gpstest_finds_nothing(board):
    assert hwk(board, "gps", "search", "12").stdout.splitlines()[-1] == "gps result 0:0"


def test_a_folder_without_room_for_the_pipe_fails_with_status_1(board):
    result = board.run("sh", "-c", "cd /system/bin && exec hwk wifi check on", check=False)
    assert result.returncode == 1
    assert "open: No such file or directory" in result.stderr


def test_sigterm_during_a_search_ends_gpstest_and_leaves_no_file(make_board):
    board = make_board(overlay=[GPSTEST_OVERLAY])
    board.run("mkdir", "-p", "/data/gpstest", "/data/local/hwk")
    # The double records its call in this file first: as a FIFO nobody reads, it never gets further.
    board.run("mkfifo", "/data/gpstest/calls")
    tool = board.popen("sh", "-c", f"mkdir -p {RUN_DIR} && cd {RUN_DIR} && exec hwk gps search 12")

    def running(name):
        return board.run("pgrep", "-x", name, check=False).stdout.split()

    wait_for(lambda: running("gpstest"), 30, "gpstest to run")
    board.run("kill", "-TERM", *running("hwk"))
    wait_for(lambda: tool.poll() is not None, 30, "hwk to end")
    assert running("gpstest") == []
    assert board.run("ls", "-A", "/data/local/hwk").stdout == ""
