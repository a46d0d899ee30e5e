"""zor's command line: usage and version end at once with 0; a start that fails says why and ends with 1."""

import pytest

from zorsim import Zor

USAGE = ("Usage: zor [options]\nOptions:\n    -h, --help     output the usage message and exit.\n"
         "    -v, --version  output the version number and exit.\n")
VERSION = "Zorset service () version 1.0.0\n"


@pytest.mark.parametrize("args, out", [
    ([], USAGE),
    (["--help"], USAGE),
    (["-h"], USAGE),
    (["-x"], USAGE),
    (["-i", "master", "extra"], USAGE),
    (["-i"], USAGE),
    (["--version"], VERSION),
    (["-v", "-i", "master"], VERSION),
])
def test_usage_and_version(board, args, out):
    result = board.run("zor", *args, check=False)
    assert (result.returncode, result.stdout) == (0, out)


def test_failed_starts_say_why_and_end_with_1(board):
    result = board.run("zor", "-i", "nobody", check=False)
    assert (result.returncode, result.stdout) == (1, "Got a wrong role value: 0Failed to initialize Component!\n")
    board.run("rm", "/etc/zor/zor_sw_config.xml")
    result = board.run("zor", "-i", "master", check=False)
    assert (result.returncode, result.stdout) == (1, "Failed to initialize Settings!\n")


def test_a_device_of_another_type_is_refused(board):
    board.sh("sed -i 's/TypeName=\"OFDM\"/TypeName=\"WIFI\"/' /etc/zor/zor_devices_config.xml")
    board.at_peer("/dev/TTYRVX21", default="\r\nOK\r\n")
    result = board.run("zor", "-i", "slave", check=False)
    assert (result.returncode, result.stdout) == (1, "Failed to create ZorProcessorSlave\n")


def test_ext_runs_the_slave_side(zor_board):
    board, modem, peer = zor_board("ground")
    zor = Zor(board, "nobody", "-i", "ext")  # a later -i wins over an unknown word
    status = peer.heard()
    assert status.get_srcComponent() == 89
    assert modem.commands[0] == "AT^DAPI?"
    assert zor.interrupt() == 0


@pytest.mark.parametrize("unit, service, other", [("air", "zor-master", "zor-slave"),
                                                  ("ground", "zor-slave", "zor-master")])
def test_init_starts_the_service_of_the_unit(make_board, unit, service, other):
    board = make_board(unit=unit, boot=True)
    board.wait_prop(f"init.svc.{service}", "running")
    assert board.getprop(f"init.svc.{other}") != "running"
