"""A stop ends qv-pex-lmc at once wherever it waits: in a write to a PC that reads nothing while the modem
keeps sending (or to a modem that reads nothing while the PC sends), in the open of its own AT channel while
the port is not there, and in a local command that waits for the OTA peer or for the modem's answer on the AT
channel. Each time the stop is taken as a stop (its signal logged), and once the channel is open, its clean close
runs. A command's wait ends on the stop, not on its own limit, and nothing more goes out after it."""

import contextlib
import os
import select
from dataclasses import dataclass
from typing import Callable

import pytest

from boards import wait_for
from test_lmc_forms import SILENT, TRIGGER, OtaPeer
from test_log_client import AT, MODEM, PC, Client

# What "at once" is for the test: far above the second that a stop may take, far below the 20 tries 1 s
# apart of the AT channel's open.
STOPPED_WITHIN = 10


@dataclass
class Waiting:
    """A client that waits somewhere when the stop comes."""
    proc: object
    limit_line: str | None = None  # what the wait logs when its own limit runs out instead
    check: Callable = lambda: None  # once the client has ended: what it did after the stop
    close: Callable = lambda: None


def full(fd):
    """Writes to `fd` until it takes no more; true when it is still full a moment later."""
    with contextlib.suppress(BlockingIOError):
        while True:
            os.write(fd, b"x" * 4096)
    return not select.select([], [fd], [], 0)[1]


def fill(board, sender, reader):
    """Fills the client's way toward `reader`, which never reads, then sends from `sender` until the client takes
    no more: it then holds bytes that it cannot write."""
    # The client's own end of the reader's pty: what the test writes there waits for the reader as the client's
    # bytes would. Filled first, it is full for certain; a pty whose reader never reads does not wake a writer
    # when its own buffers move on, so a way filled by the client alone may look writable while it waits.
    client_end = os.open(f"/proc/{board.init_pid}/root{reader.path}", os.O_WRONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        wait_for(lambda: full(client_end), 30, "the way to the reader to be full")
    finally:
        os.close(client_end)
    os.set_blocking(sender.master, False)
    wait_for(lambda: full(sender.master), 30, "the client to take no more")


def pc_does_not_read(board, tmp_path):
    client = Client(board, tmp_path)
    client.pc.write("AT\r")  # the PC has spoken: the modem's output goes to it from now on
    assert client.read(client.modem, lambda d: d == b"AT\r") == b"AT\r"
    fill(board, client.modem, client.pc)
    return Waiting(client.proc)


def modem_does_not_read(board, tmp_path):
    client = Client(board, tmp_path)
    fill(board, client.pc, client.modem)  # no AT command: the PC's bytes go to the modem as they come
    return Waiting(client.proc)


def at_port_missing(board, tmp_path):
    out = open(board.workdir / "lmc.out", "a")
    proc = board.popen("/system/bin/qv-pex-lmc", "-k", "1", "-p", PC, "-m", MODEM, "-a", AT, stdout=out, stderr=out)
    wait_for(lambda: f"access device {AT} failed, tried 2" in logcat(board), 30, "the AT channel's second try")
    return Waiting(proc)


def recovery_with_a_silent_ota_peer(board, tmp_path):
    client = Client(board, tmp_path)
    peer = OtaPeer(board, SILENT)
    client.pc.write("AT^RCVR=2\r")
    wait_for(lambda: peer.requests, 30, "the trigger at the OTA peer")

    def check():
        assert peer.requests == [TRIGGER]
        assert board.getprop("init.svc.installPackage") == ""  # no answer is no acceptance

    return Waiting(client.proc, "recvfrom error", check, peer.close)


def power_off_with(answer, delay=0.05):
    def setup(board, tmp_path):
        client = Client(board, tmp_path, at_rules=[("AT+CFUN=0", answer)], at_delay=delay)
        client.pc.write("AT^QVMFUN=0\r")
        client.at.wait_for("AT+CFUN=0")

        def check():
            assert client.at.commands[-1] == "AT+CFUN=0"
            assert board.getprop("sys.powerctl") == ""  # the unit is not shut down on an answer never had

        return Waiting(client.proc, "wait response timeout", check)

    setup.__name__ = "power_off_with_a_" + ("silent_modem" if answer is None else "modem_that_never_ends")
    return setup


def logcat(board):
    return board.run("logcat", "-d", check=False).stdout


# A line of an answer each second, never a final one: each restarts the 2 s wait for the next, so only the stop
# ends the command.
NEVER_ENDS = ["\r\n+CFUN: 0\r\n"] * 60

SETUPS = [pc_does_not_read, modem_does_not_read, at_port_missing, recovery_with_a_silent_ota_peer,
          power_off_with(None), power_off_with(NEVER_ENDS, delay=1)]


@pytest.mark.parametrize("setup", SETUPS, ids=lambda s: s.__name__)
def test_a_stop_ends_the_client_at_once(make_board, tmp_path, setup):
    board = make_board(props={"ril.qv.qvmodule.device.type": "0"})
    waiting = setup(board, tmp_path)
    try:
        board.run("kill", "-TERM", board.run("pidof", "qv-pex-lmc").stdout.strip())
        assert waiting.proc.wait(STOPPED_WITHIN) == 0
        log = logcat(board)
        assert "receive signal: 15 - SIGTERM" in log
        assert "open tty20 fail" not in log
        after = log.split("receive signal: 15 - SIGTERM")[1]
        if setup is not at_port_missing:
            assert "at_deinit success" in after
        if waiting.limit_line:
            assert waiting.limit_line not in after
        waiting.check()
    finally:
        waiting.close()
