"""radio-updater on a board: packages in /data/local and on a USB stick, the recovery command and the reboot
into recovery, the GNSS load, and the radio setting through a scripted AT port."""

import struct
import subprocess
import sys
import zlib
from pathlib import Path

import pytest

from boards import wait_for

# The receiver board as the flasher meets it lives with the flasher's tests.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "gnss-flasher"))
from gnss_receiver import GnssReceiver, image  # noqa: E402

OFDM = "/data/local/wireless_ofdm_qv7300.zip"
GNSS = "/data/local/GX591_OTA.pkg"
COMMAND = "/cache/recovery/command"
MARKER = "/data/local/ota_mode"
LOADER = image(b"loader" * 300)
SETTING = 'AT^DRPC=,5,"25",1,8'


def package(content):
    """The 48-byte head (mark, version text, CRC-32 and size of the content) and the content."""
    head = b"\xfe\x00" + bytes(6) + b"V2.0.1".ljust(32, b"\0") + struct.pack("<II", zlib.crc32(content), len(content))
    return head + content


def exists(board, path):
    return board.run("test", "-e", path, check=False).returncode == 0


class Watcher:
    """The resident agent, its standard output kept in a file of the test."""

    def __init__(self, board, path):
        self.board, self.path = board, path
        self._out = open(path, "wb")
        # Its pid on the board: ending the command that entered the board would leave the agent running there.
        self._pid_file = f"/tmp/test-{path.stem}.pid"
        self.process = board.popen("sh", "-c", f"echo $$ > {self._pid_file}; exec radio-updater",
                                   stdout=self._out, stderr=subprocess.STDOUT)

    def output(self):
        return self.path.read_text(errors="replace")

    def wait_output(self, text, count=1, timeout=30):
        wait_for(lambda: self.output().count(text) >= count, timeout, f"{count} x {text!r} in {self.output()!r}")

    def close(self):
        if self.process.poll() is None:
            pid = wait_for(lambda: self.board.run("cat", self._pid_file, check=False).stdout.strip(),
                           what="the agent's pid")
            self.board.run("kill", "-KILL", pid, check=False)
            self.process.wait(timeout=30)
        self._out.close()


@pytest.fixture
def watcher(tmp_path):
    watchers = []

    def start(board):
        watchers.append(Watcher(board, tmp_path / f"watcher{len(watchers)}.out"))
        return watchers[-1]

    yield start
    for w in watchers:
        w.close()


@pytest.fixture
def gnss_board(make_board, tmp_path):
    """A board with a gnssd service that holds the receiver's port while no update runs."""
    tree = tmp_path / "gnssd"
    (tree / "etc" / "init").mkdir(parents=True)
    (tree / "etc" / "init" / "gnssd.rc").write_text("service gnssd /usr/bin/sleep 100000\n    class core\n")
    (tree / "etc" / "rtk").mkdir()
    (tree / "etc" / "rtk" / "loader2076-460800.pkg").write_bytes(LOADER)
    board = make_board(overlay=[tree])
    board.wait_prop("init.svc.gnssd", "running")
    board.run("mkdir", "-p", "/data/local")
    return board


def rebooted(board):
    return "reboot (reboot,recovery)" in board.log()


def test_path_on_the_command_line_goes_to_recovery(board):
    board.run("radio-updater", "/data/x.zip", check=False)
    wait_for(lambda: rebooted(board), what="a reboot into recovery")
    assert board.read(COMMAND, text=False) == b"--update_package=/data/x.zip\n\0"


@pytest.mark.parametrize("path", ["/data/x.zip\n--wipe_data", "/data/" + "a" * 122, ""])
def test_path_that_recovery_cannot_take_reboots_nothing(board, path):
    result = board.run("radio-updater", path, check=False)
    assert result.returncode == 255
    assert not exists(board, COMMAND)
    assert not rebooted(board)


def test_more_than_one_argument_shows_the_usage(board):
    result = board.run("radio-updater", "/data/x.zip", "-c")
    assert "Useage:\nradio-updater [ota_package_path] [options]\n" in result.stdout
    assert not exists(board, COMMAND)


def test_ofdm_package_wins_and_is_installed_through_recovery(gnss_board, watcher):
    ofdm, gnss = bytes(range(256)) * 100 + b"end", b"gnss firmware" * 50
    gnss_board.write(OFDM, package(ofdm))
    gnss_board.write(GNSS, package(gnss))
    w = watcher(gnss_board)
    wait_for(lambda: rebooted(gnss_board), what="a reboot into recovery")

    assert gnss_board.read(COMMAND, text=False) == b"--update_package=/cache/qv_ota.zip\n\0"
    assert gnss_board.read("/cache/qv_ota.zip", text=False) == ofdm
    assert exists(gnss_board, "/data/local/wireless_ofdm_qv7300_bak.zip") and not exists(gnss_board, OFDM)
    assert gnss_board.read(GNSS, text=False) == package(gnss)
    assert f"CRC INFO IN HEAD IS:{zlib.crc32(ofdm):08x}\n" in w.output()
    assert "do ota /cache/qv_ota.zip\n" in w.output()


def test_gnss_package_on_a_stick_is_loaded_with_the_flasher(gnss_board, watcher):
    stick = "/mnt/media_rw/5A1C-2B3D"
    gnss_board.run("mkdir", "-p", stick)
    gnss_board.run("mount", "-t", "tmpfs", "stick", stick)
    firmware = image(bytes((i * 5) & 0xFF for i in range(20000)))
    gnss_board.write(f"{stick}/GX591_OTA.pkg", package(firmware))
    receiver = GnssReceiver(gnss_board.pty("/dev/ttyS1"))
    w = watcher(gnss_board)
    w.wait_output("do RTK ota /tmp/GX591_OTA.pkg\n")
    receiver.join()
    wait_for(lambda: gnss_board.log().count("service 'gnssd' started") == 2, what="gnssd started again")

    assert f"found USB disk {stick}/\n" in w.output()
    assert gnss_board.read("/tmp/GX591_OTA.pkg", text=False) == firmware
    assert exists(gnss_board, f"{stick}/GX591_OTA_bak.pkg") and not exists(gnss_board, f"{stick}/GX591_OTA.pkg")
    log = gnss_board.read("/data/rtk_log")
    assert "# device: \t/dev/ttyS1\n" in log and "# pkg_path: \t/tmp/GX591_OTA.pkg\n" in log
    assert "upgrade success." in log
    assert receiver.images[1] == firmware + b"\x1a" * (-len(firmware) % 1024)
    assert "cmd=/system/bin/gnss-flasher -d /dev/ttyS1 -p /tmp/GX591_OTA.pkg\n" in w.output()
    assert gnss_board.getprop("init.svc.gnssd") == "running"
    assert not rebooted(gnss_board)


@pytest.mark.parametrize("broken, message", [
    (lambda p: p + b"\0", "get ota file size 1001, not enough!"),
    (lambda p: p[:100] + bytes([p[100] ^ 1]) + p[101:], "error:crc check fail"),
    (lambda p: bytes(len(p)), "error:pkg recived is wrong"),
])
def test_bad_package_is_tried_again_and_never_installed(gnss_board, watcher, broken, message):
    gnss_board.write(OFDM, broken(package(bytes(range(200)) * 5)))
    w = watcher(gnss_board)
    w.wait_output(message, count=2)
    assert w.output().count("error:pkg recived is wrong") >= 2
    assert exists(gnss_board, OFDM) and not exists(gnss_board, "/data/local/wireless_ofdm_qv7300_bak.zip")
    assert not exists(gnss_board, COMMAND)
    assert not rebooted(gnss_board)


@pytest.mark.parametrize("make, refusal", [
    ("mkfifo {path}", "is not a regular file"),
    ("ln -s /dev/zero {path}", "is a link"),
])
def test_a_package_that_is_no_plain_file_is_refused_and_a_good_one_installed_after_it(gnss_board, watcher, make,
                                                                                       refusal):
    gnss_board.sh(make.format(path=OFDM))
    w = watcher(gnss_board)
    w.wait_output(f"{OFDM} {refusal}")
    assert not exists(gnss_board, "/cache/qv_ota.zip")
    gnss_board.run("rm", OFDM)
    gnss_board.write(OFDM, package(b"radio" * 100))
    wait_for(lambda: rebooted(gnss_board), what="the good package installed")
    assert gnss_board.read("/cache/qv_ota.zip", text=False) == b"radio" * 100


def test_a_copy_that_is_not_installed_is_not_kept(gnss_board, watcher):
    # A good package on a read-only stick cannot take its new name, so it is copied on every pass.
    stick = "/mnt/media_rw/0B0B-0001"
    gnss_board.run("mkdir", "-p", stick)
    gnss_board.run("mount", "-t", "tmpfs", "stick", stick)
    gnss_board.write(f"{stick}/wireless_ofdm_qv7300.zip", package(b"radio" * 1000))
    gnss_board.run("mount", "-o", "remount,ro", stick)
    w = watcher(gnss_board)
    w.wait_output("keeps its name, not installed", count=2)
    wait_for(lambda: not exists(gnss_board, "/cache/qv_ota.zip"), what="the copy deleted")
    assert not rebooted(gnss_board)
    # A bad package, tried every second, leaves no copy either.
    w.close()
    gnss_board.run("umount", stick)
    gnss_board.write(OFDM, package(b"radio" * 1000)[:-1])
    w = watcher(gnss_board)
    w.wait_output("error:pkg recived is wrong", count=2)
    wait_for(lambda: not exists(gnss_board, "/cache/qv_ota.zip"), what="the bad copy deleted")


def test_a_second_watcher_ends_at_start_and_leaves_the_first_ones_package(make_board, watcher, tmp_path):
    # A reboot that takes its time, as a unit's does: the watchers run on while it comes.
    tree = tmp_path / "slow-reboot"
    (tree / "system" / "bin").mkdir(parents=True)
    reboot = tree / "system" / "bin" / "reboot"
    reboot.write_text('#!/bin/sh\necho "$@" > /tmp/reboot-asked\nexec sleep 600\n')
    reboot.chmod(0o755)
    board = make_board(overlay=[tree])
    board.run("mkdir", "-p", "/data/local")
    board.write(OFDM, package(bytes(range(256)) * 4000))
    first, second = watcher(board), watcher(board)
    ended = wait_for(lambda: [w for w in (first, second) if w.process.poll() is not None], what="one watcher ended")
    assert len(ended) == 1 and ended[0].process.returncode == 0
    assert "radio-updater already run." in ended[0].output()
    assert "recvOTAFile" not in ended[0].output()
    wait_for(lambda: exists(board, "/tmp/reboot-asked"), what="the reboot asked for")
    assert board.read("/tmp/reboot-asked") == "recovery\n"
    assert board.read(COMMAND, text=False) == b"--update_package=/cache/qv_ota.zip\n\0"
    assert board.read("/cache/qv_ota.zip", text=False) == bytes(range(256)) * 4000


def test_a_booted_unit_installs_a_package_from_a_stick(make_board):
    board = make_board(boot=True)
    board.wait_prop("init.svc.radio-updater", "running", 60)
    stick = "/mnt/media_rw/0B0B-0002"
    board.run("mkdir", "-p", stick)
    board.run("mount", "-t", "tmpfs", "stick", stick)
    board.write(f"{stick}/wireless_ofdm_qv7300.zip", package(b"radio" * 1000))
    wait_for(lambda: rebooted(board), 60, "a reboot into recovery")
    assert board.read(COMMAND, text=False) == b"--update_package=/cache/qv_ota.zip\n\0"
    assert board.read("/cache/qv_ota.zip", text=False) == b"radio" * 1000


def test_radio_setting_is_applied_once_the_port_says_ok(gnss_board, watcher):
    # The port is spoken to first, so that rvxd gives it a modem channel; the answer to that is not the setting's.
    peer = gnss_board.at_peer("/dev/TTYRVX18", [("AT", ["\r\nO", "K\r\n"]), (SETTING, "\r\nOK\r\n")])
    gnss_board.write(MARKER, "")
    w = watcher(gnss_board)
    wait_for(lambda: not exists(gnss_board, MARKER), what="the marker deleted")
    assert peer.commands == ["AT", SETTING]
    w.wait_output("AT_SET_BW success")


def test_radio_setting_that_fails_is_tried_again(gnss_board, watcher):
    peer = gnss_board.at_peer("/dev/TTYRVX18", [("AT", "\r\nOK\r\n")], default="\r\nERROR\r\n")
    gnss_board.write(MARKER, "")
    w = watcher(gnss_board)
    wait_for(lambda: peer.commands.count(SETTING) >= 2, what="the setting sent again")
    w.wait_output("AT_SET_BW failed", count=2)
    assert exists(gnss_board, MARKER)


def test_a_silent_port_holds_up_no_package(gnss_board, watcher):
    peer = gnss_board.at_peer("/dev/TTYRVX18", default=None)
    gnss_board.write(MARKER, "")
    gnss_board.write(OFDM, package(b"radio" * 100))
    w = watcher(gnss_board)
    wait_for(lambda: rebooted(gnss_board), what="the package installed")
    assert SETTING in peer.commands
    assert "AT_SET_BW failed" in w.output()
    assert exists(gnss_board, MARKER)  # tried again at the next pass
