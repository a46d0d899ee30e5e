"""fxt-local: the shell side hands a command to the init service fxt-local, which runs it once."""

import re

import pytest

from devices import Devices

VIBRATOR = "/sys/class/timed_output/vibrator/enable"


def service_exits(board):
    return re.findall(r"service 'fxt-local' \(pid \d+\) (.*)", board.log())


def wait_service_ended(board, count=1):
    board.wait_for(lambda: len(service_exits(board)) >= count, what="the fxt-local service to end")
    return service_exits(board)[count - 1]


def test_print_commands_answer_on_the_terminal_and_touch_no_property(board):
    result = board.run("fxt-local", "31")
    assert (result.returncode, result.stdout) == (0, "<unknow>\n")
    board.setprop("ro.build.display.zbid", "ZB-1.2")
    assert board.run("fxt-local", "32").stdout == "ZB-1.2\n"
    assert board.getprop("debug.fxt.local.cmd") == ""
    assert board.getprop("debug.start.fxt.local") == ""


# Only a whole decimal number is a command: anything that merely starts with digits would be read as command 0
# or 21 and power the unit off or start the vibrator.
NOT_COMMANDS = ["abc", "--help", "", "0x15", "0abc", "21x", "-0", "+0", "0 1", "0.5"]


@pytest.mark.parametrize("text", NOT_COMMANDS)
def test_text_that_is_not_a_whole_number_is_refused(board, text):
    result = board.run("fxt-local", text, check=False)
    assert result.returncode == 255
    assert board.getprop("debug.fxt.local.cmd") == ""
    assert board.getprop("debug.start.fxt.local") == ""
    assert "power off" not in board.log()


@pytest.mark.parametrize("text", ["x1", "0x15", "0abc", "21x", "-0"])
def test_service_refuses_a_command_that_is_not_a_whole_number(board, text):
    board.setprop("debug.fxt.local.cmd", text)
    board.setprop("debug.start.fxt.local", "1")
    assert wait_service_ended(board) == "exited with status 255"
    assert "power off" not in board.log()


def test_vibrator_through_init(board):
    board.run("mkdir", "-p", "/sys/class/timed_output/vibrator")
    board.write(VIBRATOR, "0")
    # Blanks and a line end around the number are no part of it.
    assert board.run("fxt-local", " 21\n").returncode == 0
    board.wait_for(lambda: board.read(VIBRATOR) == "30000", what="the vibrator on")
    assert board.getprop("debug.fxt.local.cmd") == "21"
    assert wait_service_ended(board) == "exited with status 0"
    board.run("fxt-local", "20")
    board.wait_for(lambda: board.read(VIBRATOR) == "0", what="the vibrator off")


def test_vibrator_that_cannot_be_written_fails_the_service(board):
    board.run("fxt-local", "21")
    assert wait_service_ended(board) == f"exited with status {256 - 118}"


def test_power_off_ends_the_board_cleanly(board):
    board.run("fxt-local", "0", check=False)
    assert board.launcher.wait(30) == 0
    assert "power off (shutdown)" in board.log()


def test_software_loop_instance_stops_before_the_next_command(board):
    dev = Devices(board)
    assert board.run("fxt-local", "16").returncode == 0
    board.wait_for(lambda: dev.get("card0", "open") == "3 in,3 out", what="the second-mic loop to run")
    assert board.getprop("init.svc.fxt-local") == "running"
    dev.clear("card0")
    assert board.run("fxt-local", "10").returncode == 0
    assert wait_service_ended(board, 2) == "exited with status 0"
    log = dev.log("card0")
    # The loop's streams closed with its process before the new instance switched the codec loops off.
    closes = [i for i, line in enumerate(log) if line.startswith("close 3")]
    offs = [i for i, line in enumerate(log) if line.startswith("set ")]
    assert len(closes) == 2 and offs and max(closes) < min(offs)
    assert "set Rec Mixer Side Tone Switch 0 0" in log
    assert "set Hpr Mixer Side Tone Switch 0 0" in log
    assert dev.get("card0", "open") == ""


def test_codec_loop_command_switches_its_loop_on(board):
    dev = Devices(board)
    board.run("fxt-local", "15")
    assert wait_service_ended(board) == "exited with status 0"
    assert dev.control("MIC1 Volume") == "30"
    assert dev.control("Hpl Mixer Side Tone Switch") == "1"
