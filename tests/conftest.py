"""Fixtures of the system tests: boards, raw ptys, a scripted AT peer, injected uevents.

Every program under test runs on a simulated board (scripts/board), which a test drives from outside:

    def test_something(board):                       # a started board (unit "air", no --boot)
        board.setprop("persist.x", "1")
        assert board.run("getprop", "persist.x").stdout == "1\\n"

    def test_pair(make_board):                       # boards to order, several at once if need be
        air = make_board(unit="air", boot=True, overlay=[my_tree])
        ground = make_board(unit="ground", props={"ril.qv.qvmodule.device.type": "1"})
        fc = make_board(unit="air", boot=True, ptys=["/dev/ttyS0"]).pty("/dev/ttyS0")   # there before init

`props` are set by init before any service starts (an "on init" action of an rc file laid over the image).
A service that needs its devices at start (a fake modem on /dev/TTYRVX21, say) is started by the test once they
exist: make the board without boot, set them up, then board.setprop("ctl.start", "zor-master").

A Board gives:
    run(*argv, input=None, check=True, timeout=60, env=None)   a command on the board (CompletedProcess, text)
    sh(script, ...)                                              the same through sh -c
    popen(*argv, **popen_args)                                   a background command on the board
    python(code, ...)                                            Python code on the board (pymavlink importable)
    getprop(name) / setprop(name, value)
    read(path) / write(path, data, mode=None)                    files of the board (bytes or text)
    wait_for(predicate, timeout=30, what=...)                    poll until predicate() is true, or fail
    wait_prop(name, value, timeout=30)                           ... until a property holds value
    pty(link=None)                                               a raw pty: the test holds the master side
                                                                 (a link given in make_board(ptys=...) was
                                                                 made before the board's init ran)
    at_peer(link, rules, **options)                              a scripted AT peer on a new pty (see AtPeer)
    uevent(*fields, kernel=True, count=1)                        a uevent as the kernel's, or from another sender
    kmsg(text)                                                   kernel messages: what the board's /proc/kmsg gives
    netns()                                                      with board.netns(): sockets made here live
                                                                 in the board's network
    log(name="main")                                             a log of the board, as text so far
    restart()                                                    ends the board and starts it again (same /data)

Test files live in a folder per component (tests/<component>/test_*.py) and need names unique across folders;
`from boards import wait_for, Board` works in any of them.

Each board keeps its /data and its logs (/dev/log) under the test's tmp_path. When a test fails, the boards'
logs are added to its report. A sanitizer report of any program on a board (a daemon's included) fails the test.
"""

import contextlib
import os
import re
import select
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

# Starting a board, raw ptys and entering a board's network are the simulation's own; the tests use the same.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "sim" / "radio"))
import units  # noqa: E402
import userns  # noqa: E402
# The simulated devices' client (`from devices import Devices`), for tests of programs that use the drivers.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "sim" / "devices"))
from radio import network_of  # noqa: E402

# An ordinary user's tests run as root of a user namespace of their own, which the boards they start share: so
# they reach a board's ptys, files, network and processes as its root does. This runs while pytest has one
# thread; xdist's workers inherit the namespace.
try:
    userns.enter()
except userns.Refused as _refusal:
    pytest.exit(f"tests: {_refusal}", returncode=2)

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("KOVLINK_BUILD", ROOT / "build" / "release"))
PYTHON = ROOT / "build" / "venv" / "bin" / "python"
SANITIZER_LOG = "/dev/log/sanitizer"
SANITIZER_VARS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS")

# Test files import these helpers as `boards`: some folders have a conftest.py of their own, and the name
# `conftest` means whichever of them was loaded last.
sys.modules.setdefault("boards", sys.modules[__name__])


def wait_for(predicate, timeout=30, what="the condition", interval=0.02):
    """Polls predicate() until it returns something true (which is returned), or fails the test at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() > deadline:
            pytest.fail(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def _sanitizer_env():
    """The caller's sanitizer options, with reports written into the board's log folder."""
    env = {}
    for var in SANITIZER_VARS:
        options = os.environ.get(var, "")
        env[var] = f"{options}:log_path={SANITIZER_LOG}" if options else f"log_path={SANITIZER_LOG}"
    return env


class Pty:
    """A raw pty of a board. The test reads and writes `master`; programs on the board open `path` (or `link`)."""

    def __init__(self, master, slave, number, link):
        self.master, self._slave, self.path, self.link = master, slave, f"/dev/pts/{number}", link

    def write(self, data):
        os.write(self.master, data.encode() if isinstance(data, str) else data)

    def read(self, timeout=10):
        """What arrives within `timeout` seconds (at least one byte, else b"")."""
        ready, _, _ = select.select([self.master], [], [], timeout)
        return os.read(self.master, 4096) if ready else b""

    def close(self):
        for fd in (self.master, self._slave):
            with contextlib.suppress(OSError):
                os.close(fd)


class AtPeer:
    """A scripted AT peer (a modem, say) on the master side of a pty.

    Commands are the lines that arrive (ended by CR or LF). Each is answered by the first rule that matches it:

        peer = AtPeer(pty, [
            ("AT+CFUN=0", "\\r\\nOK\\r\\n"),                        # exact text
            (re.compile(r"AT\\^DRPC=.*"), ["\\r\\n^DRPC:", "1\\r\\nOK\\r\\n"]),   # pieces, `delay` apart
            (lambda cmd: cmd.startswith("AT^X"), lambda cmd: f"\\r\\n{cmd}\\r\\nOK\\r\\n"),
        ], default="\\r\\nERROR\\r\\n", delay=0.05)
        peer.send("\\r\\n^DACSI:1\\r\\n")                          # unsolicited, at any time
        peer.wait_for("AT+CFUN=0")                              # the command, once it came
        peer.commands                                           # every command so far

    A reply is a text, a list of pieces written `delay` seconds apart (a reply split across reads, or with
    unsolicited lines between its parts), a callable giving either, or None for no answer. `default` answers
    commands that no rule matches (None: silence). With echo=True the command is echoed first, as ATE1 does.
    """

    def __init__(self, pty, rules=(), default="\r\nERROR\r\n", delay=0.05, echo=False):
        self.pty, self.rules, self.default, self.delay, self.echo = pty, list(rules), default, delay, echo
        self.commands = []
        self._cond = threading.Condition()
        self._lock = threading.Lock()
        self._stop_r, self._stop_w = os.pipe()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def send(self, text):
        with self._lock:
            self.pty.write(text)

    def wait_for(self, pattern, timeout=30):
        """The first command so far or to come that matches `pattern` (text or compiled regex)."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for command in self.commands:
                    if self._matches(pattern, command):
                        return command
                left = deadline - time.monotonic()
                if left <= 0:
                    pytest.fail(f"the AT peer never received {pattern!r}; it received {self.commands!r}")
                self._cond.wait(left)

    def close(self):
        os.write(self._stop_w, b"x")
        self._thread.join(timeout=10)
        os.close(self._stop_r)
        os.close(self._stop_w)

    @staticmethod
    def _matches(pattern, command):
        if callable(pattern):
            return pattern(command)
        if isinstance(pattern, re.Pattern):
            return pattern.fullmatch(command) is not None
        return pattern == command

    def _answer(self, command):
        for pattern, reply in self.rules:
            if self._matches(pattern, command):
                return reply(command) if callable(reply) else reply
        return self.default

    def _serve(self):
        pending = b""
        while True:
            ready, _, _ = select.select([self.pty.master, self._stop_r], [], [])
            if self._stop_r in ready:
                return
            try:
                data = os.read(self.pty.master, 4096)
            except OSError:
                return
            pending += data
            *lines, pending = re.split(rb"[\r\n]", pending)
            for line in lines:
                command = line.decode(errors="replace").strip()
                if not command:
                    continue
                with self._cond:
                    self.commands.append(command)
                    self._cond.notify_all()
                if self.echo:
                    self.send(command + "\r")
                reply = self._answer(command)
                pieces = [reply] if isinstance(reply, (str, bytes)) else list(reply or [])
                for i, piece in enumerate(pieces):
                    # A close ends a long reply between its pieces: the pty goes away right after it.
                    if i and select.select([self._stop_r], [], [], self.delay)[0]:
                        return
                    self.send(piece)


class Board:
    """A simulated board that a test drives from outside (see the module's description)."""

    def __init__(self, workdir, unit="air", boot=False, overlay=(), data=None, props=None, build=BUILD, ptys=()):
        self.workdir = Path(workdir)
        self.unit, self.boot, self.overlay, self.build = unit, boot, [str(o) for o in overlay], Path(build)
        self.serial_ports = tuple(ptys)
        if props:
            self.overlay.append(str(self._props_overlay(props)))
        self.data = Path(data) if data else self.workdir / "data"
        self.logdir = self.workdir / "log"
        self.kmsg_fifo = self.workdir / "kmsg"
        self.launcher = None
        self.init_pid = None
        self._ptys = []
        self._peers = []
        self._made = {}

    # Life

    def start(self, timeout=30):
        self._stderr = open(self.workdir / "board.stderr", "ab")
        try:
            self.launcher, self.init_pid, made = units.launch(
                self.build, self.unit, self.data, self.logdir, boot=self.boot, overlays=self.overlay,
                ptys=self.serial_ports, options=["--kmsg", self.kmsg_fifo], stderr=self._stderr,
                env=dict(os.environ, **_sanitizer_env()), timeout=timeout)
        except (RuntimeError, TimeoutError) as e:
            self._stderr.close()
            self.launcher = None
            pytest.fail(str(e))
        self._made = {link: Pty(master, slave, number, link) for link, (master, slave, number) in made.items()}
        self._ptys += self._made.values()
        wait_for(lambda: self.run("getprop", "ro.boot.unit", check=False).stdout.strip() == self.unit, timeout,
                 "the board's property service")
        return self

    def _props_overlay(self, props):
        def word(text):
            return '"' + str(text).replace("\\", "\\\\").replace('"', '\\"') + '"'
        tree = self.workdir / "props"
        (tree / "etc" / "init").mkdir(parents=True, exist_ok=True)
        lines = ["on init"] + [f"    setprop {name} {word(value)}" for name, value in props.items()]
        (tree / "etc" / "init" / "zz-test-props.rc").write_text("\n".join(lines) + "\n")
        return tree

    def stop(self, timeout=20):
        """Powers the board off (services get SIGTERM and may clean up), or kills it when that takes too long."""
        if self.launcher is None:
            return None
        for peer in self._peers:
            peer.close()
        for pty in self._ptys:
            pty.close()
        self._peers, self._ptys, self._made = [], [], {}
        if self.launcher.poll() is None:
            try:
                self.run("setprop", "sys.powerctl", "shutdown", check=False, timeout=timeout)
                self.launcher.wait(timeout)
            except subprocess.TimeoutExpired:
                self.launcher.terminate()
                self.launcher.wait()
        self._stderr.close()
        status, self.launcher, self.init_pid = self.launcher.returncode, None, None
        return status

    def restart(self):
        """Ends the board and starts a new one on the same /data."""
        self.stop()
        return self.start()

    # Commands

    def _enter(self, argv, env):
        return units.enter_argv(self.init_pid, self.unit, argv, {**_sanitizer_env(), **(env or {})})

    def run(self, *argv, input=None, check=True, timeout=60, env=None):
        result = subprocess.run(self._enter(argv, env), input=input, capture_output=True, text=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            pytest.fail(f"{' '.join(map(str, argv))} ended with {result.returncode}\n"
                        f"stdout: {result.stdout}\nstderr: {result.stderr}")
        return result

    def sh(self, script, **kwargs):
        return self.run("sh", "-c", script, **kwargs)

    def popen(self, *argv, env=None, **popen_args):
        return subprocess.Popen(self._enter(argv, env), **popen_args)

    def python(self, code, **kwargs):
        return self.run(PYTHON, "-c", code, **kwargs)

    def getprop(self, name, default=""):
        return self.run("getprop", name, default).stdout.rstrip("\n")

    def setprop(self, name, value):
        return self.run("setprop", name, value)

    def wait_for(self, predicate, timeout=30, what="the condition"):
        return wait_for(predicate, timeout, what)

    def wait_prop(self, name, value, timeout=30):
        wait_for(lambda: self.getprop(name) == value, timeout, f"{name} = {value!r} (it is {self.getprop(name)!r})")

    # Files

    def read(self, path, text=True):
        data = subprocess.run(self._enter(["cat", path], None), capture_output=True, check=True).stdout
        return data.decode() if text else data

    def write(self, path, data, mode=None):
        script = 'cat > "$1"' + (' && chmod "$2" "$1"' if mode is not None else "")
        argv = ["sh", "-c", script, "write", path] + ([f"{mode:o}"] if mode is not None else [])
        subprocess.run(self._enter(argv, None), input=data.encode() if isinstance(data, str) else data,
                       check=True, capture_output=True)

    def log(self, name="main"):
        path = self.logdir / name
        return path.read_text(errors="replace") if path.exists() else ""

    def logs(self):
        return {p.name: p.read_text(errors="replace") for p in sorted(self.logdir.iterdir())} \
            if self.logdir.exists() else {}

    def sanitizer_reports(self):
        return {name: text for name, text in self.logs().items() if name.startswith("sanitizer")}

    # Devices and network

    def pty(self, link=None):
        """A raw pty; `link` (such as "/dev/TTYRVX21") is made a link to its board side. A link given in
        make_board(ptys=...) is the pty that the board made before its init ran."""
        if link in self._made:
            return self._made[link]
        root = f"/proc/{self.init_pid}/root"
        master, slave, number = units.open_raw_pty(f"{root}/dev/pts")
        if link:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(f"{root}{link}")
            os.symlink(f"/dev/pts/{number}", f"{root}{link}")
        pty = Pty(master, slave, number, link)
        self._ptys.append(pty)
        return pty

    def at_peer(self, link, rules=(), **options):
        """A scripted AT peer (see AtPeer) on a new pty linked at `link`."""
        peer = AtPeer(self.pty(link), rules, **options)
        self._peers.append(peer)
        return peer

    def uevent(self, *fields, kernel=True, count=1):
        """Sends a uevent made of "KEY=value" fields (the first may be "action@devpath"). With kernel=True it goes
        through the kernel and reaches listeners as the kernel's (port 0, uid 0); else another process sends it
        straight to the uevent group, and a careful listener ignores it. `count` sends it that many times, as
        fast as they go (a burst that a slow listener's socket may not hold)."""
        text = "\0".join(fields).encode() + b"\0"
        code = f"""
import socket, struct
s = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, 15)
s.bind((0, 0))
text = {text!r}
for _ in range({count!r}):
    if {kernel!r}:
        s.sendto(struct.pack("=IHHII", 16 + len(text), 16, 1, 0, 0) + text, (0, 0))
    else:
        s.sendto(text, (0, 1))
"""
        self.run("/usr/bin/python3", "-c", code)

    def kmsg(self, text):
        """Text that readers of the board's /proc/kmsg get next, as if the kernel had logged it."""
        fd = os.open(self.kmsg_fifo, os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.write(fd, text.encode() if isinstance(text, str) else text)
        finally:
            os.close(fd)

    @contextlib.contextmanager
    def netns(self):
        """Sockets made inside this block belong to the board's network namespace."""
        with network_of(self.init_pid):
            yield


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.failed:
        for index, board in enumerate(getattr(item, "_boards", [])):
            stderr = board.workdir / "board.stderr"
            logs = {"the launcher's output": stderr.read_text(errors="replace") if stderr.exists() else ""}
            logs.update({f"/dev/log/{name}": text for name, text in board.logs().items()})
            for name, text in logs.items():
                if text:
                    report.sections.append((f"board {index} ({board.unit}) {name}", text[-20000:]))


@pytest.fixture
def make_board(request, tmp_path):
    """A factory of started boards: make_board(unit="air", boot=False, overlay=(), data=None, props=None, ptys=())."""
    boards = []
    request.node._boards = boards

    def make(**kwargs):
        workdir = tmp_path / f"board{len(boards)}"
        workdir.mkdir()
        board = Board(workdir, **kwargs)
        boards.append(board)
        return board.start()

    yield make
    reports = {}
    for index, board in enumerate(boards):
        board.stop()
        for name, text in board.sanitizer_reports().items():
            reports[f"board {index} {name}"] = text
    if reports:
        pytest.fail("sanitizer reports:\n" + "\n".join(f"== {k}\n{v}" for k, v in reports.items()), pytrace=False)


@pytest.fixture
def board(make_board):
    """A started board of the air unit, without --boot."""
    return make_board()
