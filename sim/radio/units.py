"""The two units of a link as the launcher drives them: boards, the flight controller's port, ground control.

Shared by scripts/link and the end-to-end tests, so that both put the link together the same way:

    Unit(...)                 a booted board (scripts/board) with the simulated modem, driven from outside
    SerialBridge              the air unit's /dev/ttyS0: a pty of the board whose far side the launcher holds
    GroundControlRelay        UDP between the host's ground station and the ground unit's port 14550
    FlightController          a few lines of pymavlink playing an autopilot on a serial stream
    pair(...)                 the operator's pairing: "ZOR_CONNECT" with auto_paired, then the match code
"""

import contextlib
import fcntl
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import termios
import threading
import time
from pathlib import Path

from radio import network_of

ROOT = Path(__file__).resolve().parent.parent.parent
BOARD_PATH = "/system/bin:/sim:/usr/sbin:/usr/bin"
PYTHON = ROOT / "build" / "venv" / "bin" / "python"
TIOCGPTN = 0x80045430
TIOCSPTLCK = 0x40045431
GROUND_CONTROL_PORT = 14550  # kov's port for ground control on the ground unit, and where ground stations listen
GROUND_CONTROL_SYSTEM, GROUND_CONTROL_COMPONENT = 255, 0  # ground control's ids in kov's link configuration
ZOR_SLAVE = (1, 89)
MATCH_CODE_UEVENT = ("change@/devices/platform/matchcode", "ACTION=change", "DEVPATH=/devices/platform/matchcode",
                     "SUBSYSTEM=platform", "MATCHCODE_STATE=UP")
DAEMONS = ("rvxd", "kov", "zor")


def wait_until(predicate, timeout, what):
    """Polls predicate() until it is true (returned), or raises TimeoutError naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.05)


def make_raw(fd):
    attrs = termios.tcgetattr(fd)
    attrs[0] &= ~(termios.IGNBRK | termios.BRKINT | termios.PARMRK | termios.ISTRIP | termios.INLCR |
                  termios.IGNCR | termios.ICRNL | termios.IXON)
    attrs[1] &= ~termios.OPOST
    attrs[2] &= ~(termios.CSIZE | termios.PARENB)
    attrs[2] |= termios.CS8
    attrs[3] &= ~(termios.ECHO | termios.ECHONL | termios.ICANON | termios.ISIG | termios.IEXTEN)
    attrs[6][termios.VMIN] = 1
    attrs[6][termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


def _descendants(pid):
    todo, found = [pid], []
    while todo:
        p = todo.pop()
        try:
            children = [int(c) for c in Path(f"/proc/{p}/task/{p}/children").read_text().split()]
        except OSError:
            children = []
        found += children
        todo += children
    return found


class Unit:
    """A booted board of one unit, started by scripts/board and driven from outside through nsenter."""

    def __init__(self, unit, build, data, log, overlays=(), chip_id=None):
        self.unit, self.build, self.data, self.log = unit, Path(build), Path(data), Path(log)
        self.overlays = [str(o) for o in overlays]
        self.chip_id = chip_id
        self.launcher = None
        self.init_pid = None

    def start(self, timeout=30):
        self.log.mkdir(parents=True, exist_ok=True)
        argv = [sys.executable, str(ROOT / "scripts" / "board"), "--build", str(self.build), "--unit", self.unit,
                "--data", str(self.data), "--log", str(self.log), "--boot",
                "--overlay", str(self.build / "sim" / "overlay"), "--overlay", str(self.build / "sim" / "unit-overlay")]
        for overlay in self.overlays:
            argv += ["--overlay", overlay]
        self._stderr = open(self.log / "board.stderr", "ab")
        self.launcher = subprocess.Popen(argv + ["--", "/usr/bin/sleep", "infinity"], stdin=subprocess.DEVNULL,
                                         stdout=self._stderr, stderr=self._stderr, start_new_session=True)
        self.init_pid = wait_until(self._find_init, timeout, f"the {self.unit} board's init")
        if self.chip_id:
            set_chip_id(self, self.chip_id)
        return self

    def _find_init(self):
        if self.launcher.poll() is not None:
            raise RuntimeError(f"the {self.unit} board ended with status {self.launcher.returncode}; "
                               f"see {self.log / 'board.stderr'}")
        for pid in _descendants(self.launcher.pid):
            with contextlib.suppress(OSError):
                if Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[:1] == [b"/sim/init"]:
                    return pid
        return None

    def stop(self, timeout=20):
        if self.launcher is None:
            return
        if self.launcher.poll() is None:
            self.run("setprop", "sys.powerctl", "shutdown", check=False, timeout=timeout)
            try:
                self.launcher.wait(timeout)
            except subprocess.TimeoutExpired:
                self.launcher.send_signal(signal.SIGTERM)
                self.launcher.wait()
        self._stderr.close()
        self.launcher, self.init_pid = None, None

    def enter(self, argv, env=None):
        environment = {"PATH": BOARD_PATH, "HOME": "/data", "KOVLINK_UNIT": self.unit, **(env or {})}
        return (["nsenter", "-t", str(self.init_pid), "-U", "-m", "-n", "-i", "-u", "-p", "-r", "-w", "--",
                 "/usr/bin/env", "-i"] + [f"{k}={v}" for k, v in environment.items()] + [str(a) for a in argv])

    def run(self, *argv, check=True, timeout=60, input=None):
        result = subprocess.run(self.enter(argv), capture_output=True, text=True, timeout=timeout, input=input)
        if check and result.returncode != 0:
            raise RuntimeError(f"{' '.join(map(str, argv))} on the {self.unit} unit ended with "
                               f"{result.returncode}: {result.stderr.strip()}")
        return result

    def uevent(self, *fields):
        """A uevent as the kernel sends it (netlink port 0), which only the kernel's listeners accept."""
        text = "\0".join(fields).encode() + b"\0"
        code = ("import socket, struct\n"
                "s = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, 15)\n"
                "s.bind((0, 0))\n"
                f"t = {text!r}\n"
                "s.sendto(struct.pack('=IHHII', 16 + len(t), 16, 1, 0, 0) + t, (0, 0))\n")
        self.run("/usr/bin/python3", "-c", code)

    def pty(self, link):
        """A raw pty of the board whose board side is linked at `link`; returns the master's descriptor."""
        root = f"/proc/{self.init_pid}/root"
        master = os.open(f"{root}/dev/pts/ptmx", os.O_RDWR | os.O_NOCTTY)
        fcntl.ioctl(master, TIOCSPTLCK, struct.pack("i", 0))
        number = struct.unpack("I", fcntl.ioctl(master, TIOCGPTN, b"\0\0\0\0"))[0]
        # Held open, so that the master never sees a hang-up while the daemon reopens the port.
        self._held_slave = os.open(f"{root}/dev/pts/{number}", os.O_RDWR | os.O_NOCTTY)
        make_raw(self._held_slave)
        make_raw(master)
        with contextlib.suppress(FileNotFoundError):
            os.unlink(f"{root}{link}")
        os.symlink(f"/dev/pts/{number}", f"{root}{link}")
        return master


# What follows works on a Unit and on the test fixtures' boards alike: both give init_pid and run().

def set_chip_id(board, chip_id):
    """A unit's chip id is in sysfs from power-on; the master's first password derives from it."""
    sysfs = Path(f"/proc/{board.init_pid}/root/sys/tolva")
    sysfs.mkdir(exist_ok=True)
    (sysfs / "chip_id").write_text(chip_id + "\n")


def pids(board, name):
    return [int(p) for p in board.run("pgrep", "-x", name, check=False).stdout.split()]


def running(board, *names):
    return all(pids(board, name) for name in names)


def exists(board, path):
    return Path(f"/proc/{board.init_pid}/root{path}").exists()


def at(board, command, port="/dev/TTYRVX10", timeout=10):
    """Sends one AT command on a port that no daemon uses and returns the modem's answer ("" without one)."""
    code = ("import os, select, sys, time\n"
            f"fd = os.open({port!r}, os.O_RDWR | os.O_NOCTTY)\n"
            f"os.write(fd, {(command + chr(13)).encode()!r})\n"
            f"deadline, out = time.monotonic() + {timeout}, b''\n"
            "while not (b'OK' in out or b'ERROR' in out) and time.monotonic() < deadline:\n"
            "    if select.select([fd], [], [], 0.2)[0]:\n"
            "        out += os.read(fd, 4096)\n"
            "print(out.decode(errors='replace'))\n")
    return board.run("/usr/bin/python3", "-c", code, timeout=timeout + 20, check=False).stdout


class SerialBridge:
    """Joins two pty masters byte for byte (the board's serial port and a pty for an outside autopilot)."""

    def __init__(self, a, b):
        self.fds = (a, b)
        self._stop_r, self._stop_w = os.pipe()
        self._thread = threading.Thread(target=self._run, daemon=True, name="serial")
        self._thread.start()

    def _run(self):
        a, b = self.fds
        while True:
            ready, _, _ = select.select([a, b, self._stop_r], [], [])
            if self._stop_r in ready:
                return
            for src, dst in ((a, b), (b, a)):
                if src in ready:
                    try:
                        data = os.read(src, 65536)
                    except OSError:
                        data = b""  # the outside side has nobody attached yet: nothing to pass on
                    if data:
                        with contextlib.suppress(OSError):
                            os.write(dst, data)

    def stop(self):
        os.write(self._stop_w, b"x")
        self._thread.join(timeout=5)


class GroundControlRelay:
    """UDP between a ground station on the host (127.0.0.1:14550) and ground control's port of the ground unit.

    The ground unit's daemon answers whoever sent to it last, so the relay greets it with an empty datagram
    every second (a daemon that restarted learns the address again). Frames from the unit go to the host's
    port 14550; what the ground station answers goes back to the unit. `observe(frames)` sees every datagram
    from the unit, `send(bytes)` speaks to the unit as ground control."""

    @staticmethod
    def claim(host_port):
        """The relay's own host socket, taken before anything boots; OSError with a one-line text when in use."""
        host = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            host.bind(("127.0.0.1", host_port))
        except OSError as e:
            host.close()
            raise OSError(e.errno, f"UDP port 127.0.0.1:{host_port} is in use (is another link running?)")
        return host

    def __init__(self, ground_pid, host, station=("127.0.0.1", GROUND_CONTROL_PORT)):
        self.station = station
        self.host = host
        with network_of(ground_pid):
            self.unit = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.unit.connect(("127.0.0.1", GROUND_CONTROL_PORT))
        self.observers = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True, name="ground-control")
        self._thread.start()

    def send(self, data):
        with contextlib.suppress(OSError):
            self.unit.send(data)

    def _run(self):
        last_greeting = 0.0
        while not self._stop.is_set():
            now = time.monotonic()
            if now - last_greeting >= 1.0:
                self.send(b"")
                last_greeting = now
            ready, _, _ = select.select([self.host, self.unit], [], [], 0.2)
            if self.unit in ready:
                with contextlib.suppress(OSError):
                    data = self.unit.recv(65536)
                    for observer in list(self.observers):
                        observer(data)
                    self.host.sendto(data, self.station)
            if self.host in ready:
                with contextlib.suppress(OSError):
                    data, source = self.host.recvfrom(65536)
                    if source[0] == "127.0.0.1":
                        self.send(data)

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=5)
        self.host.close()
        self.unit.close()


class FlightController:
    """A flight controller (system 1, component 1) on a serial stream: heartbeat at 1 Hz, attitude at 10 Hz,
    position at 5 Hz, and a COMMAND_ACK (accepted) for every COMMAND_LONG addressed to it."""

    def __init__(self, fd):
        from pymavlink.dialects.v20 import common as mavlink
        self.mavlink = mavlink
        self.fd = fd
        self.mav = mavlink.MAVLink(self, srcSystem=1, srcComponent=1)
        self.commands = []
        self.received = bytearray()  # every byte that reached it, for a look at the stream itself
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True, name="flight-controller")
        self._thread.start()

    def write(self, data):  # pymavlink's file interface
        with contextlib.suppress(OSError):
            os.write(self.fd, data)

    def _run(self):
        m, start, tick = self.mavlink, time.monotonic(), 0
        while not self._stop.is_set():
            t = time.monotonic() - start
            if tick % 10 == 0:
                self.mav.heartbeat_send(m.MAV_TYPE_QUADROTOR, m.MAV_AUTOPILOT_GENERIC, 0, 0, m.MAV_STATE_ACTIVE)
            self.mav.attitude_send(int(t * 1000) & 0xFFFFFFFF, 0.01, -0.02, t % 6.28, 0, 0, 0.1)
            if tick % 2 == 0:
                self.mav.global_position_int_send(int(t * 1000) & 0xFFFFFFFF, 473977420, 85455940, 488000,
                                                  20000, 0, 0, 0, int(t * 100) % 36000)
            tick += 1
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:
                    data = b""
                self.received += data
                for msg in self.mav.parse_buffer(data) or []:
                    if msg.get_type() == "COMMAND_LONG" and msg.target_system in (0, 1) \
                            and msg.target_component in (0, 1):
                        self.commands.append(msg)
                        self.mav.command_ack_send(msg.command, m.MAV_RESULT_ACCEPTED)

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=5)


def param_ext_set(target, param_id, value, seq=0):
    """A PARAM_EXT_SET from ground control, as bytes (value: bytes of at most 128)."""
    from pymavlink.dialects.v20 import common as mavlink
    mav = mavlink.MAVLink(None, srcSystem=GROUND_CONTROL_SYSTEM, srcComponent=GROUND_CONTROL_COMPONENT)
    mav.seq = seq
    msg = mavlink.MAVLink_param_ext_set_message(target[0], target[1], param_id.encode(),
                                                 value if isinstance(value, bytes) else value.encode(),
                                                 mavlink.MAV_PARAM_EXT_TYPE_CUSTOM)
    return msg.pack(mav)


class Acks:
    """Collects the PARAM_EXT_ACKs that ground control receives through a relay."""

    def __init__(self, relay):
        from pymavlink.dialects.v20 import common as mavlink
        self.parser = mavlink.MAVLink(None)
        self.parser.robust_parsing = True
        self.acks = []
        self._cond = threading.Condition()
        relay.observers.append(self._observe)

    def _observe(self, data):
        for msg in self.parser.parse_buffer(data) or []:
            if msg.get_type() == "PARAM_EXT_ACK":
                with self._cond:
                    self.acks.append(msg)
                    self._cond.notify_all()

    def wait(self, param_id, timeout):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for ack in self.acks:
                    if ack.param_id == param_id:
                        self.acks.remove(ack)
                        return ack
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)


def paired(ground):
    return exists(ground, "/data/zor_paired_info")


def pair(air, ground, radio, send, wait_ack, say=print, timeout=120):
    """Pairs the units as an operator does. `send(bytes)` speaks as ground control, `wait_ack(param_id, seconds)`
    gives the next PARAM_EXT_ACK of that id (or None), `say` gets one line per stage. TimeoutError on a stall."""
    # byte 0 is not read; the pairing record follows it, and its first byte asks for the default password.
    value = b"\0\x01" + bytes(96)
    deadline = time.monotonic() + timeout
    while True:
        send(param_ext_set(ZOR_SLAVE, "ZOR_CONNECT", value))
        ack = wait_ack("ZOR_CONNECT", 3)
        if ack is not None and ack.param_result == 0:
            break
        if time.monotonic() > deadline:
            raise TimeoutError("the ground unit never acknowledged ZOR_CONNECT")
    say("pairing: the ground unit took ZOR_CONNECT (auto_paired) and listens on the default password")
    air.uevent(*MATCH_CODE_UEVENT)
    say("pairing: match code raised on the air unit (uevent MATCHCODE_STATE=UP)")
    if radio.wait_up(timeout) is None:
        raise TimeoutError(f"the radio never came up: {radio.state().reason}")
    say("pairing: the air unit sends its new password over the default link")
    wait_until(lambda: paired(ground), timeout, "the ground unit's pairing record")
    say("pairing: the ground unit stored the new password")
    link = radio.wait(lambda lk: lk.up and lk.air.password == lk.ground.password
                      and lk.air.password == _password(air), timeout)
    if link is None:
        raise TimeoutError(f"the radio never came up on the new password: {radio.state().reason}")
    say("pairing: done, both modems use the new password and the radio is up")


def _password(air):
    path = Path(f"/proc/{air.init_pid}/root/data/zor_password")
    return path.read_text()[:8].upper() if path.exists() else None
