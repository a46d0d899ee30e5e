"""qv-pex-lmc as init runs it on a booted board: its modem end and its own AT channel are ports of the real
rvxd, in front of the simulated modem; the PC side is a raw pty the test holds. The recorder is the real
qv-elog that init starts from its shipped service file and configuration."""

import os
import sys
from pathlib import Path

import pytest

from boards import wait_for
from test_log_client import ELOGCFG, ERR, OK, Client

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "rvxd"))
from rvxd_support import SIM_OVERLAY, RvxdBoard  # noqa: E402

SERVICE, PC, MODEM, AT = "qv-pex-lmc1", "/dev/ttyGS1", "/dev/TTYRVX04", "/dev/TTYRVX20"
# The shipped recorder configuration records every stream, each with a filter file from /data.
FILTERS = "/data/etc/qv-elog"


class Service(Client):
    """The instance that init starts: the same PC-side exchanges as the client the other tests start."""

    def __init__(self, board):
        self.board = board
        self.pc = board.pty(PC)
        board.setprop("ctl.start", SERVICE)
        wait_for(lambda: "start to forward data between PC and Modem" in self.logcat(), 60, "the relay")
        wait_for(lambda: "fxt_handle_monitor_usb_loop listening" in self.logcat(), 30, "the uevent monitor")

    def pid(self):
        out = self.board.run("pidof", "qv-pex-lmc", check=False).stdout.split()
        return int(out[0]) if out else None

    def holds(self, *links):
        """True when the client has open, for each of the board's links, the pty that it points at now."""
        root = f"/proc/{self.board.init_pid}/root"
        fds = f"{root}/proc/{self.pid()}/fd"
        held = set()
        for fd in os.listdir(fds) if os.path.isdir(fds) else ():
            try:
                held.add(os.readlink(f"{fds}/{fd}"))
            except OSError:
                pass
        try:
            return all(os.readlink(f"{root}{link}") in held for link in links)
        except OSError:
            return False


@pytest.fixture
def service(make_board, tmp_path):
    quiet = tmp_path / "quiet"
    (quiet / "etc" / "init").mkdir(parents=True)
    for program in ("kov", "zor"):  # they hold AT ports of their own and have nothing to do here
        (quiet / "etc" / "init" / f"{program}.rc").write_text("# not started here\n")
    board = RvxdBoard(make_board(boot=True, overlay=[SIM_OVERLAY, quiet],
                                 props={"ril.qv.qvmodule.device.type": "0"}))
    board.wait_ready()
    yield Service(board)
    board.close()


def recorders(board):
    return board.run("pgrep", "-x", "qv-elog", check=False).stdout.split()


def test_event_log_switch_starts_and_ends_the_recorder(service):
    board = service.board
    board.run("mkdir", "-p", FILTERS)
    for stream in ("pfm", "hls", "l1", "l2"):
        board.write(f"{FILTERS}/{stream}.flt", b"HEAD0001FILT")
    # Twice: after =0 the property reads "0" again, so the next =1 is a change that starts the recorder anew.
    for _ in range(2):
        assert service.ask("AT^ELFUN=1\r") == OK
        board.wait_prop("init.svc.qv-elog", "running")
        wait_for(lambda: recorders(board), 30, "qv-elog's process")
        wait_for(lambda: board.run("sh", "-c", "ls /data/elog/HLS/*_head.bin", check=False).returncode == 0, 30,
                 "qv-elog recording the HLS stream")
        assert service.ask("AT^ELFUN=0\r") == OK
        board.wait_prop("init.svc.qv-elog", "stopped")
        assert recorders(board) == []
        assert board.getprop("ril.qv.elog.state") == "0"
        assert board.read(ELOGCFG, text=False) == b"\x00\x00\x00\x00"


def test_power_off_reaches_the_modem_after_an_rvxd_restart(service):
    board = service.board
    client = service.pid()
    # Twice: the second restart meets the ports that the client opened again after the first.
    for _ in range(2):
        rvxd = board.rvxd_pid()
        board.setprop("ctl.restart", "rvxd")
        wait_for(lambda: board.rvxd_pid() not in (None, rvxd), 60, "a new rvxd")
        board.wait_ready()
        # The same process opens both ports again: its modem end and its own AT channel.
        wait_for(lambda: service.holds(MODEM, AT), 60, "the client on the new ports")
        assert service.pid() == client
    # A modem that refuses: the command came through the new channel, and the board stays.
    assert board.modem("fail 1") == "OK"
    assert service.ask("AT^QVMFUN=0\r") == ERR
    assert board.modem("count AT+CFUN") == "1"
    assert board.modem("fail 0") == "OK"
    # The relay's modem end works again too.
    assert service.ask("AT+CFUN?\r") == "\r\n+CFUN: 1\r\n" + OK
    # A modem that agrees at once: the board powers off.
    service.pc.write("AT^QVMFUN=0\r")
    wait_for(lambda: board.launcher.poll() is not None, 30, "the board to end")
