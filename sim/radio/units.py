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


def open_raw_pty(pts):
    """A new raw pty of the devpts at `pts` (a board's /dev/pts, seen from inside or through /proc/PID/root):
    (master, slave, number). The slave is held open too, so that the master never sees a hang-up while a
    program reopens the port."""
    master = os.open(f"{pts}/ptmx", os.O_RDWR | os.O_NOCTTY)
    try:
        fcntl.ioctl(master, TIOCSPTLCK, struct.pack("i", 0))
        number = struct.unpack("I", fcntl.ioctl(master, TIOCGPTN, b"\0\0\0\0"))[0]
        slave = os.open(f"{pts}/{number}", os.O_RDWR | os.O_NOCTTY)
    except OSError:
        os.close(master)
        raise
    make_raw(slave)
    make_raw(master)
    return master, slave, number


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


def enter_argv(init_pid, unit, argv, env=None):
    """The command line that runs `argv` on a board, in all its namespaces, with the board's environment and
    `env`. The board's user namespace is entered unless it is already the caller's (a launcher that entered a
    namespace of its own shares it with its boards, and joining one's own namespace is an error)."""
    environment = {"PATH": BOARD_PATH, "HOME": "/data", "KOVLINK_UNIT": unit, **(env or {})}
    user = [] if os.stat(f"/proc/{init_pid}/ns/user").st_ino == os.stat("/proc/self/ns/user").st_ino else ["-U"]
    return (["nsenter", "-t", str(init_pid), *user, "-m", "-n", "-i", "-u", "-p", "-r", "-w", "--",
             "/usr/bin/env", "-i"] + [f"{k}={v}" for k, v in environment.items()] + [str(a) for a in argv])


def launch(build, unit, data, log, boot=False, overlays=(), ptys=(), options=(), stderr=None, env=None,
           new_session=False, timeout=30):
    """Starts scripts/board holding the board open (its command only sleeps), for a caller that drives it from
    outside. Each link of `ptys` is a raw pty made before the board's init runs; `options` are further options
    of scripts/board. Returns the launcher (Popen),
    the pid of the board's init and {link: (master, slave, number)}; RuntimeError or TimeoutError when the board
    does not come up, with what it printed."""
    argv = [sys.executable, str(ROOT / "scripts" / "board"), "--build", str(build), "--unit", unit,
            "--data", str(data), "--log", str(log)] + (["--boot"] if boot else [])
    for overlay in overlays:
        argv += ["--overlay", str(overlay)]
    argv += [str(o) for o in options]
    ours = theirs = None
    if ptys:
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        argv += ["--pty-socket", str(theirs.fileno())]
        for link in ptys:
            argv += ["--pty", link]
    launcher = subprocess.Popen(argv + ["--", "/usr/bin/sleep", "infinity"], stdin=subprocess.DEVNULL,
                                stdout=stderr, stderr=stderr, env=env, start_new_session=new_session,
                                pass_fds=[theirs.fileno()] if theirs else [])

    def ended():
        if launcher.poll() is None:
            return None
        text = ""
        if stderr is not None and getattr(stderr, "name", None):
            stderr.flush()
            text = Path(stderr.name).read_text(errors="replace").strip()
        return RuntimeError(f"the {unit} board ended with status {launcher.returncode}" + (f": {text}" if text else ""))

    made = {}
    try:
        if theirs is not None:
            theirs.close()
            deadline = time.monotonic() + timeout
            while len(made) < len(ptys):
                if select.select([ours], [], [], 0.1)[0]:
                    message, fds, _, _ = socket.recv_fds(ours, 4096, 2)
                    if not message:
                        raise ended() or RuntimeError(f"the {unit} board made no pty")
                    link, number = message.decode().split("\0")
                    made[link] = (fds[0], fds[1], int(number))
                elif (error := ended()) is not None:
                    raise error
                elif time.monotonic() > deadline:
                    raise TimeoutError(f"timed out after {timeout} s waiting for the {unit} board's ptys")

        def find_init():
            if (error := ended()) is not None:
                raise error
            for pid in _descendants(launcher.pid):
                with contextlib.suppress(OSError):
                    if Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[:1] == [b"/sim/init"]:
                        return pid
            return None

        init_pid = wait_until(find_init, timeout, f"the {unit} board's init")
    except BaseException:
        with contextlib.suppress(OSError):
            launcher.kill()
        launcher.wait()
        for master, slave, _ in made.values():
            os.close(master)
            os.close(slave)
        raise
    finally:
        if ours is not None:
            ours.close()
    return launcher, init_pid, made


class Unit:
    """A booted board of one unit, started by scripts/board and driven from outside through nsenter.
    Its serial ports (`ptys`, such as /dev/ttyS0) exist before its init starts the services."""

    def __init__(self, unit, build, data, log, overlays=(), chip_id=None, ptys=()):
        self.unit, self.build, self.data, self.log = unit, Path(build), Path(data), Path(log)
        self.overlays = [str(o) for o in overlays]
        self.chip_id = chip_id
        self.ptys = tuple(ptys)
        self.launcher = None
        self.init_pid = None
        self._made = {}

    def start(self, timeout=30):
        self.log.mkdir(parents=True, exist_ok=True)
        overlays = [self.build / "sim" / "overlay", self.build / "sim" / "unit-overlay", *self.overlays]
        if self.chip_id:
            overlays.append(chip_id_overlay(self.log.parent / f"{self.unit}-chip", self.chip_id))
        self._stderr = open(self.log / "board.stderr", "ab")
        self.launcher, self.init_pid, self._made = launch(
            self.build, self.unit, self.data, self.log, boot=True, overlays=overlays, ptys=self.ptys,
            stderr=self._stderr, new_session=True, timeout=timeout)
        return self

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
        for master, slave, _ in self._made.values():
            for fd in (master, slave):
                with contextlib.suppress(OSError):
                    os.close(fd)
        self.launcher, self.init_pid, self._made = None, None, {}

    def enter(self, argv, env=None):
        return enter_argv(self.init_pid, self.unit, argv, env)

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
        """The master side of the serial port at `link`, which the board made before its init ran."""
        if link not in self._made:
            raise RuntimeError(f"the {self.unit} unit has no serial port {link}: give it in Unit(ptys=...)")
        return self._made[link][0]


# What follows works on a Unit and on the test fixtures' boards alike: both give init_pid and run().

def chip_id_overlay(tree, chip_id):
    """A unit's chip id is in sysfs from power-on (the master's first password derives from it): a tree to lay
    over the board, so that it is there before init runs."""
    sysfs = Path(tree) / "sys" / "tolva"
    sysfs.mkdir(parents=True, exist_ok=True)
    (sysfs / "chip_id").write_text(chip_id + "\n")
    return Path(tree)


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
    """Joins two pty masters (the board's serial port and a pty for an outside autopilot) as a serial line joins
    two ports: bytes pass on as fast as each side reads, at most `buffer` bytes wait for a side that does not read,
    and what comes past that is dropped, as a UART's receiver overruns. So a sender never waits on the bridge.
    Drops are counted (`dropped`, per direction) and told to `log(text)`, at most once a second."""

    BUFFER = 4096

    def __init__(self, a, b, log=None, names=("the board", "the autopilot"), buffer=BUFFER):
        self.fds, self.names, self.buffer = (a, b), names, buffer
        self.log = log or (lambda _text: None)
        self.dropped = [0, 0]  # bytes lost on their way to a, to b
        self._told = [0, 0]
        self._pending = [bytearray(), bytearray()]
        self._last_told = 0.0
        for fd in self.fds:
            os.set_blocking(fd, False)
        self._stop_r, self._stop_w = os.pipe()
        self._thread = threading.Thread(target=self._run, daemon=True, name="serial")
        self._thread.start()

    def _run(self):
        while True:
            readers = [*self.fds, self._stop_r]
            writers = [fd for fd, pending in zip(self.fds, self._pending) if pending]
            ready, writable, _ = select.select(readers, writers, [], 1.0)
            if self._stop_r in ready:
                self._tell(force=True)
                return
            for to, fd in enumerate(self.fds):
                if fd in writable:
                    with contextlib.suppress(BlockingIOError, OSError):
                        del self._pending[to][:os.write(fd, self._pending[to])]
            for source, fd in enumerate(self.fds):
                if fd in ready:
                    try:
                        data = os.read(fd, 65536)
                    except (BlockingIOError, OSError):
                        data = b""  # the outside side has nobody attached yet: nothing to pass on
                    self._pass(data, 1 - source)
            self._tell()

    def _pass(self, data, to):
        if not data:
            return
        pending = self._pending[to]
        if not pending:
            # Straight on while the far side takes it; only what it does not take waits.
            with contextlib.suppress(BlockingIOError, OSError):
                data = data[os.write(self.fds[to], data):]
        room = self.buffer - len(pending)
        pending += data[:room]
        self.dropped[to] += max(0, len(data) - room)

    def _tell(self, force=False):
        now = time.monotonic()
        if self.dropped == self._told or not (force or now - self._last_told >= 1.0):
            return
        for to in (0, 1):
            lost = self.dropped[to] - self._told[to]
            if lost:
                self.log(f"serial: {lost} bytes to {self.names[to]} dropped, as nobody read them "
                         f"({self.dropped[to]} in all)")
        self._told, self._last_told = list(self.dropped), now

    def stop(self):
        os.write(self._stop_w, b"x")
        self._thread.join(timeout=5)
        os.close(self._stop_r)
        os.close(self._stop_w)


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
        os.set_blocking(fd, False)
        self.commands = []
        self.received = bytearray()  # every byte that reached it, for a look at the stream itself
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True, name="flight-controller")
        self._thread.start()

    def write(self, data):  # pymavlink's file interface
        # A UART never holds its sender up: what the port does not take now (nobody reads the far side) is lost.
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
