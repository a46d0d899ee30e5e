"""qv-poweron-log on a board: the test plays the modem's power-on trace on /dev/socbridge."""

import random
import subprocess

import pytest
from boards import wait_for
from dump_modem import ended

LOG = "/data/local/log/qv-poweron-log.log"
PID_FILE = "/data/qv-poweron-log.pid"


def head(kind, length=0):
    return bytes([0xB9, 0x01, kind]) + length.to_bytes(2, "big")


START, END = head(1), head(2)


@pytest.fixture
def bridge(board):
    board.sh(f"mkdir -p /data/local/log && printf old > {LOG}")
    return board.pty("/dev/socbridge")


def start(board, script=None):
    argv = ("sh", "-c", script) if script else ("qv-poweron-log",)
    proc = board.popen(*argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # It discards what came before it opened the bridge; its new log says that it has.
    wait_for(lambda: board.sh(f"test -e {LOG}.1 && test -e {LOG} && test ! -s {LOG}", check=False).returncode == 0,
             what="the new log")
    return proc


def test_the_payloads_between_start_and_end_make_the_new_log(board, bridge):
    proc = start(board)
    payload = random.Random(7).randbytes(10000)
    for piece in (START, b"\xb9", head(0, 3) + b"abc", head(0, 10000) + payload, END):
        bridge.write(piece)
    status, output = ended(proc)
    assert status == 0, output
    assert board.read(LOG, text=False) == b"abc" + payload
    assert board.read(f"{LOG}.1") == "old"
    assert board.run("test", "-e", PID_FILE, check=False).returncode == 1


def test_a_head_split_between_writes_is_decoded_whole(board, bridge):
    proc = start(board)
    stream = START + head(0, 4) + b"wxyz" + END
    for i in range(len(stream)):
        bridge.write(stream[i:i + 1])
    assert ended(proc)[0] == 0
    assert board.read(LOG) == "wxyz"


def test_several_mib_pass_the_ring_intact(board, bridge):
    proc = start(board)
    data = random.Random(8).randbytes(4 * 1024 * 1024)
    bridge.write(START)
    for at in range(0, len(data), 65535):
        piece = data[at:at + 65535]
        bridge.write(head(0, len(piece)) + piece)
    bridge.write(END)
    assert ended(proc, timeout=120)[0] == 0
    assert board.read(LOG, text=False) == data


def test_a_pid_file_with_the_starters_own_pid_blocks_nothing(board, bridge):
    proc = start(board, f"echo $$ > {PID_FILE}; exec qv-poweron-log")
    bridge.write(START + head(0, 2) + b"ok" + END)
    status, output = ended(proc)
    assert status == 0 and "already run" not in output, output
    assert board.read(LOG) == "ok"


def test_a_second_start_is_refused_and_changes_nothing(board, bridge):
    proc = start(board)
    second = board.run("qv-poweron-log", check=False)
    assert second.returncode == 0 and "already run" in second.stdout
    assert board.read(f"{LOG}.1") == "old" and board.run("test", "-e", f"{LOG}.2", check=False).returncode == 1
    bridge.write(START + END)
    assert ended(proc)[0] == 0
