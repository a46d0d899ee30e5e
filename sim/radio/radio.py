"""The OFDM radio between an air and a ground board.

The radio is the interface `kxn40` on each board (air 192.168.0.1, ground 192.168.0.2), the two ends of one veth
pair. Like the real radio, it carries packets only while both modems are on (+CFUN 1), in opposite roles (the
AOCN device type of ^DAOCNDI: 0 master, 1 slave) and on the same access password (^DAPI). The radio learns
each modem's state through the simulated modem's control socket and makes the modems report what follows from
it: access and sync on every change, both in reports (^DACSI, ^DSYSI) and in what their queries answer (^DACS?,
^DSYS?), and their radio parameters (^DRPRI) once a second while their reports are on (^DRPR 1) and the link
is up.

    radio = Radio(air_init_pid, ground_init_pid)   # kxn40 on both boards, down
    radio.start()                                  # follows the modems until stop()
    radio.wait_up(30); radio.state()               # Link(up, reason, air, ground)
    radio.jam(True)                                # the air between them fails, whatever the modems say

It enters the boards' network namespaces, so it runs as root, or in the user namespace that an ordinary user's
launcher shares with its boards (userns.enter()). It leaves the host's own network alone: the veth pair is made
inside the air board and its other end moved straight into the ground board.
"""

import contextlib
import ctypes
import os
import socket
import subprocess
import threading
import time
from dataclasses import dataclass, field

INTERFACE = "kxn40"
ADDRESSES = {"air": "192.168.0.1", "ground": "192.168.0.2"}
PREFIX = 24
MODEM_CONTROL = "\0rvx-modem-ctl"
POLL_S = 0.2
REPORT_PERIOD_S = 1.0
CONTROL_TIMEOUT_S = 0.5
CLONE_NEWNET = 0x40000000
DEVICE_TYPES = {"0": "master", "1": "slave"}

# A good link as the modem reports it: antenna, earfcn (replaced by the configured one), cell, RSRP, SINR...
RADIO_PARAMS = '1,{earfcn},1,"-60",90,"-80","-9","20",100,"23",1000,500,0,10,50,12'


@contextlib.contextmanager
def network_of(pid):
    """Sockets made inside this block belong to the network namespace of process `pid` (this thread only)."""
    libc = ctypes.CDLL(None, use_errno=True)
    own = os.open(f"/proc/self/task/{threading.get_native_id()}/ns/net", os.O_RDONLY)
    target = os.open(f"/proc/{pid}/ns/net", os.O_RDONLY)
    try:
        if libc.setns(target, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), f"cannot enter the network of process {pid}")
        try:
            yield
        finally:
            libc.setns(own, CLONE_NEWNET)
    finally:
        os.close(own)
        os.close(target)


def ip(pid, *args):
    """Runs ip(8) in the network namespace of `pid`, as root of the boards' user namespace (who may move links
    between boards)."""
    result = subprocess.run(["nsenter", "-t", str(pid), "-n", "--", "ip", *map(str, args)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"ip {' '.join(map(str, args))}: {result.stderr.strip()}")
    return result.stdout


def cable(first_pid, second_pid, addresses, up=False):
    """`kxn40` of two boards as the two ends of one veth pair, each end with its address of `addresses` (/24).
    The Radio below raises the link only while the modems would carry it; up=True raises it at once."""
    ip(first_pid, "link", "add", INTERFACE, "type", "veth", "peer", "name", INTERFACE, "netns", second_pid)
    for pid, address in zip((first_pid, second_pid), addresses):
        ip(pid, "addr", "add", f"{address}/{PREFIX}", "dev", INTERFACE)
        ip(pid, "link", "set", "lo", "up")
        if up:
            ip(pid, "link", "set", INTERFACE, "up")


@dataclass
class ModemState:
    """What the radio needs of one modem; None fields: the modem did not answer."""
    on: bool = False
    role: str = None
    password: str = None
    reports: bool = False
    earfcn: str = "0"
    access: str = None  # the state fields of ^DACS and ^DSYS, as the modem's queries answer them
    sync: str = None

    def why_not_with(self, other):
        """Why these two modems cannot hear each other, or "" when they can."""
        if self.role is None or other.role is None:
            return "a modem does not answer"
        if not (self.on and other.on):
            return "a modem is off"
        if self.role == other.role:
            return f"both modems are {self.role}s"
        if self.password != other.password or not self.password:
            return "the access passwords differ"
        return ""


@dataclass
class Link:
    up: bool
    reason: str
    air: ModemState = field(default_factory=ModemState)
    ground: ModemState = field(default_factory=ModemState)


class ModemControl:
    """The control socket of one board's simulated modem."""

    def __init__(self, pid, name):
        with network_of(pid):
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(f"\0kxn40-radio-{name}-{os.getpid()}-{time.monotonic_ns()}")
        self.sock.settimeout(CONTROL_TIMEOUT_S)

    def command(self, line):
        """The modem's answer, or None when it is not there or silent."""
        try:
            self.sock.sendto(line.encode(), MODEM_CONTROL)
            return self.sock.recv(65536).decode(errors="replace")
        except OSError:
            return None

    def urc(self, text):
        self.command("urc 0 " + text.replace("\r", "\\r").replace("\n", "\\n"))

    def set_state(self, word, state):
        """Sets the state field of ^DACS or ^DSYS (the second), leaving the report switch (the first)."""
        current = self.command(f"get {word}")
        if current is not None and current != "ERROR":
            self.command(f"set {word} {current.split(',')[0]},{state}")

    def state(self):
        values = {}
        for word in ("+CFUN", "^DAOCNDI", "^DAPI", "^DRPR", "^DRPC", "^DACS", "^DSYS"):
            answer = self.command(f"get {word}")
            if answer is None or answer == "ERROR":
                return ModemState()
            values[word] = answer
        fields = values["^DAOCNDI"].split(",")
        return ModemState(on=values["+CFUN"].strip() == "1",
                          role=DEVICE_TYPES.get(fields[1].strip() if len(fields) > 1 else "", "unknown"),
                          password=values["^DAPI"].strip().strip('"'),
                          reports=values["^DRPR"].strip() == "1",
                          earfcn=values["^DRPC"].split(",")[0].strip() or "0",
                          access=_second(values["^DACS"]), sync=_second(values["^DSYS"]))

    def close(self):
        self.sock.close()


def _second(value):
    fields = value.split(",")
    return fields[1].strip() if len(fields) > 1 else None


class Radio:
    def __init__(self, air_pid, ground_pid):
        self.pids = {"air": air_pid, "ground": ground_pid}
        self._make_interfaces()
        self.modems = {unit: ModemControl(pid, unit) for unit, pid in self.pids.items()}
        self._jammed = False
        self._link = Link(False, "not started")
        self._reported = {unit: None for unit in self.pids}  # the access state each modem last reported
        self._last_params = 0.0
        self._cond = threading.Condition()
        self._stop = threading.Event()
        self._thread = None

    def _make_interfaces(self):
        # The addresses are there from the start, so that a daemon can bind them while the radio is down.
        cable(self.pids["air"], self.pids["ground"], (ADDRESSES["air"], ADDRESSES["ground"]))

    def _carry(self, up):
        for pid in self.pids.values():
            ip(pid, "link", "set", INTERFACE, "up" if up else "down")

    def start(self):
        self._thread = threading.Thread(target=self._run, name="radio", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        if self._thread:
            self._thread.join(timeout=10)
        for modem in self.modems.values():
            modem.close()

    def jam(self, on):
        """Makes the air fail (the link drops whatever the modems say) or clears it again."""
        with self._cond:
            self._jammed = on

    def state(self):
        with self._cond:
            return self._link

    def wait(self, predicate, timeout):
        """Waits until predicate(Link) holds; the last Link seen, or None at the deadline."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while not predicate(self._link):
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)
            return self._link

    def wait_up(self, timeout=30):
        return self.wait(lambda link: link.up, timeout)

    def wait_down(self, timeout=30):
        return self.wait(lambda link: not link.up, timeout)

    def _run(self):
        carrying = None
        while not self._stop.is_set():
            air, ground = self.modems["air"].state(), self.modems["ground"].state()
            reason = "jammed" if self._jammed else air.why_not_with(ground)
            up = reason == ""
            if up != carrying:
                self._carry(up)
                carrying = up
            self._report(up, {"air": air, "ground": ground})
            with self._cond:
                self._link = Link(up, reason or "up", air, ground)
                self._cond.notify_all()
            self._stop.wait(POLL_S)

    def _report(self, up, states):
        flag = 1 if up else 0
        for unit, modem in self.modems.items():
            # The queries answer the link as it is, on or off, also after the modem started again.
            for word, field in (("^DACS", states[unit].access), ("^DSYS", states[unit].sync)):
                if field is not None and field != str(flag):
                    modem.set_state(word, flag)
            # A modem that was off (or reset) reports afresh once it is on again.
            if not states[unit].on:
                self._reported[unit] = None
            elif self._reported[unit] != flag:
                modem.urc(f"\r\n^DACSI: {flag}\r\n")
                modem.urc(f"\r\n^DSYSI: {flag}\r\n")
                self._reported[unit] = flag
        now = time.monotonic()
        if up and now - self._last_params >= REPORT_PERIOD_S:
            self._last_params = now
            for unit, modem in self.modems.items():
                if states[unit].reports:
                    modem.urc("\r\n^DRPRI: " + RADIO_PARAMS.format(earfcn=states[unit].earfcn) + "\r\n")


def main():
    import argparse
    parser = argparse.ArgumentParser(description="Joins two running boards by the simulated radio.")
    parser.add_argument("air_pid", type=int, help="the process id of the air board's init")
    parser.add_argument("ground_pid", type=int, help="the process id of the ground board's init")
    args = parser.parse_args()
    radio = Radio(args.air_pid, args.ground_pid).start()
    last = None
    try:
        while True:
            link = radio.wait(lambda lk: (lk.up, lk.reason) != last, 3600)
            if link:
                last = (link.up, link.reason)
                print(f"radio: {'up' if link.up else 'down'} ({link.reason})", flush=True)
    except KeyboardInterrupt:
        radio.stop()


if __name__ == "__main__":
    main()
