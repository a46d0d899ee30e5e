"""The collectors on a booted unit: the folders that its init makes for them, and qv-poweron-log as init's
service."""

import re
import subprocess

from boards import wait_for
from dump_modem import EXCEPTION_TYPE_REQUEST, DumpModem

LOG = "/data/local/log/qv-poweron-log.log"
PID_FILE = "/data/qv-poweron-log.pid"
START, END = bytes([0xB9, 1, 1, 0, 0]), bytes([0xB9, 1, 2, 0, 0])


def data(length):
    return bytes([0xB9, 1, 0]) + length.to_bytes(2, "big")


def exists(board, path):
    return board.run("test", "-e", path, check=False).returncode == 0


def poweron_ended(board):
    """How init saw the power-on log service end, once it has."""
    ends = re.findall(r"service 'qv-poweron-log' \(pid \d+\) (exited with status \d+|was killed by signal \d+)",
                      board.log())
    return ends[-1] if ends else None


def test_a_fresh_unit_has_the_log_folders_that_the_collectors_write_into(make_board):
    board = make_board(boot=True, ptys=["/dev/socbridge"])
    modes = board.run("stat", "-c", "%n %a %u %g", "/data/local", "/data/local/log", "/data/local/tmp").stdout
    assert modes.splitlines() == ["/data/local 751 0 0", "/data/local/log 771 2000 2000",
                                  "/data/local/tmp 771 2000 2000"]
    # qv-poweron-log, started at boot, makes its log there and records the modem's trace.
    bridge = board.pty("/dev/socbridge")
    wait_for(lambda: exists(board, LOG), what="qv-poweron-log's log")
    bridge.write(START + data(2) + b"ok" + END)
    wait_for(lambda: poweron_ended(board), what="the end of qv-poweron-log")
    assert poweron_ended(board) == "exited with status 0"
    assert board.read(LOG) == "ok"
    # qv-dump makes its dump folder there: it asks the modem for its exception.
    board.write("/dev/modem", b"\0" * 4096)
    modem = DumpModem(bridge)
    try:
        proc = board.popen("qv-dump", "-k", "1", stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        modem.expect(EXCEPTION_TYPE_REQUEST)
        assert board.sh("ls -d /data/local/log-modem-*/DUMP-*").returncode == 0
        board.run("kill", "-TERM", board.read("/data/qv-dump.pid").strip())
        assert proc.wait(60) == 0
    finally:
        modem.close()


def test_a_hang_up_of_the_bridge_ends_the_service_in_order(make_board):
    board = make_board(boot=True, ptys=["/dev/socbridge"])
    bridge = board.pty("/dev/socbridge")
    wait_for(lambda: exists(board, LOG), what="qv-poweron-log's log")
    bridge.write(START + data(3) + b"abc")
    wait_for(lambda: board.read(LOG) == "abc", what="the payload in the log")
    # The modem side goes away: the bridge is hung up.
    bridge.close()
    wait_for(lambda: poweron_ended(board), what="the end of qv-poweron-log")
    assert poweron_ended(board) == "exited with status 0"
    assert not exists(board, PID_FILE)
    assert board.read(LOG) == "abc"
