"""The board's init: services from .rc files, their control through properties, triggers and power control."""

import re
import textwrap

import pytest


def overlay(tmp_path, rc, folder="etc/init"):
    """A tree laid over the image, with `rc` as <folder>/test.rc."""
    root = tmp_path / "overlay"
    (root / folder).mkdir(parents=True, exist_ok=True)
    (root / folder / "test.rc").write_text(textwrap.dedent(rc))
    return root


def pid_of(board, pattern):
    result = board.run("pgrep", "-f", pattern, check=False)
    pids = result.stdout.split()
    return int(pids[0]) if len(pids) == 1 else None


SERVICES = """
    service sleeper /usr/bin/sleep 1001
        class core
        onrestart setprop test.sleeper.restarted yes

    service crasher /bin/sh -c "exit 3"
        class core

    service once /bin/sh -c "echo once >> /data/once"
        class core
        oneshot

    service lazy /usr/bin/sleep 1002
        disabled

    service ids /bin/sh -c "echo ids: $(id -u) $(id -g) $(id -G)"
        class core
        oneshot
        user system
        group radio inet net_raw

    on property:test.go=1 && property:test.ready=*
        start lazy
        setprop test.went yes
"""


def test_services_run_restart_and_answer_control_requests(make_board, tmp_path):
    board = make_board(overlay=[overlay(tmp_path, SERVICES)])

    # A service that dies is started again, and its onrestart commands run.
    board.wait_prop("init.svc.sleeper", "running")
    first = board.wait_for(lambda: pid_of(board, "sleep 1001"), what="the sleeper's pid")
    board.run("kill", "-9", str(first))
    board.wait_prop("test.sleeper.restarted", "yes")
    board.wait_for(lambda: pid_of(board, "sleep 1001") not in (None, first), what="a new sleeper")
    board.wait_prop("init.svc.sleeper", "running")
    assert re.search(r"service 'sleeper' \(pid \d+\) was killed by signal 9", board.log())

    # One that keeps dying waits, longer each time, in the restarting state.
    board.wait_prop("init.svc.crasher", "restarting")
    assert board.log().count("service 'crasher' started") >= 1

    # A oneshot service runs once; credentials come from user and group.
    board.wait_prop("init.svc.once", "stopped")
    assert board.read("/data/once") == "once\n"
    board.wait_for(lambda: "ids: 1000 1001 1001 3003 3004" in board.log("console"), what="the ids service's output")

    # A disabled service waits for a request.
    assert board.getprop("init.svc.lazy", "none") == "none"
    board.setprop("ctl.start", "lazy")
    board.wait_prop("init.svc.lazy", "running")
    lazy = board.wait_for(lambda: pid_of(board, "sleep 1002"), what="the lazy service")
    board.setprop("ctl.restart", "lazy")
    board.wait_for(lambda: pid_of(board, "sleep 1002") not in (None, lazy), what="a restarted lazy service")
    board.wait_prop("init.svc.lazy", "running")
    board.run("stop", "lazy")  # the shell's way of saying ctl.stop
    board.wait_prop("init.svc.lazy", "stopped")
    assert pid_of(board, "sleep 1002") is None
    assert board.run("start", "lazy", "no-such-service", check=False).returncode == 1
    board.wait_prop("init.svc.lazy", "running")
    board.setprop("ctl.stop", "lazy")
    board.wait_prop("init.svc.lazy", "stopped")

    # A property trigger fires once all its conditions hold.
    board.setprop("test.go", "1")
    board.setprop("test.ready", "anything")
    board.wait_prop("test.went", "yes")
    board.wait_prop("init.svc.lazy", "running")


PLATFORM = """
    service always /usr/bin/sleep 1003
        class core
"""

BOOT = """
    service later /usr/bin/sleep 1004
        class main
    service on-air /usr/bin/sleep 1005
        class main
        disabled

    on boot
        setprop test.booted yes
    on property:ro.boot.unit=air
        start on-air
"""


@pytest.mark.parametrize("unit, boot, running", [
    ("air", False, {"always"}),
    ("air", True, {"always", "later", "on-air"}),
    ("ground", True, {"always", "later"}),
])
def test_boot_starts_the_units_services(make_board, tmp_path, unit, boot, running):
    # A platform service of class core (as the Binder service manager) lives in /system/etc/init.
    overlay(tmp_path, PLATFORM, "system/etc/init")
    board = make_board(unit=unit, boot=boot, overlay=[overlay(tmp_path, BOOT)])
    board.wait_prop("init.svc.always", "running")
    for name in ("always", "later", "on-air"):
        assert (board.getprop(f"init.svc.{name}", "none") == "running") == (name in running), name
    assert board.getprop("test.booted", "no") == ("yes" if boot else "no")


BAD = """
    service missing /system/bin/no-such-program
        class core
    this line means nothing
    service good /usr/bin/sleep 1006
        class core
        colour blue
"""


def test_bad_rc_lines_and_missing_programs_are_reported_and_init_keeps_serving(make_board, tmp_path):
    board = make_board(overlay=[overlay(tmp_path, BAD)])
    board.wait_prop("init.svc.good", "running")
    log = board.log()
    assert "cannot start service 'missing': /system/bin/no-such-program: No such file or directory" in log
    assert "/etc/init/test.rc:4: unknown option 'this' of service 'missing'" in log
    assert "/etc/init/test.rc:7: unknown option 'colour' of service 'good'" in log
    assert board.getprop("init.svc.missing") == "stopped"

    result = board.run("setprop", "ctl.start", "missing", check=False)
    assert result.returncode == 1 and "init refused it" in result.stderr
    result = board.run("setprop", "ctl.start", "no-such-service", check=False)
    assert result.returncode == 1
    assert "no service named 'no-such-service'" in board.log()
    board.setprop("test.after", "still served")
    assert board.getprop("test.after") == "still served"


def test_reboot_boots_the_board_again_and_shutdown_ends_it(make_board, tmp_path):
    board = make_board(overlay=[overlay(tmp_path, SERVICES)])
    board.wait_prop("init.svc.sleeper", "running")
    before = board.wait_for(lambda: pid_of(board, "sleep 1001"), what="the sleeper")
    board.setprop("persist.test.reboot", "kept")
    board.setprop("test.reboot", "forgotten")
    stray = board.popen("sleep", "1007")
    board.wait_for(lambda: pid_of(board, "sleep 1007"), what="a program started from outside")

    rebooting = board.popen("reboot", "recovery")
    assert rebooting.wait(timeout=30) != 0  # ended by the reboot, as everything but the board's command
    board.wait_for(lambda: board.log().count("booting the air unit") == 2, what="the second boot")
    board.wait_prop("init.svc.sleeper", "running")
    assert board.getprop("persist.test.reboot") == "kept"
    assert board.getprop("test.reboot", "unset") == "unset"
    assert pid_of(board, "sleep 1001") not in (None, before)
    assert stray.wait(timeout=30) != 0  # every other program of the board ended with it
    assert "reboot (reboot,recovery)" in board.log()

    assert board.run("setprop", "sys.powerctl", "off", check=False).returncode == 1
    board.popen("reboot", "-p")
    assert board.launcher.wait(timeout=30) == 0


def test_properties_given_to_a_board_hold_before_its_services_start(make_board, tmp_path):
    rc = """
        service early /bin/sh -c "echo type=$(getprop ril.qv.qvmodule.device.type)"
            class core
            oneshot
    """
    board = make_board(overlay=[overlay(tmp_path, rc)],
                       props={"ril.qv.qvmodule.device.type": "0", "test.quoted": 'a "b" \\c'})
    board.wait_for(lambda: "type=0" in board.log("console"), what="the service's output")
    assert board.getprop("test.quoted") == 'a "b" \\c'
