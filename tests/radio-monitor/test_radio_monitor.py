"""radio-monitor on a booted board with rvxd and the simulated modem: it starts once rvxd's ports exist, starts
the log client that the GPIO asks for, sets up USB and Ethernet toward the radio, and resets the modem after a
modem exception."""

import os
import textwrap
from pathlib import Path

from boards import wait_for

ROOT = Path(__file__).resolve().parent.parent.parent
BUILD = Path(os.environ.get("KOVLINK_BUILD", ROOT / "build" / "release"))
SIM_OVERLAY = BUILD / "sim" / "overlay"
GPIO = "/sys/devices/a0590000.qv7300_led_gpio/qv7300_gpio_state"
USB_STATE = "/sys/class/android_usb/android0/state"


def overlay(tmp_path, services):
    """An /etc tree whose init files replace the unit's: `services` maps a program to its rc text."""
    tree = tmp_path / "overlay"
    (tree / "etc" / "init").mkdir(parents=True)
    for program, text in services.items():
        (tree / "etc" / "init" / f"{program}.rc").write_text(textwrap.dedent(text))
    return tree


def at(board, port, line, timeout=20):
    """One AT command on an rvxd port of the board; its answer up to the final result."""
    code = f"""
import os, select, sys, time, tty
fd = os.open({port!r}, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
os.write(fd, {line.encode()!r})
out, deadline = b"", time.monotonic() + {timeout}
while not (b"OK\\r\\n" in out or b"ERROR" in out) and time.monotonic() < deadline:
    if select.select([fd], [], [], 0.2)[0]:
        out += os.read(fd, 4096)
sys.stdout.write(out.decode("latin-1"))
"""
    return board.run("/usr/bin/python3", "-c", code, timeout=timeout + 10).stdout


def modem(board, line):
    """A control command of the simulated modem."""
    code = f"""
import os, socket
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind("\\0radio-monitor-test-%d" % os.getpid())
s.settimeout(10)
s.sendto({line.encode()!r}, "\\0rvx-modem-ctl")
print(s.recv(65536).decode())
"""
    return board.run("/usr/bin/python3", "-c", code).stdout.strip()


def logcat(board):
    return board.run("logcat", "-d", check=False).stdout


def rvxd_ready(board):
    wait_for(lambda: board.getprop("sys.rvxd.ready") == "1", 60, "rvxd's AT ports")
    wait_for(lambda: "OK" in at(board, "/dev/TTYRVX17", "AT\r", timeout=2), 60, "an answering AT port")


def test_init_starts_it_once_rvxd_is_ready(make_board, tmp_path):
    quiet = overlay(tmp_path, {"kov": "# not started here\n", "zor": "# not started here\n"})
    board = make_board(boot=True, overlay=[SIM_OVERLAY, quiet])
    rvxd_ready(board)
    board.wait_prop("init.svc.radio-monitor", "running", 60)
    wait_for(lambda: "radio  service started." in logcat(board), 60, "radio-monitor's AT channel")


def test_log_client_network_and_modem_reset(make_board, tmp_path):
    tree = overlay(tmp_path, {
        "kov": "# not started here\n",
        "zor": "# not started here\n",
        "radio-monitor": "# started by the test, once the board's files are laid out\n",
        # The log client stands in for itself: only its start is checked.
        "qv-pex-lmc": """\
            service qv-pex-lmc0 /bin/sleep 600
                class main
                disabled
            """,
    })
    # A unit has iptables in /system/bin; Debian's reaches its own through /etc, which the board replaces.
    (tree / "system" / "bin").mkdir(parents=True)
    (tree / "system" / "bin" / "iptables").symlink_to("/usr/sbin/xtables-nft-multi")
    board = make_board(boot=True, overlay=[SIM_OVERLAY, tree], props={"ril.qv.qvmodule.device.type": "0"})
    rvxd_ready(board)
    board.sh(f"mkdir -p {os.path.dirname(GPIO)} {os.path.dirname(USB_STATE)}")
    board.write(GPIO, "1\n")
    board.write(USB_STATE, "CONFIGURED\n")
    # The unit's interfaces: USB and Ethernet still down, the radio's data interface up.
    for name in ("rndis0", "eth0", "kxn40"):
        board.run("ip", "link", "add", name, "type", "veth", "peer", "name", name + "-peer")
    board.run("ip", "link", "set", "kxn40", "up")

    out_path = tmp_path / "radio-monitor.out"
    out = open(out_path, "w")
    monitor = board.popen("radio-monitor", stdout=out)

    def usb_states():
        return [line.rsplit("=", 1)[1] for line in out_path.read_text().splitlines() if "usb state=" in line]

    try:
        board.wait_prop("init.svc.qv-pex-lmc0", "running", 30)

        def address(name):
            return board.run("ip", "-4", "-o", "addr", "show", name).stdout

        wait_for(lambda: "192.168.254.1/" in address("rndis0"), 30, "rndis0's address")
        wait_for(lambda: "192.168.241.2/" in address("eth0"), 30, "eth0's address")
        board.wait_prop("radio.eth.up.flag", "0", 30)
        nat = board.run("iptables", "-t", "nat", "-S").stdout
        assert "-A PREROUTING -i rndis0 -p tcp -m tcp --dport 554 -j DNAT --to-destination 192.168.241.1:554" in nat
        assert "-A POSTROUTING -s 192.168.241.0/24 -o kxn40 -j SNAT --to-source 192.168.0.1" in nat
        assert "192.168.0.0/24 dev kxn40" in board.run("ip", "route").stdout
        assert board.read("/proc/sys/net/ipv4/ip_forward").strip() == "1"

        # Every USB uevent sets rndis0 up again; its rules stay one copy each.
        for _ in range(10):
            board.uevent("change@/devices/virtual/android_usb/android0", "USB_STATE=CONFIGURED")
        wait_for(lambda: usb_states().count("1") == 10, 30, "ten USB uevents taken")
        nat = board.run("iptables", "-t", "nat", "-S").stdout.splitlines()
        assert len(nat) == len(set(nat)), nat
        # A uevent that another process forges is not the kernel's: it changes no USB state.
        before = len(usb_states())
        board.uevent("change@/devices/virtual/android_usb/android0", "USB_STATE=DISCONNECTED")
        board.uevent("change@/devices/virtual/android_usb/android0", "USB_STATE=CONFIGURED", kernel=False)
        board.uevent("change@/devices/virtual/android_usb/android0", "USB_STATE=DISCONNECTED")
        wait_for(lambda: usb_states()[before:].count("0") >= 2, 30, "the kernel's two USB uevents")
        assert "1" not in usb_states()[before:]

        # A modem exception, reported twice while rvxd still dumps: rvxd is reset once through its reset port,
        # comes back, and the channel with it.
        board.setprop("persist.marivold.dump.finish", "0")
        before = board.run("pgrep", "-x", "rvxd").stdout.split()
        assert "OK" in at(board, "/dev/TTYRVX17", "AT^DUTEST=1\r")
        assert "OK" in at(board, "/dev/TTYRVX17", "AT^DUTEST=1\r")
        wait_for(lambda: "a modem reset runs already" in logcat(board), 30, "the second report passed over")
        board.setprop("persist.marivold.dump.finish", "1")
        wait_for(lambda: board.run("pgrep", "-x", "rvxd", check=False).stdout.split() not in ([], before), 60,
                 "a new rvxd")
        wait_for(lambda: modem(board, "get ^DPDBC") == '0,"kxn40"', 90, "the data bearer bound to kxn40 again")
        log = logcat(board)
        assert log.count("send AT^DSRST to RVXD") == 1
        assert "set_reauto_organized_network_kxn40  ret=0" in log
        assert monitor.poll() is None
    finally:
        monitor.kill()
        monitor.wait()
        out.close()


UNIT_OVERLAY = BUILD / "sim" / "unit-overlay"
STICK = "/mnt/media_rw/4C1D-0A0B"


def device_types_seen(board):
    """The device types with which radio-monitor set up rndis0 so far, as its log says."""
    return [line.rsplit(":", 1)[1].strip() for line in logcat(board).splitlines()
            if "set_auto_config_rndis0_ipv4   device type :" in line]


def usb_configured(board):
    board.uevent("change@/devices/virtual/android_usb/android0", "USB_STATE=CONFIGURED")


def test_a_linked_unit_gives_every_program_its_modems_device_type(make_board, tmp_path):
    quiet = overlay(tmp_path, {"kov": "# not started here\n", "zor": "# not started here\n"})
    ground_data = tmp_path / "ground-data"
    (ground_data / "marivold" / "nvram").mkdir(parents=True)
    (ground_data / "marivold" / "nvram" / "modem_kept_settings").write_text("device-type 1\n")
    layers = [SIM_OVERLAY, UNIT_OVERLAY, quiet]
    air = make_board(unit="air", boot=True, overlay=layers)  # a new modem: a master
    ground = make_board(unit="ground", boot=True, overlay=layers, data=ground_data)
    for board, kind in ((air, "0"), (ground, "1")):
        board.wait_prop("ril.qv.qvmodule.device.type", kind, 60)
        board.wait_prop("init.svc.radio-monitor", "running", 60)
        wait_for(lambda: "radio  service started." in logcat(board), 60, "radio-monitor's AT channel")
        usb_configured(board)
        wait_for(lambda: device_types_seen(board) == [kind], 30, f"radio-monitor set up as type {kind}")
        board.run("mkdir", "-p", STICK)
        board.run("mount", "-t", "tmpfs", "stick", STICK)
        board.write(f"{STICK}/karvel.cfg", "ofdm_type=slave\n")
        board.uevent("add@/block/sda", "ACTION=add", "DEVPATH=/block/sda", "SUBSYSTEM=block", "DEVTYPE=disk")

    # The air unit becomes a slave: usb-provision programs its modem and reboots it; the ground unit is one.
    wait_for(lambda: "reboot (reboot)" in air.log(), 60, "the air unit's reboot")
    assert "AT^DAOCNDI=,1" in air.log()
    wait_for(lambda: "onBlockDeviceInserted" in ground.log(), 30, "the ground unit's stick check")
    assert "AT^DAOCNDI" not in ground.log() and "reboot (reboot)" not in ground.log()

    # After the reboot (the board boots again) the air unit's programs take it for what its modem now is.
    air.wait_prop("ril.qv.qvmodule.device.type", "1", 60)
    wait_for(lambda: logcat(air).count("radio  service started.") == 2, 60, "radio-monitor started again")
    usb_configured(air)
    wait_for(lambda: device_types_seen(air) == ["0", "1"], 30, "radio-monitor set up as type 1")


def test_the_device_type_follows_the_modem_without_a_reboot(make_board, tmp_path):
    # As pairing makes a new ground unit's modem a slave: the unit's programs must not go on as a master.
    quiet = overlay(tmp_path, {"kov": "# not started here\n", "zor": "# not started here\n"})
    board = make_board(unit="ground", boot=True, overlay=[SIM_OVERLAY, UNIT_OVERLAY, quiet])
    board.wait_prop("ril.qv.qvmodule.device.type", "0", 60)  # a new modem: a master
    rvxd_ready(board)
    for kind in ("1", "0"):
        assert "OK" in at(board, "/dev/TTYRVX17", f"AT^DAOCNDI=,{kind}\r")
        board.wait_prop("ril.qv.qvmodule.device.type", kind, 30)
    assert modem(board, "set ^DAOCNDI \"0001A2B3C4D5\",1,0f") == "OK"
    board.wait_prop("ril.qv.qvmodule.device.type", "1", 30)
