"""The fixtures that other system tests stand on: raw ptys, the scripted AT peer, injected uevents, the netns."""

import re
import socket
import subprocess

LISTEN = r"""
import socket, struct, sys
s = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, 15)
s.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
s.bind((0, 0xffffffff))
print("ready", flush=True)
for _ in range(2):
    data, anc, _, (port, group) = s.recvmsg(2048, socket.CMSG_SPACE(12))
    uid = struct.unpack("iII", anc[0][2][:12])[1]
    print(port, group, uid, data.split(b"\0")[1].decode(), flush=True)
"""

MODEM = r"""
import os, sys
fd = os.open("/dev/TTYRVX21", os.O_RDWR | os.O_NOCTTY)
os.write(fd, b"AT+CFUN=1\r")
got = b""
while b"OK\r\n" not in got:
    got += os.read(fd, 100)
os.write(fd, b"AT+UNKNOWN\r\n")
while b"ERROR" not in got:
    got += os.read(fd, 100)
sys.stdout.write(repr(got))
"""


def test_the_at_peer_answers_a_program_on_the_board_through_a_raw_pty(board):
    peer = board.at_peer("/dev/TTYRVX21", [
        ("AT+CFUN=1", ["\r\n+CF", "UN: 1\r\n", "\r\n^DACSI:1\r\n", "\r\nOK\r\n"]),
    ], delay=0.02)
    result = board.python(MODEM)
    # Pieces arrive in order, with the unsolicited line between them; no CR or LF was translated.
    assert eval(result.stdout) == b"\r\n+CFUN: 1\r\n\r\n^DACSI:1\r\n\r\nOK\r\n\r\nERROR\r\n"
    assert peer.wait_for(re.compile(r"AT\+UNK.*")) == "AT+UNKNOWN"
    assert peer.commands == ["AT+CFUN=1", "AT+UNKNOWN"]


def test_injected_uevents_come_from_the_kernel_or_from_another_sender(board):
    listener = board.popen("/usr/bin/python3", "-c", LISTEN, stdout=subprocess.PIPE, text=True)
    assert listener.stdout.readline() == "ready\n"
    board.uevent("change@/devices/x", "FROM=kernel")
    board.uevent("change@/devices/x", "FROM=other", kernel=False)
    first, second = listener.stdout.readline().split(), listener.stdout.readline().split()
    listener.wait(timeout=30)
    assert first[0] == "0" and first[2] == "0" and first[3] == "FROM=kernel"  # port 0, uid 0: the kernel's
    assert second[0] != "0" and second[3] == "FROM=other"


def test_sockets_made_in_netns_live_on_the_board(board):
    with board.netns():
        server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 0))
    port = server.getsockname()[1]
    board.python(f"import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b'hi', ('127.0.0.1', {port}))")
    server.settimeout(30)
    assert server.recv(16) == b"hi"
    server.close()
