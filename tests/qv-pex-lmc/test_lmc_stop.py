"""A stop ends qv-pex-lmc at once wherever it waits: in a write to a PC that reads nothing while the modem
keeps sending, and in the open of its own AT channel while the port is not there. Each time the stop is taken
as a stop (its signal logged), and the AT channel's clean close runs."""

import contextlib
import os
import select

import pytest

from boards import wait_for
from test_log_client import AT, MODEM, PC, Client

# What "at once" is for the test: far above the second that a stop may take, far below the 20 tries 1 s
# apart of the AT channel's open.
STOPPED_WITHIN = 10


def pc_does_not_read(board, tmp_path):
    client = Client(board, tmp_path)
    client.pc.write("AT\r")  # the PC has spoken: the modem's output goes to it from now on
    assert client.read(client.modem, lambda d: d == b"AT\r") == b"AT\r"
    os.set_blocking(client.modem.master, False)
    # The PC's end of the pty, seen from the client's side: it takes no more once the PC's buffers are full.
    pc_end = os.open(f"/proc/{board.init_pid}/root{client.pc.path}", os.O_WRONLY | os.O_NOCTTY | os.O_NONBLOCK)

    def blocked():
        # The modem sends as long as the client reads, so the client holds output the PC does not take.
        with contextlib.suppress(BlockingIOError):
            while True:
                client.modem.write(b"x" * 4096)
        return not select.select([], [pc_end], [], 0)[1]

    try:
        wait_for(blocked, 30, "the PC side to be full")
    finally:
        os.close(pc_end)
    return client.proc


def at_port_missing(board, tmp_path):
    out = open(board.workdir / "lmc.out", "a")
    proc = board.popen("/system/bin/qv-pex-lmc", "-k", "1", "-p", PC, "-m", MODEM, "-a", AT, stdout=out, stderr=out)
    wait_for(lambda: f"access device {AT} failed, tried 2" in logcat(board), 30, "the AT channel's second try")
    return proc


def logcat(board):
    return board.run("logcat", "-d", check=False).stdout


@pytest.mark.parametrize("setup", [pc_does_not_read, at_port_missing])
def test_a_stop_ends_the_client_at_once(make_board, tmp_path, setup):
    board = make_board(props={"ril.qv.qvmodule.device.type": "0"})
    proc = setup(board, tmp_path)
    board.run("kill", "-TERM", board.run("pidof", "qv-pex-lmc").stdout.strip())
    assert proc.wait(STOPPED_WITHIN) == 0
    log = logcat(board)
    assert "receive signal: 15 - SIGTERM" in log
    assert "open tty20 fail" not in log
    if setup is pc_does_not_read:
        assert "at_deinit success" in log.split("receive signal: 15 - SIGTERM")[1]
