#!/usr/bin/env python3
"""The user namespace in which boards live, for root and for an ordinary user alike.

A board's programs run as root and as the unit's service users, so a board needs a user namespace in which 0 is
its caller and 1..65535 map onto a range of ids outside. Root maps its own ids; an ordinary user asks newuidmap
and newgidmap for the range that /etc/subuid and /etc/subgid give it.

scripts/board makes one namespace per board when its caller is not already root in one. A program that drives
boards from outside (the system tests, scripts/link, the benchmarks) calls enter() first, while it has a single
thread: as an ordinary user it then is root of a user namespace of its own, with a network of its own, so that
the boards it starts share that namespace and it reaches their ptys, files and networks as their root does,
never through the host's permissions. Sockets made before enter() stay in the host's network.
"""

import ctypes
import os
import shutil
import subprocess
import threading

SUB_RANGE = 65535  # ids 1..65535 inside map onto a sub-range outside
CLONE_NEWUSER = 0x10000000
CLONE_NEWNET = 0x40000000


class Refused(Exception):
    """What is missing for a user namespace, in one line with what to do about it."""


def in_initial_user_namespace():
    with open("/proc/self/uid_map") as f:
        return f.read().split() == ["0", "0", "4294967295"]


def needs_own():
    """True when a board needs a user namespace of its own: its caller is not root of one already."""
    return os.geteuid() != 0 or in_initial_user_namespace()


def _user_name(uid):
    import pwd
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return str(uid)


def _sub_range(path, names):
    """First id of a range of at least SUB_RANGE ids for one of `names` in /etc/subuid or /etc/subgid, or None."""
    try:
        with open(path) as f:
            for line in f:
                fields = line.strip().split(":")
                if len(fields) == 3 and fields[0] in names and fields[1].isdigit() and fields[2].isdigit() \
                        and int(fields[2]) >= SUB_RANGE:
                    return int(fields[1])
    except OSError:
        pass
    return None


def id_ranges():
    """(first uid, first gid) of the caller's ranges; Refused when it has none that newuidmap can give."""
    uid = os.getuid()
    if uid == 0:
        return (_sub_range("/etc/subuid", ("root", "0")) or 100000, _sub_range("/etc/subgid", ("root", "0")) or 100000)
    name = _user_name(uid)
    names = (name, str(uid))
    ubase, gbase = _sub_range("/etc/subuid", names), _sub_range("/etc/subgid", names)
    if ubase is None or gbase is None:
        raise Refused(f"user {name} has no range of {SUB_RANGE + 1} subordinate ids: run 'sudo usermod "
                      f"--add-subuids 100000-165535 --add-subgids 100000-165535 {name}' (a range that no other "
                      "user has), then try again")
    for tool in ("newuidmap", "newgidmap"):
        if not shutil.which(tool):
            raise Refused(f"{tool} is missing: run 'sudo apt-get install uidmap'")
    return ubase, gbase


def write_id_maps(pid, ranges):
    """Maps 0 onto the caller and 1..65535 onto its range in the user namespace of process `pid`."""
    ubase, gbase = ranges
    if os.getuid() == 0:
        for kind, base in (("uid", ubase), ("gid", gbase)):
            with open(f"/proc/{pid}/{kind}_map", "w") as f:
                f.write(f"0 0 1\n1 {base} {SUB_RANGE}\n")
        return
    for tool, own, base in (("newuidmap", os.getuid(), ubase), ("newgidmap", os.getgid(), gbase)):
        result = subprocess.run([tool, str(pid), "0", str(own), "1", "1", str(base), str(SUB_RANGE)],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise Refused(f"{tool} failed ({result.stderr.strip() or result.returncode}): check the ranges in "
                          "/etc/subuid and /etc/subgid")


def unshare_refusal(errno):
    return Refused(f"cannot make a user namespace ({os.strerror(errno)}): allow them with "
                   "'sudo sysctl user.max_user_namespaces=15000' (and, where these exist, "
                   "'sudo sysctl kernel.unprivileged_userns_clone=1' or "
                   "'sudo sysctl kernel.apparmor_restrict_unprivileged_userns=0')")


def enter():
    """Makes this process root of a user namespace (and a network) of its own, unless it is root already.

    Call it while the process has one thread (setns into a user namespace and unshare need that). Refused says
    in one line what is missing."""
    if os.geteuid() == 0:
        return False
    if threading.active_count() > 1:
        raise Refused("the user namespace must be entered before any thread starts")
    ranges = id_ranges()
    libc = ctypes.CDLL(None, use_errno=True)
    me = os.getpid()
    go_r, go_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        # The maps of a namespace are written from outside it: this child stays in the host's namespace.
        os.close(go_w)
        status = 1
        try:
            if os.read(go_r, 1) == b"x":
                write_id_maps(me, ranges)
                status = 0
        except Refused as e:
            os.write(2, f"{e}\n".encode())
        finally:
            os._exit(status)
    os.close(go_r)
    failed = libc.unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0
    errno = ctypes.get_errno()
    os.write(go_w, b"-" if failed else b"x")
    os.close(go_w)
    _, status = os.waitpid(pid, 0)
    if failed:
        raise unshare_refusal(errno)
    if os.waitstatus_to_exitcode(status) != 0:
        raise Refused("the id maps of the user namespace could not be written: check /etc/subuid and /etc/subgid")
    # Programs on the host side (a relay, a test's own servers) may still talk to each other on loopback.
    subprocess.run(["ip", "link", "set", "lo", "up"], check=False, capture_output=True)
    return True


if __name__ == "__main__":
    # `userns.py check`: make test asks once, before it starts a board for each test program, so that a user
    # without a range reads the one line once instead of in every test's failure.
    import sys
    if sys.argv[1:] != ["check"]:
        sys.exit("usage: userns.py check")
    try:
        if needs_own():
            id_ranges()
    except Refused as e:
        sys.exit(f"tests: {e}")
