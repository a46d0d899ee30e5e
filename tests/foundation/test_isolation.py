"""A board is a machine of its own: none of the host's processes, network interfaces or devices show in it."""

import os
import subprocess


def test_the_board_sees_none_of_the_hosts_processes_interfaces_or_devices(board, tmp_path):
    # A host process with a name of its own, which must not show on the board.
    marker = subprocess.Popen(["sleep", "3600.12345"])
    try:
        listing = board.sh("for p in /proc/[0-9]*; do tr '\\0' ' ' < $p/cmdline; echo; done").stdout
    finally:
        marker.kill()
        marker.wait()
    assert "sleep infinity" in listing  # the board's own command is seen
    assert "3600.12345" not in listing
    board_pids = board.sh("ls -d /proc/[0-9]* | wc -l").stdout
    assert int(board_pids) < 20

    board_links = set(board.run("ls", "/sys/class/net", check=False).stdout.split()) | {
        line.split(":")[1].strip().split("@")[0] for line in board.run("ip", "-o", "link").stdout.splitlines()}
    # The host's sysfs lists the host's interfaces, also to tests that run in a network of their own.
    host_links = set(os.listdir("/sys/class/net"))
    assert board_links == {"lo"}, board_links
    assert host_links - {"lo"} == host_links - board_links

    board_dev = set(board.run("ls", "-A", "/dev").stdout.split())
    host_only = {"kmsg", "mem", "sda", "nvme0", "vda", "loop0", "tty0", "console", "fuse", "kvm", "input"}
    assert not (board_dev & host_only), board_dev & host_only
    assert not (board_dev & (set(os.listdir("/dev")) - {"null", "zero", "full", "random", "urandom", "tty", "ptmx",
                                                       "pts", "shm", "fd", "stdin", "stdout", "stderr", "core",
                                                       "log", "socket"}))


def test_only_the_boards_own_network_settings_can_be_changed(board):
    for path in ("/proc/sys/kernel/hostname", "/proc/sys/fs/protected_regular", "/proc/sys/vm/swappiness"):
        result = board.sh(f"cat {path} > {path}", check=False)
        assert result.returncode != 0 and "Read-only file system" in result.stderr, path
    with open("/proc/sys/net/ipv4/ip_forward") as f:
        host = f.read()
    other = "0\n" if host == "1\n" else "1\n"
    board.sh(f"echo {other.strip()} > /proc/sys/net/ipv4/ip_forward")
    assert board.read("/proc/sys/net/ipv4/ip_forward") == other
    with open("/proc/sys/net/ipv4/ip_forward") as f:
        assert f.read() == host
