"""qv-dump on a board: the test plays the crashed modem on /dev/socbridge (a raw pty) and /dev/modem (a file)."""

import io
import random
import re
import shlex
import subprocess
import tarfile
import termios

import pytest
from boards import wait_for
from dump_modem import (DUMP_ACK, DUMP_COMPLETE, DUMP_REQUEST, EXCEPTION_TYPE_REQUEST, RESET_REQUEST,
                        RESET_RESPONSE, DumpModem, dump_response, ended, exception_response, frame)

FINISH = "persist.marivold.dump.finish"
PID_FILE = "/data/qv-dump.pid"
MODEM_MEMORY = bytes(random.Random(18).randrange(256) for _ in range(65536))
OLD_ARCHIVES = [f"log-modem-20200101-0000{i:02d}.tgz" for i in range(21)]


@pytest.fixture
def dump_board(board):
    board.write("/dev/modem", MODEM_MEMORY)
    board.sh("mkdir -p /data/local")
    return board


@pytest.fixture
def modem(dump_board):
    player = DumpModem(dump_board.pty("/dev/socbridge"))
    yield player
    player.close()


def start(board, *options):
    return board.popen("qv-dump", *options, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def broadcasts(board):
    """The extras of every broadcast that qv-dump sent through `am`, in order."""
    text = board.sh("cat /dev/log/am 2>/dev/null || true").stdout
    notices = []
    for line in text.splitlines():
        words = shlex.split(line)
        assert words[:3] == ["broadcast", "-a", "android.intent.action.MEM_DUMP_NOTIFY_STATUS"]
        notices.append({words[i + 1]: words[i + 2] for i in range(3, len(words), 3)})
    return notices


def run_folders(board):
    return board.sh("ls -d /data/local/log-modem-2* 2>/dev/null | grep -v '\\.tgz$' || true").stdout.split()


def archives(board):
    return board.sh("ls /data/local").stdout.split()


def test_a_whole_dump_is_packed_announced_and_older_archives_pruned(dump_board, modem):
    for name in OLD_ARCHIVES:
        dump_board.write(f"/data/local/{name}", b"old")
    proc = start(dump_board)
    modem.expect(EXCEPTION_TYPE_REQUEST)
    assert dump_board.getprop(FINISH) == "0"
    modem.send(exception_response("x:pf,AAA,CP0:y"))
    modem.expect(DUMP_REQUEST)

    streamed = bytes(random.Random(1).randrange(256) for _ in range(3000))
    modem.send(dump_response(0x80, "RAM", 0x20000, 3000))
    modem.expect(DUMP_ACK)
    for piece in range(3):
        modem.send(streamed[piece * 1000:(piece + 1) * 1000])
        modem.expect(DUMP_ACK)
    # A name from the modem cannot lead out of the dump folder.
    modem.send(dump_response(0x00, "../../x", 0x100, 40000))
    modem.expect(DUMP_ACK)
    # A lone 'M' before the head: the head that follows is still found.
    modem.send(b"M")
    modem.send(DUMP_COMPLETE)

    status, output = ended(proc)
    assert status == 0, output
    assert dump_board.getprop(FINISH) == "1"
    assert dump_board.run("test", "-e", PID_FILE, check=False).returncode == 1
    assert run_folders(dump_board) == []
    files = archives(dump_board)
    assert not [f for f in files if f.endswith(".tar")]
    new = [f for f in files if f.endswith(".tgz") and f not in OLD_ARCHIVES]
    assert len(new) == 1, files
    # The 19 newest of the older archives stay.
    assert sorted(set(files) & set(OLD_ARCHIVES)) == OLD_ARCHIVES[2:]

    run_name = new[0][:-len(".tgz")]
    with tarfile.open(fileobj=io.BytesIO(dump_board.read(f"/data/local/{new[0]}", text=False)), mode="r:gz") as tar:
        members = {m.name: m for m in tar.getmembers()}
        folder = [n for n in members if "/" not in n]
        assert len(folder) == 1 and re.fullmatch(r"DUMP-\d{4}-\d\d-\d\d-\d{6}", folder[0]), members
        contents = {n.split("/", 1)[1]: tar.extractfile(m).read() for n, m in members.items() if m.isfile()}
    assert contents == {
        "x_pf,AAA,CP0_y": b"x:pf,AAA,CP0:y",
        "RAM_DUMP_0x00020000.bin": streamed,
        ".._.._x_DUMP_0x00000100.bin": MODEM_MEMORY[256:256 + 40000],
    }

    start_notice, end_notice = broadcasts(dump_board)
    assert start_notice["status"] == "-1" and start_notice["process_flag"] == "1"
    assert end_notice["status"] == "0" and end_notice["process_flag"] == "0"
    assert end_notice["log_path"] == f"/data/local/{run_name}.tgz"
    for notice in (start_notice, end_notice):
        assert (notice["dump_type"], notice["module"], notice["modem_exception"]) == ("pf", "CP0", "x:pf,AAA,CP0:y")
        assert notice["dump_kind"] == "2"


def test_reset_only_asks_for_the_reset_and_leaves_nothing(dump_board, modem):
    proc = start(dump_board, "-l", "0", "-r", "1")
    modem.expect(RESET_REQUEST)
    modem.send(RESET_RESPONSE)
    status, output = ended(proc)
    assert status == 0, output
    assert dump_board.getprop(FINISH) == "1"
    assert run_folders(dump_board) == [] and archives(dump_board) == []
    assert broadcasts(dump_board) == []


def test_a_silent_modem_times_out_and_a_second_start_is_refused(dump_board, modem):
    proc = start(dump_board, "-k", "1")
    modem.expect(EXCEPTION_TYPE_REQUEST)
    second = dump_board.run("qv-dump", "-k", "1", check=False)
    assert second.returncode == 0
    assert "already run" in second.stdout
    assert dump_board.getprop(FINISH) == "0"

    status, output = ended(proc, timeout=90)
    assert status == 0, output
    assert dump_board.getprop(FINISH) == "1"
    # A run that timed out is neither packed nor pruned: its folder stays for a look.
    folders = run_folders(dump_board)
    assert len(folders) == 1
    assert dump_board.sh(f"ls -d {folders[0]}/DUMP-*").returncode == 0
    assert not [f for f in archives(dump_board) if f.endswith(".tgz")]
    (notice,) = broadcasts(dump_board)
    assert (notice["status"], notice["log_path"], notice["dump_kind"]) == ("1", "", "1")


def test_a_pid_file_with_the_starters_own_pid_blocks_nothing(dump_board, modem):
    # A pid file outlives a power loss, and its number may be that of whoever starts qv-dump now.
    proc = dump_board.popen("sh", "-c", f"echo $$ > {PID_FILE}; exec qv-dump -l 0 -r 1",
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    modem.expect(RESET_REQUEST)
    modem.send(RESET_RESPONSE)
    status, output = ended(proc)
    assert status == 0 and "already run" not in output, output


def test_several_mib_pass_the_ring_intact(dump_board, modem):
    size = 6 * 1024 * 1024
    block = random.Random(2).randbytes(size)
    proc = start(dump_board)
    modem.expect(EXCEPTION_TYPE_REQUEST)
    modem.send(exception_response("a:pf,B,C:d"))
    modem.expect(DUMP_REQUEST)
    modem.send(dump_response(0x80, "BIG", 0, size))
    # The modem streams on without waiting for the acks, one for each piece of at most 4096 bytes.
    modem.send(block)
    folder = run_folders(dump_board)[0]
    path = dump_board.sh(f"ls {folder}/DUMP-*/BIG_DUMP_0x00000000.bin").stdout.strip()
    wait_for(lambda: block_size(dump_board, path) == size, 120, "the whole block in its file")
    assert dump_board.read(path, text=False) == block
    modem.wait_frames(3 + (size + 4095) // 4096)
    assert set(modem.frames()[2:]) == {DUMP_ACK}
    modem.send(DUMP_COMPLETE)
    assert ended(proc, timeout=120)[0] == 0


@pytest.mark.parametrize("requested, speed", [([], termios.B9600), (["-p", "38400"], termios.B38400)])
def test_a_serial_port_keeps_its_speed_unless_a_supported_one_is_asked_for(dump_board, requested, speed):
    serial = dump_board.pty("/dev/ttyS1")
    attrs = termios.tcgetattr(serial._slave)
    attrs[4] = attrs[5] = termios.B9600
    termios.tcsetattr(serial._slave, termios.TCSANOW, attrs)
    modem = DumpModem(serial)
    try:
        proc = start(dump_board, "-n", "/dev/ttyS1", "-l", "0", "-r", "1", *requested)
        modem.expect(RESET_REQUEST)
        attrs = termios.tcgetattr(serial._slave)
        assert (attrs[4], attrs[5]) == (speed, speed)
        modem.send(RESET_RESPONSE)
        assert ended(proc)[0] == 0
    finally:
        modem.close()


def block_size(board, path):
    return int(board.sh(f"stat -c %s {path} 2>/dev/null || echo -1").stdout)


def streamed_block_begun(board, modem):
    """A run in the middle of a streamed block of 100000 bytes, 5000 of them sent. Returns (proc, bytes sent)."""
    sent = random.Random(3).randbytes(5000)
    proc = start(board, "-k", "1")
    modem.expect(EXCEPTION_TYPE_REQUEST)
    modem.send(exception_response("e"))
    modem.expect(DUMP_REQUEST)
    modem.send(dump_response(0x80, "CUT", 0, 100000))
    modem.expect(DUMP_ACK)
    modem.send(sent)
    path = board.sh("ls /data/local/log-modem-*/DUMP-*/CUT_DUMP_0x00000000.bin").stdout.strip()
    wait_for(lambda: block_size(board, path) == len(sent), what="the bytes sent in the block's file")
    return proc, sent


def cut_file(board):
    found = board.sh("ls /data/local/log-modem-*/DUMP-*/CUT_DUMP_0x00000000.bin 2>/dev/null || true").stdout.split()
    if found:
        return board.read(found[0], text=False)
    archive = [f for f in archives(board) if f.endswith(".tgz")]
    with tarfile.open(fileobj=io.BytesIO(board.read(f"/data/local/{archive[0]}", text=False)), mode="r:gz") as tar:
        (member,) = [m for m in tar.getmembers() if m.name.endswith("CUT_DUMP_0x00000000.bin")]
        return tar.extractfile(member).read()


def test_what_arrived_is_kept_after_a_crash_of_qv_dump(dump_board, modem):
    proc, sent = streamed_block_begun(dump_board, modem)
    pid = int(dump_board.read(PID_FILE))
    dump_board.run("kill", "-SEGV", str(pid))
    proc.wait(30)
    assert dump_board.getprop(FINISH) == "1"
    assert dump_board.run("test", "-e", PID_FILE, check=False).returncode == 1
    assert cut_file(dump_board) == sent


@pytest.mark.parametrize("cut", ["bridge closed", "random bytes then a request's frame", "stopped by SIGTERM"])
def test_what_arrived_is_kept_when_the_conversation_breaks(dump_board, modem, cut):
    proc, sent = streamed_block_begun(dump_board, modem)
    if cut == "bridge closed":
        modem.close()
        modem.pty.close()
    elif cut == "stopped by SIGTERM":
        dump_board.run("kill", "-TERM", dump_board.read(PID_FILE).strip())
    else:
        rest = random.Random(4).randbytes(95000)
        modem.send(rest)
        sent += rest
        modem.send(random.Random(5).randbytes(3000).replace(b"M", b"m") + frame(0, 1))
    status, output = ended(proc)
    assert status == 0, output
    assert dump_board.getprop(FINISH) == "1"
    assert cut_file(dump_board) == sent
    # Not a dump that ended well.
    assert [n["status"] for n in broadcasts(dump_board)] == ["-1", "1"]


def whole_dump(modem, *block):
    """The modem's side of a dump of one block, from the exception text to the end."""
    modem.expect(EXCEPTION_TYPE_REQUEST)
    modem.send(exception_response("x:pf,AAA,CP0:y"))
    modem.expect(DUMP_REQUEST)
    if block:
        modem.send(dump_response(*block))
        modem.expect(DUMP_ACK, timeout=120)
    modem.send(DUMP_COMPLETE)


def leftovers(board):
    return [f for f in archives(board) if f.endswith((".tar", ".part"))]


@pytest.mark.parametrize("placed", ["ln -s /data/victim", "ln -s /data/nowhere", "mkdir"])
def test_whatever_stands_at_the_archives_name_fails_the_packing_and_is_left_alone(dump_board, modem, placed):
    dump_board.write("/data/victim", "precious", mode=0o600)
    proc = start(dump_board, "-k", "1")
    modem.expect(EXCEPTION_TYPE_REQUEST)
    (folder,) = run_folders(dump_board)
    archive = f"{folder}.tgz"
    dump_board.sh(f"{placed} {archive}")
    before = dump_board.sh(f"stat -c '%F %a %g' {archive} /data/victim; readlink {archive} || true").stdout
    modem.send(exception_response("x:pf,AAA,CP0:y"))
    modem.expect(DUMP_REQUEST)
    modem.send(DUMP_COMPLETE)

    status, output = ended(proc)
    assert status == 0, output
    # Neither the thing at the name nor what a link names has changed, and no file was made through a link.
    assert dump_board.sh(f"stat -c '%F %a %g' {archive} /data/victim; readlink {archive} || true").stdout == before
    assert dump_board.read("/data/victim") == "precious"
    assert dump_board.run("test", "-e", "/data/nowhere", check=False).returncode == 1
    # The dump stays unpacked in its folder, and the end notice says that it is not done and names no archive.
    assert dump_board.sh(f"ls {folder}/DUMP-*").returncode == 0
    assert leftovers(dump_board) == []
    end_notice = broadcasts(dump_board)[-1]
    assert (end_notice["status"], end_notice["log_path"]) == ("1", "")


def test_a_crash_while_packing_leaves_no_archive_and_the_next_run_clears_what_it_left(dump_board, modem):
    # Incompressible and large, so that the packing takes a while.
    memory = random.Random(12).randbytes(32 * 1024 * 1024)
    dump_board.write("/dev/modem", memory)
    proc = start(dump_board, "-k", "1")
    whole_dump(modem, 0x00, "MEM", 0, len(memory))
    wait_for(lambda: [f for f in archives(dump_board) if f.endswith((".part", ".tgz"))], 60, "the packing under way")
    dump_board.run("kill", "-SEGV", dump_board.read(PID_FILE).strip())
    proc.wait(30)
    assert dump_board.getprop(FINISH) == "1"
    # No archive that a later run could take for a whole one.
    assert not [f for f in archives(dump_board) if ".tgz" in f]

    proc = start(dump_board, "-k", "1")
    whole_dump(modem)
    status, output = ended(proc)
    assert status == 0, output
    assert leftovers(dump_board) == []
    assert len([f for f in archives(dump_board) if f.endswith(".tgz")]) == 1
