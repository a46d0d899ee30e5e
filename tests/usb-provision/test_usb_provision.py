"""usb-provision on a board: a USB stick (a tmpfs mounted under /mnt/media_rw) with a karvel.cfg, block uevents
as the kernel sends them, zor's services standing by, and a scripted modem behind /dev/TTYRVX18."""

import re
import time
from datetime import datetime

import pytest

from boards import wait_for

STICK = "/mnt/media_rw/1A2B-3C4D"
LEDS = "/sys/devices/a0590000.qv7300_led_gpio"
ROLE_CHANGE = ["AT", "AT+CFUN=0", "AT^DAOCNDI=,0", "AT+CFUN=1"]  # the port is spoken to first
MODEM_KEPT = "/data/marivold/nvram/modem_kept_settings"  # what the simulated modem keeps over a restart
# Stand-ins for zor's two services, so that a test sees which one is stopped.
ZOR_STAND_INS = "".join(f"service {name} /usr/bin/sleep infinity\n    class main\n    disabled\n"
                        for name in ("zor-master", "zor-slave"))


@pytest.fixture
def provision(make_board, tmp_path):
    """Makes a board whose role property is `role` (None: unset), with both zor services running, a modem on
    /dev/TTYRVX18 that answers OK, a mounted stick, and usb-provision listening."""
    def make(role=None, answer="\r\nOK\r\n"):
        tree = tmp_path / "zor-stand-ins"
        (tree / "etc" / "init").mkdir(parents=True, exist_ok=True)
        (tree / "etc" / "init" / "zor.rc").write_text(ZOR_STAND_INS)
        props = {} if role is None else {"ril.qv.qvmodule.device.type": role}
        board = make_board(overlay=[tree], props=props)
        for name in ("zor-master", "zor-slave"):
            board.setprop("ctl.start", name)
            board.wait_prop(f"init.svc.{name}", "running")
        modem = board.at_peer("/dev/TTYRVX18", default=answer)
        board.run("mkdir", "-p", STICK)
        board.run("mount", "-t", "tmpfs", "stick", STICK)
        start_listening(board)
        return board, modem
    return make


def start_listening(board):
    board.setprop("ctl.start", "usb-provision")
    pid = wait_for(lambda: board.run("pgrep", "-x", "usb-provision", check=False).stdout.strip(), 30,
                   "usb-provision to run")
    # Its uevent socket (netlink protocol 15, port id = its pid) must exist before a stick is "plugged in".
    wait_for(lambda: any(f.split()[1:3] == ["15", pid] for f in board.read("/proc/net/netlink").splitlines()[1:]),
             30, "usb-provision's uevent socket")


def plug(board):
    board.uevent("add@/block/sda", "ACTION=add", "DEVPATH=/block/sda", "SUBSYSTEM=block", "DEVTYPE=disk")


def checks(board):
    """The times (seconds since the epoch) of the stick checks so far, from the log."""
    times = []
    for line in board.log().splitlines():
        if line.endswith("E kvl_daemon: onBlockDeviceInserted"):
            stamp = datetime.strptime(f"{datetime.now().year}-{line[:18]}", "%Y-%m-%d %H:%M:%S.%f")
            times.append(stamp.timestamp())
    return times


def rebooted(board):
    return "reboot (reboot)" in board.log()


def test_new_role_stops_the_running_service_programs_the_modem_and_reboots(provision):
    board, modem = provision()  # role unset: the unit runs as slave
    board.write(f"{STICK}/karvel.cfg", "# written on a PC\r\nusb_config=mtp,adb\r\nofdm_type=master\r\n"
                                       "ofdm_type=slave\r\ncopy_file=cfg/kov settings;$(reboot).xml\r\n"
                                       "copy_folder=etc/zor\r\n")
    board.run("mkdir", "-p", f"{STICK}/cfg", f"{STICK}/etc/zor/more")
    board.write(f"{STICK}/cfg/kov settings;$(reboot).xml", "<kov/>")
    board.write(f"{STICK}/etc/zor/zor.xml", "<zor/>")
    board.write(f"{STICK}/etc/zor/more/x.bin", b"\x00\x01")
    board.run("mkdir", "-p", "/data/zor")
    board.write("/data/zor/zor.xml", "<old/>")
    board.write("/data/zor/mine", "mine")

    plug(board)
    board.wait_prop("sys.usb.config", "mtp,adb")
    assert modem.wait_for("AT+CFUN=1") and modem.commands == ROLE_CHANGE
    assert not rebooted(board)  # the reboot follows five seconds after the modem's last step
    assert board.getprop("init.svc.zor-slave") == "stopped"
    assert board.getprop("init.svc.zor-master") == "running"
    assert [board.read(f"{LEDS}/{led}").strip() for led in ("qv7300_led", "qv7300_led2", "qv7300_led3")] == \
        ["1", "0", "0"]
    assert board.read("/data/karvel/kov settings;$(reboot).xml") == "<kov/>"
    assert board.read("/data/zor/zor.xml") == "<zor/>"
    assert board.read("/data/zor/more/x.bin", text=False) == b"\x00\x01"
    assert board.read("/data/zor/mine") == "mine"
    wait_for(lambda: rebooted(board), 30, "the reboot")


def test_a_silent_modem_fails_each_step_and_the_reboot_still_follows(provision):
    board, modem = provision("1", answer=None)
    board.write(f"{STICK}/karvel.cfg", "ofdm_type=master\n")
    plug(board)
    wait_for(lambda: rebooted(board), 60, "the reboot")
    assert modem.commands == ROLE_CHANGE
    log = board.log()
    assert all(f"E kvl_daemon: {step} failed" in log for step in ("AT_CFUN_OFF", "AT_MASTER", "AT_CFUN_ON"))
    assert "E kvl_daemon: setOfdmType(0) failed" in log


@pytest.mark.parametrize("role, value", [("1", "Master"), ("1", "slave\r"), ("0", "master")])
def test_the_role_that_runs_already_changes_nothing(provision, role, value):
    board, modem = provision(role)
    board.write(f"{STICK}/karvel.cfg", f"ofdm_type={value}\ncopy_file=first\n")
    board.write(f"{STICK}/first", "1")
    plug(board)
    wait_for(lambda: board.run("test", "-f", "/data/karvel/first", check=False).returncode == 0, 30, "the copy")
    # A second stick check runs only after the first one has finished, role step included.
    board.write(f"{STICK}/karvel.cfg", "copy_file=second\n")
    board.write(f"{STICK}/second", "2")
    plug(board)
    wait_for(lambda: board.run("test", "-f", "/data/karvel/second", check=False).returncode == 0, 30, "the copy")
    assert modem.commands == []
    assert board.getprop("init.svc.zor-master") == "running"
    assert board.getprop("init.svc.zor-slave") == "running"
    assert not rebooted(board)


def test_a_burst_of_block_events_gives_one_check_a_second_after_the_last(provision):
    board, _ = provision()
    plug(board)
    time.sleep(0.5)  # the burst itself: a second event half a second later
    last = time.time()
    plug(board)
    wait_for(lambda: checks(board), 30, "the stick check")
    # Another burst later: had the first event had its own check, it would come before this one's.
    plug(board)
    wait_for(lambda: len(checks(board)) >= 2, 30, "the second check")
    first, _ = checks(board)
    assert first >= last + 0.9


def test_values_leading_off_the_stick_are_not_copied(provision):
    board, modem = provision("1")
    board.write("/data/secret", "s")
    board.write(f"{STICK}/karvel.cfg", "copy_file=../../../data/secret\ncopy_folder=..\nofdm_type=slave\n")
    plug(board)
    wait_for(lambda: "copy_folder: '..' is no path on the USB disk" in board.log(), 30, "the refusal")
    assert "copy_file: '../../../data/secret' is no path" in board.log()
    assert board.run("ls", "-A", "/data/karvel").stdout == ""
    assert modem.commands == []


@pytest.mark.parametrize("config", ["copy_file=link/secret\ncopy_folder=link/\n",
                                    "copy_folder=link\ncopy_file=in/link/secret\n",
                                    "copy_folder=in/link\ncopy_file=in/secret\n"])
def test_a_link_on_the_stick_leads_nowhere_off_it(provision, config):
    board, _ = provision("1")
    board.run("mkdir", "-p", "/data/private", f"{STICK}/in")
    board.write("/data/private/secret", "s")
    for link, target in (("link", "/data/private"), ("in/link", "/data/private"), ("in/secret", "/data/private/secret")):
        board.run("ln", "-s", target, f"{STICK}/{link}")
    board.write(f"{STICK}/karvel.cfg", config + "usb_config=done\n")
    plug(board)
    board.wait_prop("sys.usb.config", "done")
    wait_for(lambda: board.log().count("a link on the way") == 2, 30, "both copies refused")
    assert board.run("ls", "-A", "/data/karvel").stdout == ""
    assert board.run("find", "/data", "-name", "secret").stdout.split() == ["/data/private/secret"]


@pytest.mark.parametrize("make, refusal", [
    ("mkfifo {path}", "is not a regular file"),
    ("ln -s /dev/zero {path}", "is a link"),
])
def test_a_config_that_is_no_plain_file_is_refused_and_the_next_stick_served(provision, make, refusal):
    board, modem = provision("1")
    pid = board.run("pgrep", "-x", "usb-provision").stdout.strip()
    # 400 MB more than it holds, a unit's memory: a tool that reads without end fails here instead of taking the
    # host's. (Counted from what it holds: a sanitizer's tool holds terabytes of address space.)
    size_kb = re.search(r"^VmSize:\s+(\d+) kB", board.read(f"/proc/{pid}/status"), re.M).group(1)
    board.run("prlimit", f"--pid={pid}", f"--as={int(size_kb) * 1024 + 400_000_000}")
    board.sh(make.format(path=f"{STICK}/karvel.cfg"))
    plug(board)
    wait_for(lambda: f"{STICK}/karvel.cfg {refusal}" in board.log(), 30, "the refusal")
    board.run("rm", f"{STICK}/karvel.cfg")
    board.write(f"{STICK}/karvel.cfg", "usb_config=served\n")
    plug(board)
    board.wait_prop("sys.usb.config", "served")
    assert board.run("pgrep", "-x", "usb-provision").stdout.strip() == pid
    assert modem.commands == []


def test_no_stick_or_no_file_does_nothing(provision):
    board, modem = provision()
    plug(board)  # a stick without karvel.cfg
    wait_for(lambda: len(checks(board)) == 1, 30, "the stick check")
    board.run("umount", STICK)
    board.write(f"{STICK}/karvel.cfg", "ofdm_type=master\n")  # on the unit's own disk, not on a stick
    plug(board)
    wait_for(lambda: len(checks(board)) == 2, 30, "the second check")
    board.run("mount", "-t", "tmpfs", "stick", STICK)
    board.write(f"{STICK}/karvel.cfg", "copy_file=late\n")
    board.write(f"{STICK}/late", "x")
    plug(board)
    wait_for(lambda: board.run("test", "-f", "/data/karvel/late", check=False).returncode == 0, 30, "the copy")
    assert modem.commands == []
    assert board.getprop("init.svc.zor-slave") == "running"
    assert not rebooted(board)


def modem_role(board):
    """The AOCN device type that the simulated modem keeps in its NV (None before it has kept anything)."""
    kept = board.run("cat", MODEM_KEPT, check=False).stdout
    found = re.search(r"^device-type (\S+)$", kept, re.M)
    return found.group(1) if found else None


def test_role_change_through_rvxd_reaches_the_modem_before_the_reboot(make_board):
    board = make_board(unit="air", boot=True, props={"ril.qv.qvmodule.device.type": "0"})
    board.wait_prop("sys.rvxd.ready", "1", timeout=60)
    board.wait_prop("init.svc.zor-master", "running", timeout=60)
    assert modem_role(board) in (None, "0")
    board.run("mkdir", "-p", STICK)
    board.run("mount", "-t", "tmpfs", "stick", STICK)
    board.write(f"{STICK}/karvel.cfg", "ofdm_type=slave\n")
    start_listening(board)

    plug(board)
    board.wait_prop("init.svc.zor-master", "stopped")
    # The new role is the modem's before the reboot; after it the unit's own setting service programs its role.
    wait_for(lambda: modem_role(board) == "1", 30, "the slave role in the modem")
    assert "AT^DAOCNDI=,1" in board.log()  # through rvxd
    assert not rebooted(board)
    wait_for(lambda: rebooted(board), 60, "the reboot")
