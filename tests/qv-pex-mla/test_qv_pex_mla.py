"""qv-pex-mla on a board: the PC and modem ends are raw ptys that the test holds; the trace channels are the
simulated modem's; a stand-in qv-mla-manager records each restart request (SIGUSR2) in /data/usr2."""

import os
import signal
import socket
import struct
import subprocess
import sys

import pytest
from boards import wait_for
from elog_support import now

AGENT = "/system/bin/qv-pex-mla"
MANAGER = """#!/usr/bin/python3
import signal, time
signal.signal(signal.SIGUSR2, lambda *_: open("/data/usr2", "a").write("x"))
open("/data/mla-ready", "w").write("1")
while True:
    time.sleep(1)
"""
# An HLS access request with the zero token, which the simulated modem accepts, and what it answers.
HLS_ACCESS_REQ = bytes.fromhex("F364003000020000002AFF000900000032CA00002EFA0000000000121102") + bytes(20)
HLS_ACCESS_CNF = bytes.fromhex("F364001C000200000016FF000900000032CA00002EFB0403020100000000")
HLS_RELEASE_ID = bytes.fromhex("00002EFD")
OK = b"\r\nOK\r\n"
ERROR = b"\r\nERROR\r\n"


class Agent:
    """One agent in USB mode with its PC side and modem side."""

    def __init__(self, board, instance=1, modem_link=None):
        self.board = board
        board.write("/data/qv-mla-manager", MANAGER, mode=0o755)
        board.popen("/data/qv-mla-manager")
        wait_for(lambda: board.run("cat", "/data/mla-ready", check=False).returncode == 0, 10, "the manager")
        self.pc = board.pty(f"/dev/ttyGS{instance}")
        self.modem = board.pty(modem_link or f"/dev/ttylogdata{instance}")
        self.proc = board.popen(AGENT, "-k", "1", "-p", self.pc.link, "-m", self.modem.link, "-a", "/dev/TTYRVX20")
        wait_for(lambda: "start to forward data between PC and Modem" in board.log(), 20, "the relay")

    def pc_exchange(self, text, expected, timeout=10):
        self.pc.write(text)
        return read_exactly(self.pc, len(expected), timeout) == expected

    def restart_requests(self):
        return self.board.run("cat", "/data/usr2", check=False).stdout

    def wait_exit(self, timeout=10):
        wait_for(lambda: self.proc.poll() is not None, timeout, "qv-pex-mla to end")
        return self.proc.returncode


def read_exactly(pty, count, timeout=10):
    got = b""
    deadline = now() + timeout
    while len(got) < count and now() < deadline:
        got += pty.read(max(0.05, deadline - now()))
    return got


def read_until(pty, done, timeout=10):
    got = b""
    deadline = now() + timeout
    while not done(got) and now() < deadline:
        got += pty.read(max(0.05, deadline - now()))
    return got


@pytest.fixture
def agent(board):
    return Agent(board)


REPLIES = [
    ("AT^DDSET?\r", b"^DDSET:0,0" + OK + OK),
    ("AT^DDSET=?\r", b"^DDSET: (0,1),(0)" + OK + OK),
    ("AT^DDSET=1,1\r", ERROR),
    ("AT^DDSET=1\r", ERROR),
    ("AT^DDTS?\r", b"^DDTS:0,0,0" + OK + OK),
    ("AT^DDTS=?\r", b"^DDTS: (1,3),(0,1),(0,1)" + OK + OK),
    ("AT^DDTS=2,0,0\r", ERROR),
    ("AT^DDTS=1,0,2\r", ERROR),
    ("AT^DTRACE?\r", b"^DTRACE:0,0" + OK + OK),
    ("AT^DTRACE=?\r", b"^DTRACE: (0,1),(0)" + OK + OK),
    ("AT^DTRACE=1,1\r", ERROR),
]


def test_log_control_is_answered_here_and_the_rest_reaches_the_modem(agent):
    # Modem output before the PC's first block for the modem is dropped.
    agent.modem.write("EARLY\r\n")
    for command, reply in REPLIES:
        assert agent.pc_exchange(command, reply), command
    # Commands for the modem: the lower-case form of a log command is the modem's too.
    for command in ("AT+X\r", "at^ddset=1,0\r"):
        agent.pc.write(command)
        assert read_exactly(agent.modem, len(command)) == command.encode()
    agent.modem.write(OK)
    assert read_exactly(agent.pc, len(OK)) == OK
    assert agent.pc.read(0.5) == b""


def write_all(pty, data):
    while data:
        data = data[os.write(pty.master, data):]


def test_full_blocks_pass_whole_both_ways(agent):
    # 8192 bytes with no terminator, twice over: nothing is searched past a block or lost in a short write.
    to_modem = (b"AT" + bytes(range(256)) * 40)[:8191] + b"\r"
    for _ in range(2):
        write_all(agent.pc, to_modem)
        assert read_exactly(agent.modem, len(to_modem), 20) == to_modem
    to_pc = bytes(reversed(range(256))) * 64
    write_all(agent.modem, to_pc)
    assert read_exactly(agent.pc, len(to_pc), 20) == to_pc


def test_a_stop_ends_within_a_second_and_sigusr2_leaves_the_agent_serving(agent):
    pid = int(agent.board.run("pgrep", "-x", "qv-pex-mla").stdout.split()[0])
    # SIGUSR2 closes the trace channels; the agent keeps relaying and keeps its signals.
    agent.board.run("kill", "-USR2", str(pid))
    assert agent.pc_exchange("AT^DDSET?\r", b"^DDSET:0,0" + OK + OK)
    agent.board.run("kill", "-USR2", str(pid))
    agent.pc.write("AT+Y\r")
    assert read_exactly(agent.modem, 5) == b"AT+Y\r"
    start = now()
    agent.board.run("kill", "-TERM", str(pid))
    assert agent.wait_exit() == 0
    assert now() - start < 1.5
    # The stop interrupts the relay's reads: that is no modem failure, so no restart is asked for.
    assert agent.restart_requests() == ""


def test_a_failing_modem_port_asks_the_manager_for_a_restart_once(agent):
    agent.pc.write("AT+Z\r")
    assert read_exactly(agent.modem, 5) == b"AT+Z\r"
    agent.modem.close()  # the far end goes away: reads fail from now on
    assert agent.wait_exit() == 0
    assert 1 <= len(agent.restart_requests()) <= 2


def hls_frames(data, count):
    """The first `count` trace frames after the access confirmation, each checked whole."""
    frames = []
    body = data[len(HLS_ACCESS_CNF):]
    for i in range(count):
        frame = body[i * 1024:(i + 1) * 1024]
        number = struct.unpack(">I", frame[26:30])[0]
        assert frame[30:] == bytes([number & 0xFF]) * (1024 - 30)
        frames.append(number)
    return frames


def test_hls_is_taken_over_from_the_recorder_and_relayed_byte_for_byte(elog_board):
    eb = elog_board
    eb.start_modem()
    eb.configure(hls=True)
    eb.start_recorder()
    eb.wait_read("hls", lambda b: b"\x2F\xC3" in b[-33:], 30, "the recorder's HLS start")
    agent = Agent(eb.board)
    before = len(eb.read("hls"))
    assert agent.pc_exchange("AT^DDSET=1,0\r", OK, timeout=15)
    # The recorder gave the channels up on the notice, by itself: status 103, not a SIGKILL.
    assert eb.wait_exit() == 0
    assert eb.exit_statuses() == [103]
    assert "is still running, try_count:5" not in eb.board.log()
    assert HLS_RELEASE_ID in eb.read("hls")[before:]
    assert agent.pc_exchange("AT^DDSET?\r", b"^DDSET:1,0" + OK + OK)

    # PC to modem: the access request arrives unchanged; modem to PC: its answer and the frames.
    before = len(eb.read("hls"))
    eb.modem("trace rate hls 200000")
    agent.pc.write(HLS_ACCESS_REQ)
    assert eb.wait_read("hls", lambda b: len(b) >= before + len(HLS_ACCESS_REQ))[before:] == HLS_ACCESS_REQ
    got = read_until(agent.pc, lambda b: len(b) >= len(HLS_ACCESS_CNF) + 3 * 1024, 15)
    assert got.startswith(HLS_ACCESS_CNF)
    assert hls_frames(got, 3) == [0, 1, 2]

    # The frames stop and the PC takes what is on its way.
    eb.modem("trace rate hls 0")
    while agent.pc.read(0.5):
        pass

    # The cable is pulled: the modem is told to stop, the agent ends with 0 and asks for no restart.
    before = len(eb.read("hls"))
    eb.board.uevent("change@/devices/virtual/android_usb/android0", "USB_STATE=DISCONNECTED")
    assert agent.wait_exit() == 0
    assert HLS_RELEASE_ID in eb.read("hls")[before:]
    assert agent.restart_requests() == ""


def test_modem_service_restart_notice_asks_for_a_restart(agent):
    agent.board.run("/usr/bin/python3", "-c", """
import os, socket, struct
s = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 16)
s.bind((0, 1))
for event in (b"PLOG_START", b"RVXD_RESTART"):
    text = b"PROCESS_NOTIFY:" + event
    s.sendto(struct.pack("=IHHII", 16 + len(text), 0, 0, 0, os.getpid()) + text, (0, 1))
""")
    assert agent.wait_exit() == 0
    assert agent.restart_requests() == "x"


def connect(board, port=5000):
    with board.netns():
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.settimeout(10)
    return s


def receive(s, count):
    got = b""
    while len(got) < count:
        piece = s.recv(count - len(got))
        if not piece:
            break
        got += piece
    return got


def test_socket_mode_answers_at_and_accepts_again_after_a_reset(board):
    proc = board.popen(AGENT, "-k", "2", "-n", "5000")
    wait_for(lambda: "mla_create_socket success" in board.log(), 20, "the socket")
    for round in range(2):
        s = wait_for(lambda: _try_connect(board), 20, "the agent to accept")
        s.sendall(b"AT\r")
        assert receive(s, len(OK)) == OK
        s.sendall(b"AT+CGMI\r")
        assert receive(s, len(ERROR)) == ERROR
        # A reset, not a close: the agent must go on listening.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()
    assert proc.poll() is None
    board.run("kill", "-TERM", board.run("pgrep", "-x", "qv-pex-mla").stdout.split()[0])
    wait_for(lambda: proc.poll() is not None, 10, "qv-pex-mla to end")
    assert proc.returncode == 0


def _try_connect(board):
    try:
        return connect(board)
    except OSError:
        return None


# The local table first, then main and default: for IPv6 too, which the way down gives a default rule.
DEFAULT_RULES = ["0: from all lookup local", "32766: from all lookup main", "32767: from all lookup default"]


def rules(board, *family):
    out = board.run("ip", *family, "rule", "show").stdout
    return [" ".join(line.split()) for line in out.splitlines()]


def overlay_with_network_tools(tmp_path):
    tree = tmp_path / "net-tools"
    (tree / "system" / "bin").mkdir(parents=True)
    (tree / "system" / "bin" / "ip").symlink_to("/bin/ip")
    (tree / "system" / "bin" / "iptables").symlink_to("/usr/sbin/xtables-nft-multi")
    return tree


def test_modem_test_mode_follows_the_packet_data_reports(make_board, tmp_path):
    board = make_board(overlay=[overlay_with_network_tools(tmp_path)],
                       props={"persist.sys.modem.autotest": "1"})
    for name in ("rndis0", "kxn40"):
        board.run("ip", "link", "add", name, "type", "veth", "peer", "name", name + "-peer")
    for chain in ("natctrl_FORWARD", "natctrl_tether_counters"):
        board.run("/system/bin/iptables", "-N", chain)
    board.run("/system/bin/iptables", "-t", "nat", "-N", "natctrl_nat_POSTROUTING")
    # Rules that some other set-up left, and a default rule gone missing: the way down clears and refills both
    # rule tables.
    board.run("ip", "rule", "add", "from", "10.0.0.0/24", "lookup", "100", "prio", "100")
    board.run("ip", "-6", "rule", "add", "from", "2001:db8::/64", "lookup", "100", "prio", "100")
    board.run("ip", "rule", "del", "prio", "32767")
    assert rules(board) != DEFAULT_RULES and rules(board, "-6") != DEFAULT_RULES
    agent = Agent(board, instance=0, modem_link="/dev/ttylogdata")
    assert "is_modemtestmode=1" in board.log()
    agent.pc.write("AT+CGACT=1,1\r")
    assert read_exactly(agent.modem, 13) == b"AT+CGACT=1,1\r"

    def addresses():
        return board.run("ip", "addr", "show", "dev", "kxn40").stdout

    report = b'\r\n^DPPPI:1,"10.0.0.5","10.0.0.1","8.8.8.8","8.8.4.4"\r\n'
    agent.modem.write(report)
    # The report itself still reaches the PC.
    assert read_exactly(agent.pc, len(report)) == report
    wait_for(lambda: "10.0.0.5/32" in addresses(), 20, "the address on kxn40")
    assert ",UP" in addresses()
    assert "default dev kxn40" in board.run("ip", "route").stdout
    nat = board.run("/system/bin/iptables", "-t", "nat", "-S", "natctrl_nat_POSTROUTING").stdout
    assert "-o kxn40 -j MASQUERADE" in nat
    forward = board.run("/system/bin/iptables", "-S", "natctrl_FORWARD").stdout
    assert "-i rndis0 -o kxn40 -g natctrl_tether_counters" in forward

    agent.modem.write("\r\nPDN DEACT 1\r\n")

    def down():
        forward = board.run("/system/bin/iptables", "-S", "natctrl_FORWARD").stdout
        nat = board.run("/system/bin/iptables", "-t", "nat", "-S", "natctrl_nat_POSTROUTING").stdout
        # The default tables: forwarding drops, no masquerade.
        return ("inet " not in addresses() and "natctrl_tether_counters" not in forward
                and "-A natctrl_FORWARD -j DROP" in forward and "MASQUERADE" not in nat)

    wait_for(down, 20, "the interface taken down and the default rule tables")
    wait_for(lambda: rules(board) == DEFAULT_RULES and rules(board, "-6") == DEFAULT_RULES, 20,
             "the default policy rules in both tables")

    agent.modem.write('\r\n^DPPPI:1,"32.1.13.184.0.0.0.0.0.0.0.0.0.0.0.5"\r\n')
    wait_for(lambda: "2001:db8::5/64" in addresses(), 20, "the IPv6 address in colon form")


# Stands in for a modem that answers the PC's first command at once: it shares one core with the agent, which
# runs at the lowest priority, so the answer wakes the relay's modem side while its PC side has only just written.
PROMPT_MODEM = """
import os, sys
os.sched_setaffinity(0, {int(sys.argv[2])})
fd = int(sys.argv[1])
while True:
    got = b""
    while not got.endswith(b"\\r"):
        piece = os.read(fd, 64)
        if not piece:
            sys.exit(0)
        got += piece
    os.write(fd, b"\\r\\nOK\\r\\n")
"""


def test_an_answer_to_the_first_command_at_once_reaches_the_pc(board):
    pc, modem = board.pty("/dev/ttyGS1"), board.pty("/dev/ttylogdata1")
    cpu = str(max(os.sched_getaffinity(0)))
    answerer = subprocess.Popen([sys.executable, "-c", PROMPT_MODEM, str(modem.master), cpu],
                                pass_fds=[modem.master])
    try:
        for round in range(1, 31):
            proc = board.popen("taskset", "-c", cpu, "nice", "-n", "19", AGENT, "-k", "1", "-p", pc.link,
                               "-m", modem.link, "-a", "/dev/TTYRVX20")
            wait_for(lambda: board.log().count("start to forward data between PC and Modem") == round, 20,
                     "the relay")
            pc.write("AT+X\r")
            assert read_exactly(pc, len(OK)) == OK, f"round {round}"
            board.run("kill", "-TERM", board.run("pgrep", "-x", "qv-pex-mla").stdout.split()[0])
            wait_for(lambda: proc.poll() is not None, 10, "qv-pex-mla to end")
    finally:
        answerer.kill()
        answerer.wait()
