"""Helpers of the recorder's tests: a board with the simulated modem's trace channels and the modem memory
device, a recorder configuration, and what the modem read.

    def test_x(elog_board):
        elog_board.configure(hls=True)
        rec = elog_board.start_recorder()
        elog_board.wait_read("hls", lambda b: len(b) >= 50)
"""

import os
import re
import shlex
import signal
import sys
import threading
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "rvxd"))
from boards import wait_for  # noqa: E402
from devices import Devices  # noqa: E402
from rvxd_support import RvxdBoard  # noqa: E402

LOG = "/data/rec"
CONFIG = "/data/etc/elog-test.cfg"
FILTER_HEAD = b"HEAD0001"
STREAMS = {"hls": "HLS", "phy0": "PHY0", "phy1": "PHY1", "pfm": "PFM"}
SWITCHES = {"hls": "elog.open.hls", "phy0": "elog.open.l1", "phy1": "elog.open.l2", "pfm": "elog.open.pfm"}
FILTERS = {"hls": "elog.filter.hls", "phy0": "elog.filter.l1", "phy1": "elog.filter.l2", "pfm": "elog.filter.pfm"}
# /dev/modem: the two dump-flag words at the addresses the modem memory device hands out (0x1000, 0x1004).
MODEM_MEMORY = 0x2000


class ElogBoard:
    def __init__(self, board):
        self.board = board
        self.modem_board = RvxdBoard(board)
        self.read_so_far = {name: b"" for name in ("pf", "hls", "phy0", "phy1")}
        self.recorder = None
        self.devices = None

    def __getattr__(self, name):
        return getattr(self.board, name)

    def start_modem(self, with_memory=True):
        if with_memory:
            self.board.write("/dev/modem", bytes(MODEM_MEMORY))
            self.devices = Devices(self.board)
        self.board.run("mkdir", "-p", "/data/nv")
        self.modem_proc = self.board.popen("/sim/rvx-modem-sim", "--nv-dir", "/data/nv", "--link", "@elog-test-link")
        root = f"/proc/{self.board.init_pid}/root"
        wait_for(lambda: all(os.path.lexists(f"{root}/dev/{d}") for d in ("kxn9", "kxn10", "TPC0", "TPC1")), 30,
                 "the trace channels")
        return self

    def modem(self, line):
        return self.modem_board.modem(line)

    def configure(self, log_path=LOG, **options):
        """Writes the recorder's configuration: the streams given as True on, their 12-byte filter files."""
        lines = ["elog.open.pf = 0", f"elog.log.path = {log_path}", "elog.circle.files = 3", "elog.log.name ="]
        for name in STREAMS:
            lines.append(f"{SWITCHES[name]} = {1 if options.pop(name, False) else 0}")
            path = f"/data/etc/{name}.flt"
            lines.append(f"{FILTERS[name]} = {path}")
        # Later lines win: the options given replace the lines above.
        for key, value in options.items():
            lines.append(f"{key.replace('_', '.')} = {value}")
        # The log path is a mounted folder that the recorder waits for; it makes "elog" below it itself.
        self.board.run("mkdir", "-p", "/data/etc", log_path)
        for name in STREAMS:
            self.board.write(f"/data/etc/{name}.flt", FILTER_HEAD + b"FILT")
        self.board.write(CONFIG, "\n".join(lines) + "\n")

    def start_recorder(self, *args):
        argv = ["/system/bin/qv-elog", "-c", CONFIG, *args]
        if self.devices is not None:
            argv = self.devices.argv(*argv)
        self.recorder = self.board.popen(*argv)
        return self.recorder

    def recorder_pids(self):
        out = self.board.run("pgrep", "-x", "qv-elog", check=False).stdout.split()
        return [int(p) for p in out]

    def signal_recorder(self, signo=signal.SIGTERM):
        for pid in self.recorder_pids():
            self.board.run("kill", f"-{signal.Signals(signo).name[3:]}", str(pid))

    def read(self, channel):
        """Everything the modem read on `channel` so far."""
        self.read_so_far[channel] += bytes.fromhex(self.modem(f"trace read {channel}"))
        return self.read_so_far[channel]

    def wait_read(self, channel, predicate, timeout=30, what=None):
        return wait_for(lambda: predicate(self.read(channel)) and self.read_so_far[channel], timeout,
                        what or f"the modem to read the expected bytes on {channel}")

    def am_calls(self):
        text = self.board.log("am")
        return [shlex.split(line) for line in text.splitlines() if line.strip()]

    def exit_statuses(self, timeout=10):
        """The statuses announced so far, once there is one: `am` runs on its own and may come after the exit."""
        def announced():
            calls = [c for c in self.am_calls() if "android.intent.action.QV_ELOG_EXIT_STATUS" in c]
            return [int(c[c.index("Status") + 1]) for c in calls]
        wait_for(announced, timeout, "an exit-status broadcast")
        return announced()

    def files(self, stream, log=LOG + "/elog"):
        out = self.board.run("ls", "-1", f"{log}/{STREAMS.get(stream, stream)}", check=False).stdout
        return sorted(out.split())

    def file(self, path):
        return self.board.read(path, text=False)

    def wait_exit(self, timeout=30):
        wait_for(lambda: self.recorder.poll() is not None, timeout, "qv-elog to end")
        return self.recorder.returncode


@pytest.fixture
def elog_board(make_board):
    return ElogBoard(make_board())


@pytest.fixture
def elog_service_board(make_board, tmp_path):
    """A board whose init runs qv-elog as the unit does, with the test's configuration."""
    tree = tmp_path / "elog-service"
    (tree / "etc" / "init").mkdir(parents=True)
    shipped = (Path(__file__).resolve().parent.parent.parent / "device" / "etc" / "init" / "qv-elog.rc").read_text()
    (tree / "etc" / "init" / "qv-elog.rc").write_text(
        shipped.replace("-c /system/etc/qv-elog/qv-elog.cfg", f"-c {CONFIG}"))
    return ElogBoard(make_board(overlay=[tree]))


def send_notice(board, event):
    """A process notice ("PROCESS_NOTIFY:<event>") as the modem service or the log agent sends it."""
    board.run("/usr/bin/python3", "-c", f"""
import os, socket, struct
s = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 16)
s.bind((0, 1))
text = b"PROCESS_NOTIFY:{event}"
s.sendto(struct.pack("=IHHII", 16 + len(text), 0, 0, 0, os.getpid()) + text, (0, 1))
""")


PF_ACCESS_REQ = bytes.fromhex("B901000001 0A000000".replace(" ", ""))
PF_ACCESS_CNF = bytes.fromhex("B90100000 01A00000D04030201".replace(" ", "")) + bytes(9)
PF_ACCESS_ACK = bytes.fromhex("B9010000001 2000000".replace(" ", ""))
PF_SMALL_RECORD = bytes.fromhex("B90100000000050004") + b"abcd"  # 13 bytes: a type-5 record of 4 bytes


def read_exactly(pty, n, what, timeout=10):
    """At least `n` bytes from `pty` (all that came with them), or the test fails."""
    got = b""
    deadline = time.monotonic() + timeout
    while len(got) < n and time.monotonic() < deadline:
        got += pty.read(1)
    assert len(got) >= n, f"{what}: {len(got)} of {n} bytes, the last {got[-64:]!r}"
    return got


def play_pf_access(pty):
    """Plays the modem of the PF channel through the access: request, confirmation, acknowledgement and filter."""
    assert read_exactly(pty, 9, "the PF access request") == PF_ACCESS_REQ
    pty.write(PF_ACCESS_CNF)
    assert read_exactly(pty, 13, "the acknowledgement and the filter") == PF_ACCESS_ACK + b"FILT"


def recorded_stream(eb, stream):
    """A stream's bytes as recorded: the header file's after its 256-byte header, then the data files in order."""
    folder = f"{LOG}/elog/{STREAMS[stream]}"
    names = eb.files(stream)
    head = [n for n in names if n.endswith("_head.bin")][0]
    data = [n for n in names if n not in (head, "log_up_data.dat") and not n.endswith("data.bin")]
    return eb.file(f"{folder}/{head}")[256:] + b"".join(eb.file(f"{folder}/{n}") for n in sorted(data))


def feed_at_rate(pty, chunk, rate, seconds, every=lambda: None):
    """Writes `chunk` to `pty` over and over at `rate` bytes/s for `seconds` (a full pty holds the writer back),
    calling `every` about once a second meanwhile. Returns the bytes written."""
    sent = 0
    done = threading.Event()

    def writer():
        nonlocal sent
        start = time.monotonic()
        while time.monotonic() - start < seconds:
            if sent + len(chunk) > rate * (time.monotonic() - start):
                done.wait(0.005)
                continue
            view = memoryview(chunk)
            while view:
                view = view[os.write(pty.master, view):]
            sent += len(chunk)
        done.set()

    thread = threading.Thread(target=writer, daemon=True)
    thread.start()
    while not done.wait(1):
        every()
    thread.join()
    return sent


def rss_kib(board, pid):
    """Resident memory of a process of the board, in KiB."""
    for line in board.run("cat", f"/proc/{pid}/status").stdout.splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


# The "loss data" lines and the bytes each one drops.
LOSS_LINES = [
    (re.compile(r"loss data\. write_len:(\d+), (?:data|recv)_len:(\d+)"), lambda m: int(m[2]) - int(m[1])),
    (re.compile(r"loss data\. len:(\d+)"), lambda m: int(m[1])),
    # A record head cut short: the sync byte (and, for a block head, the record head) with what came after.
    (re.compile(r"loss data\. will_read_len:(\d+), readed_len:(\d+)"),
     lambda m: (1 if m[1] == "8" else 9) + int(m[2])),
]


def lost_bytes(log):
    """The bytes that the "loss data" lines of a log say were dropped, and the number of such lines."""
    total = lines = 0
    for line in log.splitlines():
        if "loss data" not in line:
            continue
        lines += 1
        for pattern, count in LOSS_LINES:
            if m := pattern.search(line):
                total += count(m)
                break
        else:
            raise AssertionError(f"a loss line without its count: {line}")
    return total, lines


def hls_message(message_id, body=b"", kind=2):
    total = 26 + len(body)
    head = bytearray(26)
    head[0:2] = b"\xF3\x64"
    head[2:4] = (total - 2).to_bytes(2, "big")
    head[5] = kind
    head[18:22] = message_id.to_bytes(4, "big")
    return bytes(head) + body


def wait_until(predicate, timeout=30, what="the condition"):
    return wait_for(predicate, timeout, what)


def now():
    return time.monotonic()
