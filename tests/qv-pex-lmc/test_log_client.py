"""qv-pex-lmc on a board: the PC side and the modem end are raw ptys the test holds, the client's own AT channel
a scripted peer. The local AT commands are answered on the PC side; everything else reaches the modem."""

import struct
import subprocess
import termios
import time

import pytest

from boards import wait_for
from devices import Devices
from radio import cable

OK = "\r\nOK\r\n"
ERR = "\r\n+CME ERROR: 100\r\n"
PC, MODEM, AT = "/dev/ttyGS1", "/dev/TTYRVX04", "/dev/TTYRVX20"
ELOGCFG = "/data/etc/elogcfg.txt"


class Client:
    def __init__(self, board, tmp_path, at_rules=(), devices=None, args=(), at_delay=0.05):
        self.board = board
        board.sh("mkdir -p /data/etc")
        self.at = board.at_peer(AT, list(at_rules), default=OK, delay=at_delay)
        self.pc = board.pty(PC)
        self.modem = board.pty(MODEM)
        out = open(board.workdir / "lmc.out", "a")
        argv = ["/system/bin/qv-pex-lmc", "-k", "1", "-p", PC, "-m", MODEM, "-a", AT, *args]
        # The board's log may hold an earlier client's lines: this one's are those that come after.
        marks = ("start to forward data between PC and Modem", "fxt_handle_monitor_usb_loop listening")
        before = [self.logcat().count(mark) for mark in marks]
        self.proc = board.popen(*(devices.argv(*argv) if devices else argv), stdout=out, stderr=out)
        for mark, seen in zip(marks, before):
            wait_for(lambda: self.logcat().count(mark) > seen, 60, f"the client's line {mark!r}")

    def logcat(self):
        return self.board.run("logcat", "-d", check=False).stdout

    def read(self, pty, done, timeout=15):
        data = b""
        deadline = time.monotonic() + timeout
        while not done(data) and time.monotonic() < deadline:
            data += pty.read(0.2)
        return data

    def ask(self, text):
        """The PC's command and the reply that the client wrote back, up to its final line."""
        self.pc.write(text)
        return self.read(self.pc, lambda d: d.endswith(OK.encode()) or d.endswith(ERR.encode())).decode()

    def stop(self):
        if self.proc.poll() is None:
            self.board.run("kill", "-TERM", self.board.run("pidof", "qv-pex-lmc").stdout.strip(), check=False)
        return self.proc.wait(10)


@pytest.fixture
def client(make_board, tmp_path):
    board = make_board(props={"ril.qv.qvmodule.device.type": "0"})
    c = Client(board, tmp_path)
    yield c
    assert c.stop() == 0


REPLIES = [
    ("AT^QVMFUN?\r", ERR),
    ("AT^QVMFUN=?\r", "\r\n^QVMFUN: (0,1)\r\n\r\nOK\r\n"),
    ("AT^QVMFUN=1\r", OK),
    ("AT^DTSET=?\r", "\r\n^DTSET: (1-4294967295)\r\n\r\nOK\r\n"),
    ("AT^DTSET=1,2,3,4\r", ERR),  # a board cannot set the clock
    ("AT^NETIFCFG=?\r", "\r\n^NETIFCFG: (0,1)\r\n\r\nOK\r\n"),
    ("AT^NETIFCFG=2,\"a\"\r", ERR),
    ("AT^DGMR=?\r", ERR),
    ("AT^DFGMR?\r", "\r\n^DFGMR:\"0\"\r\n\r\nOK\r\n"),
    ("AT^RCVR=?\r", "\r\n^RCVR:(0,1,2)\r\n\r\nOK\r\n"),
    ("AT^RCVR=3\r", ERR),
    ("AT^RCVR?\r", "\r\n^RCVR: 3\r\n\r\nOK\r\n"),
    ("AT^RCVR=2\r", ERR),  # no OTA peer answers: nothing is installed
    ("AT^POWERCTL?\r", ERR),
    ("AT^POWERCTL=?\r", "\r\n^POWERCTL:1\r\n\r\nOK\r\n"),
    ("AT^POWERCTL=2\r", ERR),
    ("AT^DAMR=?\r", "\r\n^DAMR:(0,1)\r\n\r\nOK\r\n"),
    ("AT^DAMR=1\r", "\r\n^DAMR:\"\"\r\n\r\nOK\r\n"),
    ("AT^DAMR=0\r", ERR),
    ("AT^RMTCTL=?\r", "\r\n^RMTCTL: (0,1024)\r\n\r\nOK\r\n"),
    ("AT^RMTCTL?\r", "\r\n^RMTCTL: 0\r\n\r\nOK\r\n"),
    ("AT^RMTCTL=0,\"a\"\r", ERR),
    ("AT^RMTCTL=1025,\"a\"\r", ERR),
    ("AT^RMTCTL=1\r", ERR),
    ("AT^RMTCTL=3,\"abc\"\r", ERR),  # no address of the remote-control link here: the send fails
    ("at^elfun?\r", "\r\n^ELFUN: 0\r\n\r\nOK\r\n"),
    ("AT^ELFUN=?\r", "\r\n^ELFUN: (0,1)\r\n\r\nOK\r\n"),
    ("AT^ELFUN=2\r", ERR),
    ("AT^ELCFGUL?\r", "\r\n^ELCFGUL: 0\r\n\r\nOK\r\n"),
    ("AT^ELCFGUL=0\r", OK),  # already off
    ("AT^APLFUN?\r", "\r\n^APLFUN: 0\r\n\r\nOK\r\n"),
    ("AT^APLFUN=5\r", ERR),
    ("AT^DGPIOTEST?\r", ERR),
    ("AT^DGPIOTEST=?\r", "\r\n^DGPIOTEST: (0-255), (0,1)\r\n\r\nOK\r\n"),
    ("AT^DGPIOTEST=256,1\r", ERR),
    ("AT^DGPIOTEST=5,2\r", ERR),
]

TO_MODEM = ["AT^QVMFUN=2\r", "AT^ELCH?\r", "AT^ELCH=1\r", "AT^DGMR\r", "At^ELFUN?\r", "AT+X\r", "ATI\r",
            "AT^DTSET=1\r", "AT^POWERCTL=1,2\r", "AT^DGPIOTEST=1\r", "hello\r"]


def test_local_replies_and_what_reaches_the_modem(client):
    for command, reply in REPLIES:
        assert client.ask(command) == reply, command
    for command in TO_MODEM:
        client.pc.write(command)
        assert client.read(client.modem, lambda d: d == command.encode()) == command.encode()
    # The modem's output reaches the PC once the PC has spoken to it.
    client.modem.write("\r\nOK\r\n")
    assert client.read(client.pc, lambda d: d == b"\r\nOK\r\n") == b"\r\nOK\r\n"


def test_a_command_in_pieces_and_an_over_long_line(client):
    for piece in ("A", "T^ELFUN?", "\r"):
        client.pc.write(piece)
        time.sleep(0.05)  # separate reads on the client's side: the pieces must not merge
    assert client.read(client.pc, lambda d: d.endswith(OK.encode())) == b"\r\n^ELFUN: 0\r\n\r\nOK\r\n"
    # 1100 bytes without a CR: the first 1024 go out as a line, the rest after them; nothing is lost.
    long = b"AT" + bytes(65 + i % 26 for i in range(1098))
    assert len(long) == 1100
    client.pc.write(long)
    assert client.read(client.modem, lambda d: len(d) >= 1100) == long


def test_the_pc_line_is_set_as_the_log_agents_raw_at_921600_without_flow_control(client):
    """A PC that drives no RTS/CTS would never get a byte from a line with hardware flow control."""
    iflag, oflag, cflag, lflag, ispeed, ospeed, _ = termios.tcgetattr(client.pc.master)
    assert (ispeed, ospeed) == (termios.B921600, termios.B921600)
    assert not cflag & termios.CRTSCTS
    assert not oflag & termios.OPOST
    assert not iflag & (termios.INLCR | termios.ICRNL | termios.IXON)
    assert lflag == 0


def test_event_log_switch_file_property_and_recorder(client):
    board = client.board
    assert client.ask("AT^ELFUN=1\r") == OK
    assert board.read(ELOGCFG, text=False) == b"\x01\x00\x00\x00"
    assert board.getprop("ril.qv.elog.state") == "1"
    assert client.ask("AT^RMTCTL?\r") == "\r\n^RMTCTL: 1\r\n\r\nOK\r\n"
    assert client.ask("AT^ELFUN=0\r") == OK
    assert board.read(ELOGCFG, text=False) == b"\x00\x00\x00\x00"
    assert board.getprop("ril.qv.elog.state") == "0"
    # The AT layer's form of the switch reads as well.
    board.write(ELOGCFG, "1\n")
    assert client.ask("AT^ELFUN?\r") == "\r\n^ELFUN: 1\r\n\r\nOK\r\n"


def test_network_records_keep_unset_texts(client):
    board = client.board
    assert client.ask('AT^NETIFCFG=1,"a,b","c"\r') == OK
    assert client.ask('AT^NETIFCFG=1,"x",""\r') == OK
    assert client.ask('AT^NETIFCFG=0,"' + "y" * 40 + '"\r') == OK  # two-text form: its first 32 bytes
    assert client.ask("AT^NETIFCFG?\r") == (
        '\r\n^NETIFCFG: 0,"' + "y" * 32 + '",""\r\n^NETIFCFG: 1,"x","c"\r\n\r\nOK\r\n')
    data = board.read("/data/etc/netipcfg.txt", text=False)
    assert len(data) == 140 and struct.unpack("<I", data[:4])[0] == 0
    # Refused, and nothing written: a text too long, and a quote inside a text (which would store a"b and
    # drop the third field).
    for refused in ('AT^NETIFCFG=1,"' + "z" * 33 + '","q"\r', 'AT^NETIFCFG=0,"a"b","c"\r', 'AT^NETIFCFG=0,"a"b"\r',
                    'AT^NETIFCFG=1,"a","b"c"\r'):
        assert client.ask(refused) == ERR, refused
        assert board.read("/data/etc/netipcfg.txt", text=False) == data


@pytest.mark.parametrize("command, path", [
    ("AT^ELFUN=1\r", ELOGCFG),
    ("AT^APLFUN=1\r", "/data/etc/aplogcfg.txt"),
    ('AT^NETIFCFG=0,"a","b"\r', "/data/etc/netipcfg.txt"),
])
def test_a_state_file_that_cannot_be_written_gives_the_error_reply(client, command, path):
    client.board.run("mkdir", "-p", path)  # a folder where the file goes: it cannot be replaced
    assert client.ask(command) == ERR


def test_gpio_write_and_log_switch(make_board, tmp_path):
    board = make_board(props={"ril.qv.qvmodule.device.type": "0"})
    dev = Devices(board)
    client = Client(board, tmp_path, devices=dev)
    assert client.ask("AT^DGPIOTEST=5,1\r") == OK
    assert client.ask("AT^DGPIOTEST=7,0\r") == OK
    assert [line for line in dev.log("ureg") if line.startswith("write-gpio")] == [
        "write-gpio-level 5 1", "write-gpio-level 7 0"]
    assert client.ask("AT^APLFUN=1\r") == OK
    assert client.board.getprop("persist.sys.install.qv.log").startswith("/data/local/log,I1,3,5120")
    assert client.ask("AT^APLFUN?\r") == "\r\n^APLFUN: 1\r\n\r\nOK\r\n"
    assert client.stop() == 0


def test_thermal_reports(client):
    client.pc.write("AT\r")  # the PC has spoken
    client.read(client.modem, lambda d: d == b"AT\r")
    client.board.uevent("change@/devices/virtual/thermal/thermal_zone0", "THERMAL=125")
    client.board.uevent("change@/devices/virtual/thermal/thermal_zone0", "THERMAL=126")
    assert client.read(client.pc, lambda d: b"^THERMAL:126" in d) == b"^THERMAL:126"


def test_ftp_server_started_and_stopped(make_board, tmp_path):
    tree = tmp_path / "ftp"
    (tree / "system" / "bin").mkdir(parents=True)
    ftp = tree / "system" / "bin" / "busybox_ftp"
    ftp.write_text('#!/bin/sh\necho "$@" >> /data/ftp.args\nwhile :; do sleep 1; done\n')
    ftp.chmod(0o755)
    board = make_board(props={"ril.qv.qvmodule.device.type": "0"}, overlay=[tree])
    client = Client(board, tmp_path)
    try:
        assert client.ask("AT^ELCFGUL=1\r") == OK
        wait_for(lambda: board.run("pidof", "-x", "busybox_ftp", check=False).stdout.strip(), 10, "the FTP server")
        assert board.read("/data/ftp.args") == "tcpsvd 0.0.0.0 210 busybox_ftp ftpd -w /data/qv-elog\n"
        assert client.ask("AT^ELCFGUL=1\r") == OK  # already on: nothing more started
        assert client.ask("AT^ELCFGUL?\r") == "\r\n^ELCFGUL: 1\r\n\r\nOK\r\n"
        assert client.ask("AT^ELCFGUL=0\r") == OK
        wait_for(lambda: not board.run("pidof", "-x", "busybox_ftp", check=False).stdout.strip(), 10, "no FTP server")
        assert board.read("/data/ftp.args").count("\n") == 1
    finally:
        assert client.stop() == 0


def test_power_off_ends_the_board(make_board, tmp_path):
    board = make_board(props={"ril.qv.qvmodule.device.type": "0"})
    client = Client(board, tmp_path, at_rules=[("AT+CFUN=0", OK)])
    client.pc.write("AT^QVMFUN=0\r")
    client.at.wait_for("AT+CFUN=0")
    wait_for(lambda: board.launcher.poll() is not None, 30, "the board to end")


def test_remote_control_only_from_the_peer(client):
    board = client.board
    board.sh("ip link add rc0 type veth peer name rc0-p && ip link set rc0 up && ip addr add 192.168.101.1/24 dev rc0"
             " && ip addr add 192.168.101.2/24 dev rc0 && ip addr add 192.168.101.3/24 dev rc0")
    # The client bound its socket before the addresses existed: start it again.
    assert client.stop() == 0
    client.__init__(board, board.workdir)
    peer = board.popen("/usr/bin/python3", "-c", """
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("192.168.101.2", 4000))
print("ready", flush=True)
data, _ = s.recvfrom(2048)
print(data.hex(), flush=True)
sys.stdin.readline()
s.sendto(b"hello", ("192.168.101.1", 4000))
""", stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert peer.stdout.readline().strip() == "ready"
    assert client.ask('AT^RMTCTL=5,"abc"\r') == OK
    assert peer.stdout.readline().strip() == "6162630000"  # exactly five bytes
    peer.stdin.write("go\n")
    peer.stdin.flush()
    assert client.read(client.pc, lambda d: d.endswith(OK.encode())) == b"\r\n^RMTCTL: hello\r\n\r\nOK\r\n"
    peer.wait(10)
    board.python("""
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("192.168.101.3", 0))
s.sendto(b"stranger", ("192.168.101.1", 4000))
""")
    assert client.read(client.pc, lambda d: b"stranger" in d, timeout=2) == b""


def test_remote_control_between_two_units_by_udp(make_board, tmp_path):
    units = [make_board(props={"ril.qv.qvmodule.device.type": kind}) for kind in "01"]
    cable(units[0].init_pid, units[1].init_pid, ("192.168.101.1", "192.168.101.2"), up=True)
    units[1].run("ip", "addr", "add", "192.168.101.3/24", "dev", "kxn40")  # an address of neither peer
    first, second = (Client(board, tmp_path) for board in units)
    # Datagrams from elsewhere, to both units: neither PC may see them. They come before the peers' own, so
    # a relayed one would stand before those on the PC side.
    units[1].python("""
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("192.168.101.3", 0))
for unit in ("192.168.101.1", "192.168.101.2"):
    s.sendto(b"stranger", (unit, 4000))
""")
    assert first.ask('AT^RMTCTL=3,"abc"\r') == OK
    assert second.read(second.pc, lambda d: d.endswith(OK.encode())) == b"\r\n^RMTCTL: abc\r\n\r\nOK\r\n"
    assert second.ask('AT^RMTCTL=5,"hello"\r') == OK
    assert first.read(first.pc, lambda d: d.endswith(OK.encode())) == b"\r\n^RMTCTL: hello\r\n\r\nOK\r\n"
    # From the peer's address but another port (a masquerade may change it), the longest text the peer sends:
    # its report is longer than 1024 bytes and comes whole.
    units[1].python("""
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("192.168.101.2", 0))
s.sendto(b"x" * 1024, ("192.168.101.1", 4000))
""")
    report = b"\r\n^RMTCTL: " + b"x" * 1024 + b"\r\n\r\nOK\r\n"
    assert first.read(first.pc, lambda d: len(d) >= len(report)) == report
    for client in (first, second):
        assert client.stop() == 0


def test_remote_control_between_two_units_by_tcp(make_board, tmp_path):
    units = [make_board(props={"ril.qv.qvmodule.device.type": kind}) for kind in "01"]
    cable(units[0].init_pid, units[1].init_pid, ("192.168.101.1", "192.168.101.2"), up=True)
    units[1].run("ip", "addr", "add", "192.168.101.3/24", "dev", "kxn40")
    tcp = ("-t", "1")
    server = Client(units[0], tmp_path, args=tcp)  # the first unit listens, the second connects
    # A connection from elsewhere is closed unheard.
    stranger = units[1].popen("/usr/bin/python3", "-c", """
import socket
s = socket.socket()
s.bind(("192.168.101.3", 0))
s.connect(("192.168.101.1", 4000))
s.sendall(b"stranger")
s.settimeout(30)
try:
    print("closed" if s.recv(100) == b"" else "answered", flush=True)
except ConnectionResetError:
    print("closed", flush=True)
""", stdout=subprocess.PIPE, text=True)
    assert stranger.communicate(timeout=40)[0].strip() == "closed"

    def exchange(server, client):
        assert server.ask('AT^RMTCTL=3,"abc"\r') == OK
        assert client.read(client.pc, lambda d: d.endswith(OK.encode())) == b"\r\n^RMTCTL: abc\r\n\r\nOK\r\n"
        assert client.ask('AT^RMTCTL=2,"up"\r') == OK
        assert server.read(server.pc, lambda d: d.endswith(OK.encode())) == b"\r\n^RMTCTL: up\r\n\r\nOK\r\n"

    client = Client(units[1], tmp_path, args=tcp)
    wait_for(lambda: "socket accepted" in server.logcat(), 30, "the connection")
    exchange(server, client)
    # The listening unit goes away: the other one's connects fail, each on a new socket, until it is back.
    assert server.stop() == 0
    wait_for(lambda: client.logcat().count("can't connect server request") >= 2, 30, "failed connects")
    server = Client(units[0], tmp_path, args=tcp)
    wait_for(lambda: server.logcat().count("socket accepted") >= 2, 30, "the connection again")
    exchange(server, client)
    for c in (server, client):
        assert c.stop() == 0
