"""The USB-state managers on a booted board: log service instances started and stopped through init as the USB
gadget's state changes. The instances are stand-ins (sleep) under the unit's service names; the gadget's sysfs
files are files the test writes, its state changes kernel uevents the test injects."""

import signal
import textwrap

import pytest

import boards
from boards import wait_for

PORTS = "/sys/class/android_usb/f_serial/serial_port_num"
STATE = "/sys/class/android_usb/android0/state"
MANAGERS = {"mla": "qv-mla-manager", "lmc": "qv-lmc-manager"}


def stand_ins(tmp_path, kind):
    """/etc/init files whose six instances of the kind sleep instead of serving a port."""
    tree = tmp_path / "overlay"
    (tree / "etc" / "init").mkdir(parents=True)
    rc = "".join(textwrap.dedent(f"""\
        service qv-pex-{kind}{n} /bin/sleep 600
            class main
            disabled

        """) for n in range(6))
    (tree / "etc" / "init" / f"qv-pex-{kind}.rc").write_text(rc)
    return tree


def state(board, kind, n):
    return board.getprop(f"init.svc.qv-pex-{kind}{n}")


def running(board, kind):
    return [n for n in range(6) if state(board, kind, n) == "running"]


def start_manager(board, kind, tmp_path, env=None):
    out = open(tmp_path / f"{kind}.out", "w")
    manager = board.popen(f"/system/bin/{MANAGERS[kind]}", stdout=out, stderr=out, env=env)
    # Uevents sent before the monitor listens are not seen.
    wait_for(lambda: "fxt_handle_monitor_usb_loop listening" in board.run("logcat", "-d", check=False).stdout, 60,
             "the manager's uevent monitor")
    return manager


def manager_pid(board, kind):
    return board.run("pidof", MANAGERS[kind], check=False).stdout.strip()


@pytest.fixture(params=sorted(MANAGERS))
def managed(request, make_board, tmp_path):
    kind = request.param
    board = make_board(boot=True, overlay=[stand_ins(tmp_path, kind)])
    board.sh(f"mkdir -p /sys/class/android_usb/f_serial /sys/class/android_usb/android0")
    return kind, board


def test_configured_at_start_skips_the_factory_port_then_follows_the_usb_state(managed, tmp_path):
    kind, board = managed
    board.write(PORTS, "3\n")
    board.write(STATE, "CONFIGURED\n")
    board.setprop("fxt.normal.fxt.switch_status", "1")
    # Instances that run before the manager starts are stopped by its start-up check, the factory port's too.
    for n in (0, 4):
        board.setprop("ctl.start", f"qv-pex-{kind}{n}")
        board.wait_prop(f"init.svc.qv-pex-{kind}{n}", "running")
    manager = start_manager(board, kind, tmp_path)
    try:
        wait_for(lambda: running(board, kind) == [1, 2], 30, "instances 1 and 2 alone")

        board.uevent("change@/devices/virtual/android_usb/android0", "USB_STATE=DISCONNECTED")
        wait_for(lambda: running(board, kind) == [], 30, "every instance stopped")

        # A later CONFIGURED reads the port count again.
        board.write(PORTS, "9\n")  # more ports than instances: all six
        board.setprop("fxt.normal.fxt.switch_status", "0")
        board.uevent("change@/devices/virtual/android_usb/android0", "USB_STATE=CONFIGURED")
        wait_for(lambda: running(board, kind) == [0, 1, 2, 3, 4, 5], 60, "all six instances")
        board.uevent("change@/devices/virtual/android_usb/android0", "USB_STATE=DISCONNECTED")
        wait_for(lambda: running(board, kind) == [], 30, "all six stopped")
        assert manager.poll() is None
    finally:
        if manager.poll() is None:
            board.run("kill", "-TERM", manager_pid(board, kind), check=False)
    assert manager.wait(10) == 0


@pytest.mark.parametrize("ports", ["", "x", None])
def test_no_serial_port_starts_nothing(make_board, tmp_path, ports):
    board = make_board(boot=True, overlay=[stand_ins(tmp_path, "lmc")])
    board.sh("mkdir -p /sys/class/android_usb/f_serial /sys/class/android_usb/android0")
    if ports is not None:
        board.write(PORTS, ports)
    board.write(STATE, "CONFIGURED\n")
    manager = start_manager(board, "lmc", tmp_path)
    try:
        wait_for(lambda: "usb_config_now not serial" in board.run("logcat", "-d", check=False).stdout, 30,
                 "the manager's check of the ports")
        assert running(board, "lmc") == []
    finally:
        board.run("kill", "-TERM", manager_pid(board, "lmc"), check=False)
    assert manager.wait(10) == 0


def test_sigusr2_restarts_the_agents_or_ends_the_client_manager(managed, tmp_path):
    kind, board = managed
    board.write(PORTS, "2\n")
    board.write(STATE, "CONFIGURED\n")
    manager = start_manager(board, kind, tmp_path)
    wait_for(lambda: running(board, kind) == [0, 1], 30, "instances 0 and 1")
    pids = board.run("pidof", "sleep").stdout.split()  # the instances' and other sleepers of the board
    board.run("kill", "-USR2", manager_pid(board, kind))
    if kind == "lmc":
        assert manager.wait(10) == 0
        return
    # The agents are stopped and started again, and the manager goes on.
    wait_for(lambda: running(board, kind) == [], 30, "the instances stopped")
    wait_for(lambda: running(board, kind) == [0, 1], 30, "the instances started again")
    assert len(set(board.run("pidof", "sleep").stdout.split()) - set(pids)) == 2  # two new processes
    assert manager.poll() is None
    board.run("kill", "-TERM", manager_pid(board, kind))
    assert manager.wait(10) == 0


@pytest.mark.parametrize("signo", [signal.SIGSEGV, signal.SIGBUS])
def test_a_crash_signal_ends_the_manager_as_a_crash(make_board, tmp_path, signo):
    board = make_board(boot=True, overlay=[stand_ins(tmp_path, "mla")])
    # A sanitizer build would take the signal for a fault of its own: here it is to reach the program.
    env = {name: f"{value}:handle_segv=0:handle_sigbus=0" for name, value in boards._sanitizer_env().items()}
    manager = start_manager(board, "mla", tmp_path, env=env)
    wait_for(lambda: manager_pid(board, "mla"), 30, "the manager")
    board.run("kill", f"-{signo.name[3:]}", manager_pid(board, "mla"))
    status = manager.wait(10)
    assert status in (-signo, 128 + signo), status
