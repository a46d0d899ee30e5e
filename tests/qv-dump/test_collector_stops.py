"""Stopping qv-dump and qv-poweron-log: while they wait for a device, as their threads start, and while the modem
no longer reads what qv-dump writes."""

import io
import os
import random
import select
import subprocess
import tarfile
import time

import pytest
from boards import wait_for
from dump_modem import (DUMP_ACK, DUMP_REQUEST, EXCEPTION_TYPE_REQUEST, DumpModem, dump_response, ended,
                        exception_response)

FINISH = "persist.marivold.dump.finish"
POWERON_LOG = "/data/local/log/qv-poweron-log.log"

# The program, its options, its pid file, the device it waits for (up to 60 s and 20 s), and how long after
# that device appears it may take to open it.
WAITS = [
    pytest.param("qv-dump", ("-k", "1"), "/data/qv-dump.pid", "/dev/modem", 1.2, id="qv-dump for /dev/modem"),
    pytest.param("qv-poweron-log", (), "/data/qv-poweron-log.pid", "/dev/socbridge", 0.3,
                 id="qv-poweron-log for the bridge"),
]


def exists(board, path):
    return board.run("test", "-e", path, check=False).returncode == 0


@pytest.mark.parametrize("program, options, pid_file, device, open_within", WAITS)
def test_a_stop_in_a_device_wait_or_as_the_threads_start_ends_the_run_in_order(board, program, options, pid_file,
                                                                               device, open_within):
    board.sh(f"mkdir -p /data/local/log && printf old > {POWERON_LOG}")
    modem = DumpModem(board.pty("/dev/socbridge")) if program == "qv-dump" else None
    rng = random.Random(8)
    try:
        for n in range(12):
            in_the_wait = n % 2 == 0
            proc = board.popen(program, *options, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            wait_for(lambda: exists(board, pid_file), what="the pid file")
            sent_before = len(modem.frames()) if modem else 0
            logs_before = board.run("ls", "/data/local/log").stdout
            if not in_the_wait:
                # The stop comes while the device is opened and the threads start, or just after.
                if device == "/dev/modem":
                    board.write(device, b"\0" * 4096)
                else:
                    board.pty(device)
                # Not a wait for anything: the moment of the stop moves across the open and the threads' start.
                time.sleep(rng.uniform(0, open_within))
            board.run("kill", "-TERM", board.read(pid_file).strip())
            # A stop in the wait ends it long before the device could come.
            status, output = ended(proc, timeout=10 if in_the_wait else 60)
            assert status == 0, f"round {n}: {output}"
            assert not exists(board, pid_file), f"round {n}"
            if program == "qv-dump":
                assert board.getprop(FINISH) == "1", f"round {n}"
            if in_the_wait:
                # Nothing was sent to the modem, and the power-on logs stay as they were.
                assert (len(modem.frames()) if modem else 0) == sent_before, f"round {n}"
                assert board.run("ls", "/data/local/log").stdout == logs_before, f"round {n}"
            board.run("rm", "-f", device)
    finally:
        if modem:
            modem.close()


def stream_until_stuck(pty, seed):
    """Streams random bytes at qv-dump until the pty takes none for a while. Returns what it took."""
    rng = random.Random(seed)
    sent = bytearray()
    os.set_blocking(pty.master, False)
    try:
        while True:
            _, writable, _ = select.select([], [pty.master], [], 3)
            if not writable:
                return bytes(sent)
            chunk = rng.randbytes(65536)
            try:
                sent += chunk[:os.write(pty.master, chunk)]
            except BlockingIOError:
                pass
    finally:
        os.set_blocking(pty.master, True)


def unread(pty):
    """What lies in the pty unread by qv-dump, once it has ended."""
    os.set_blocking(pty._slave, False)
    left = bytearray()
    while True:
        try:
            piece = os.read(pty._slave, 65536)
        except BlockingIOError:
            return bytes(left)
        if not piece:
            return bytes(left)
        left += piece


def test_a_stop_while_the_modem_no_longer_reads_keeps_all_that_was_read(board):
    # No time-out: only the stop ends this run.
    board.setprop("persist.dump.timeout.times", "0")
    board.write("/dev/modem", b"\0" * 4096)
    board.sh("mkdir -p /data/local")
    pty = board.pty("/dev/socbridge")
    modem = DumpModem(pty)
    try:
        proc = board.popen("qv-dump", "-k", "1", stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        modem.expect(EXCEPTION_TYPE_REQUEST)
        modem.send(exception_response("s:pf,A,B:c"))
        modem.expect(DUMP_REQUEST)
        modem.send(dump_response(0x80, "STALL", 0, 1 << 30))
        modem.expect(DUMP_ACK)
        # Its acks fill the pty, the save thread waits to write the next one, the ring and the pty fill up.
        modem.stop_reading()
        sent = stream_until_stuck(pty, 11)
        board.run("kill", "-TERM", board.read("/data/qv-dump.pid").strip())
        status, output = ended(proc, timeout=60)
        assert status == 0, output
        assert board.getprop(FINISH) == "1"
        taken = len(sent) - len(unread(pty))
        (archive,) = [f for f in board.run("ls", "/data/local").stdout.split() if f.endswith(".tgz")]
        with tarfile.open(fileobj=io.BytesIO(board.read(f"/data/local/{archive}", text=False)), mode="r:gz") as tar:
            (member,) = [m for m in tar.getmembers() if m.name.endswith("STALL_DUMP_0x00000000.bin")]
            kept = tar.extractfile(member).read()
        # Every byte that qv-dump read is in the block's file, what its ring held too.
        assert len(kept) == taken and kept == sent[:taken]
    finally:
        modem.close()
