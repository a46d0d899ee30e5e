"""The dump's end mark persist.marivold.dump.finish as rvxd, init and qv-dump keep it on a booted board."""

import sys
from pathlib import Path

import pytest
from boards import wait_for
from dump_modem import DUMP_COMPLETE, DUMP_REQUEST, EXCEPTION_TYPE_REQUEST, DumpModem, exception_response

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "rvxd"))
from rvxd_support import SIM_OVERLAY, RvxdBoard  # noqa: E402

FINISH = "persist.marivold.dump.finish"


def test_no_dump_outlives_a_restart_of_the_unit(make_board):
    board = make_board(boot=True)
    board.setprop(FINISH, "0")
    board.restart()
    assert board.getprop(FINISH) == "1"


@pytest.fixture
def dump_unit(make_board, tmp_path):
    quiet = tmp_path / "no-daemons"
    (quiet / "etc" / "init").mkdir(parents=True)
    for program in ("kov", "zor"):
        (quiet / "etc" / "init" / f"{program}.rc").write_text("# not started in these tests\n")
    board = RvxdBoard(make_board(boot=True, overlay=[SIM_OVERLAY, quiet]))
    board.wait_ready()
    yield board
    board.close()


def test_rvxd_stops_the_power_on_log_and_a_second_dump_request_leaves_the_mark(dump_unit):
    board = dump_unit
    board.sh("mkdir -p /data/local/log")
    board.write("/dev/modem", b"\0" * 4096)
    modem = DumpModem(board.pty("/dev/socbridge"))
    try:
        # qv-poweron-log waits for the bridge, and holds it while the modem talks.
        wait_for(lambda: board.sh("test -e /data/local/log/qv-poweron-log.log", check=False).returncode == 0,
                 what="qv-poweron-log on the bridge")
        assert board.getprop("init.svc.qv-poweron-log") == "running"
        board.setprop("persist.sys.poweron.trace_log", "1")
        port = board.port("/dev/TTYRVX02")
        assert port.command("AT^DSADUMP\r", timeout=30).endswith("OK\r\n")
        board.wait_prop("init.svc.qv-poweron-log", "stopped")
        modem.expect(EXCEPTION_TYPE_REQUEST)
        assert board.getprop(FINISH) == "0"

        # The second tool is refused and ends at once; the first one's dump goes on.
        assert port.command("AT^DSADUMP\r", timeout=30).endswith("OK\r\n")
        wait_for(lambda: "already run" in board.log("main"), what="the second tool's refusal")
        wait_for(lambda: len(board.run("pgrep", "-x", "qv-dump", check=False).stdout.split()) == 1,
                 what="the refused tool's end")
        assert board.getprop(FINISH) == "0"

        modem.send(exception_response("t:pf,A,B:c"))
        modem.expect(DUMP_REQUEST)
        modem.send(DUMP_COMPLETE)
        board.wait_prop(FINISH, "1", timeout=60)
    finally:
        modem.close()
