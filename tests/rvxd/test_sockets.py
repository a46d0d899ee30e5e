"""The "rvxd" local socket: a client's connection is a COM whose channel the modem puts into data mode, and
every byte value passes it both ways."""

import re
import socket
import time

import pytest

from rvxd_support import RvxdBoard


@pytest.fixture
def socket_board(make_board):
    """A board with the simulated modem and rvxd as socket server, started by the test."""
    board = RvxdBoard(make_board())
    modem = board.popen("/sim/rvx-modem-sim")
    rvxd = board.popen("/system/bin/rvxd", "-s", "-p", "/etc/rvxd/rvx_adapter.cfg")
    board.wait_ready()
    yield board
    board.close()
    for process in (rvxd, modem):
        process.kill()
        process.wait()


def connect(board, name):
    with board.netns():
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    deadline = time.monotonic() + 30
    while True:
        try:
            s.connect("\0" + name)
            return s
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def test_every_byte_value_passes_the_socket_both_ways(socket_board):
    data_mode = "channel_stat =1"
    before = socket_board.log().count(data_mode)
    s = connect(socket_board, "rvxd")
    socket_board.wait_for(lambda: socket_board.log().count(data_mode) > before, what="the channel in data mode")
    payload = bytes(range(256)) * 64
    s.settimeout(30)
    s.sendall(payload)
    got = b""
    while len(got) < len(payload):
        chunk = s.recv(65536)
        assert chunk, "the socket closed"
        got += chunk
    assert got == payload
    s.close()


def test_a_closed_connection_frees_its_com_for_the_next(socket_board):
    first = connect(socket_board, "rvxd")
    socket_board.wait_for(lambda: "socket_comid" in socket_board.log(), what="the first socket COM")
    first.close()
    socket_board.wait_for(lambda: "The com close successfully" in socket_board.log(), what="its COM closed")
    second = connect(socket_board, "rvxd")
    ids = socket_board.wait_for(lambda: re.findall(r"socket_server_entry socket_comid = (\d+)", socket_board.log())[1:]
                                and re.findall(r"socket_server_entry socket_comid = (\d+)", socket_board.log()),
                                what="a COM for the second connection")
    # The second connection takes the slot (and so the name and COM id) that the first left.
    assert ids[0] == ids[1]
    second.close()
