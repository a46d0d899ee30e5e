"""rvxd's dump commands and the dump tool qv-dump, with the test playing the crashed modem on the SoC bridge."""

import sys
from pathlib import Path

from boards import wait_for

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "qv-dump"))
from dump_modem import DUMP_COMPLETE, DUMP_REQUEST, EXCEPTION_TYPE_REQUEST, DumpModem, exception_response  # noqa: E402

FINISH = "persist.marivold.dump.finish"


def test_dsadump_stops_the_power_on_log_and_a_second_one_leaves_the_mark(rvxd_board):
    board = rvxd_board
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
