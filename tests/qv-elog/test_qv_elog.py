"""qv-elog on a board: the access protocol with the simulated modem, the files, the hand-over and the stops."""

import signal

import pytest

from elog_support import (FILTER_HEAD, LOG, PF_ACCESS_CNF, PF_SMALL_RECORD, feed_at_rate, lost_bytes, now,
                          play_pf_access, read_exactly, recorded_stream, rss_kib, send_notice, wait_until)

HLS_ACCESS_HEAD = bytes.fromhex("F364003000020000002AFF00090000 0032CA00002EFA0000000000121102".replace(" ", ""))
HLS_ACCESS_CNF = bytes.fromhex("F364001C000200000016FF000900000032CA00002EFB040302010000 0000".replace(" ", ""))
HLS_RELEASE_ID = bytes.fromhex("00002EFD")
TOKEN_1 = bytes(range(0x10, 0x20))


def test_hls_access_protocol_files_and_sigterm(elog_board):
    elog_board.start_modem(with_memory=False)
    elog_board.configure(hls=True)
    rec = elog_board.start_recorder()
    request = elog_board.wait_read("hls", lambda b: len(b) >= 50)
    assert request[:30] == HLS_ACCESS_HEAD
    assert request[30:50] == bytes(20)  # the zero token, then 4 zeros
    # After the grant: the filter without its head, the two control messages, the sleep-enable request.
    after = elog_board.wait_read("hls", lambda b: len(b) >= 50 + 4 + 34 + 223 + 33)[50:]
    assert after[:4] == b"FILT"
    assert len(after) == 4 + 34 + 223 + 33
    assert after[4 + 34 + 223 + 20:4 + 34 + 223 + 22] == b"\x2F\xC3"

    head_name = wait_until(lambda: [f for f in elog_board.files("hls") if f.endswith("_head.bin")], 10,
                           "the header file")[0]
    path = f"{LOG}/elog/HLS/{head_name}"

    def stamped():
        data = elog_board.file(path)
        return data if len(data) >= 256 + 30 and data[43:47] != bytes(4) else None

    header = wait_until(stamped, 10, "the header with the access time")
    assert header[:13] == b"MarivoldUeLog"
    assert header[18] == 1
    assert header[43:47] == b"\x01\x02\x03\x04"
    assert header[252:256] == b"\xFF\xEE\xDD\xCC"
    assert header[256:286] == HLS_ACCESS_CNF
    up = elog_board.file(f"{LOG}/elog/HLS/log_up_data.dat")
    assert up[:50] == request[:50]

    elog_board.signal_recorder(signal.SIGTERM)
    assert elog_board.wait_exit() == 0
    released = elog_board.read("hls")[50 + 4 + 34 + 223 + 33:]
    assert released[18:22] == HLS_RELEASE_ID
    assert elog_board.exit_statuses() == [0]
    assert elog_board.board.getprop("qv.elog.result") == "0"


def test_a_refused_token_brings_a_request_with_the_next(elog_board):
    elog_board.start_modem(with_memory=False)
    assert elog_board.modem(f"trace tokens {TOKEN_1.hex()}") == "OK"
    elog_board.configure(hls=True, elog_hls_token_1=TOKEN_1.hex())
    elog_board.start_recorder()
    # The first request carries token 0 and is refused (cause 2); the next one carries token 1.
    both = elog_board.wait_read("hls", lambda b: b.count(HLS_ACCESS_HEAD) >= 2, 30)
    second = both.index(HLS_ACCESS_HEAD, 1)
    assert both[30:46] == bytes(16)
    assert both[second + 30:second + 46] == TOKEN_1
    assert TOKEN_1.hex() not in elog_board.board.log("main").lower()


def read_all(pty):
    """What the recorder wrote and nobody read yet."""
    got = b""
    while chunk := pty.read(0.5):
        got += chunk
    return got


def test_a_large_filter_reaches_a_modem_that_reads_it(elog_board):
    # Far more than a channel device buffers: written while the modem takes it, however long that takes.
    far = elog_board.board.pty("/dev/kxn10")
    elog_board.configure(hls=True)
    body = bytes((i * 13 + i // 509) & 0xFF for i in range(2 * 1048576))
    elog_board.board.write("/data/etc/hls.flt", FILTER_HEAD + body)
    elog_board.start_recorder()
    play_hls_grant(far)
    whole = len(body) + 34 + 223 + 33
    got = read_exactly(far, whole, "the filter, the control messages and the sleep request", 60)
    assert got[:len(body)] == body
    assert len(got) == whole
    assert got[-33 + 20:-33 + 22] == b"\x2F\xC3"
    elog_board.signal_recorder()
    assert elog_board.wait_exit() == 0
    assert elog_board.exit_statuses() == [0]


def test_a_stop_during_the_grant_wait_sends_nothing_but_the_release(elog_board):
    far = elog_board.board.pty("/dev/kxn10")
    elog_board.configure(hls=True)
    elog_board.start_recorder()
    # No grant comes: the recorder waits for it, and the stop comes during that wait.
    request = read_exactly(far, 50, "the access request")
    assert request[:30] == HLS_ACCESS_HEAD
    elog_board.signal_recorder(signal.SIGTERM)
    assert elog_board.wait_exit() == 0
    after = request[50:] + read_all(far)
    assert after, "no release request"
    # Release requests only (the engine may send one per stop path): no filter, no control message.
    assert b"FILT" not in after
    while after:
        length = int.from_bytes(after[2:4], "big") + 2
        assert after[:2] == b"\xF3\x64" and after[18:22] == HLS_RELEASE_ID, after
        after = after[length:]
    assert elog_board.exit_statuses() == [0]


def play_hls_grant(pty, timeout=10):
    """Plays the modem of the HLS channel up to the grant: reads the access request, answers cause 0."""
    got = read_exactly(pty, 50, "the access request", timeout)
    assert got[:30] == HLS_ACCESS_HEAD
    pty.write(HLS_ACCESS_CNF)


def test_rotating_files_hold_the_stream_tail_exactly(elog_board):
    far = elog_board.board.pty("/dev/kxn10")
    elog_board.configure(hls=True, elog_circle_size=1, elog_circle_files=3)
    elog_board.start_recorder()
    play_hls_grant(far)
    # 9.5 MiB in all (the confirmation included): 5 MiB go to the header file, 4.5 MiB to the data files.
    total = 9 * 1048576 + 524288
    stream = bytes((i * 7 + i // 251) & 0xFF for i in range(total - len(HLS_ACCESS_CNF)))
    for i in range(0, len(stream), 65536):
        far.write(stream[i:i + 65536])
    whole = HLS_ACCESS_CNF + stream

    folder = f"{LOG}/elog/HLS"

    def recorded():
        names = elog_board.files("hls")
        head = [n for n in names if n.endswith("_head.bin")]
        data = [n for n in names if n not in head and n != "log_up_data.dat"]
        if not head or not any(n.endswith("_02.bin_last_4") for n in data):
            return None
        header = elog_board.file(f"{folder}/{head[0]}")
        contents = [elog_board.file(f"{folder}/{n}") for n in data]
        # The header file takes the first 5 MiB (the block that crosses them whole); of the five data files
        # the oldest is gone.
        complete = len(header) - 256 + sum(map(len, contents)) + 1048576 == len(whole)
        return (header, data, contents) if complete else None

    header, data, contents = wait_until(recorded, 60, "the whole stream in the files")
    assert [n.split("_", 2)[2] for n in data] == ["00.bin", "01.bin", "02.bin", "02.bin_last_4"]
    assert [len(c) for c in contents[:3]] == [1048576] * 3
    tail = b"".join(contents)
    assert tail == whole[-len(tail):]
    assert header[256:] == whole[:len(header) - 256]
    assert len(header) - 256 >= 5 * 1048576




def test_pfm_access_and_the_pf_record_files(elog_board):
    far = elog_board.board.pty("/dev/kxn9")
    elog_board.configure(pfm=True)
    elog_board.start_recorder()
    play_pf_access(far)

    ip_record = bytes.fromhex("B9010000000011001E" "00000000000001B5" "0000") + bytes(range(20))
    other_module = bytes.fromhex("B9010000000011001E" "00000000000001B6" "0000") + bytes(range(40, 60))
    plain = bytes.fromhex("B90100000000050004") + b"abcd"
    far.write(b"\x01\x02\x03" + ip_record + plain + other_module + b"\x07")
    folder = f"{LOG}/elog/PFM"
    wait_until(lambda: len(elog_board.file(f"{folder}/binary_data.bin")) == 39 if "binary_data.bin" in
               elog_board.files("pfm") else False, 20, "binary_data.bin")
    assert elog_board.file(f"{folder}/ip_data.bin") == ip_record
    assert elog_board.file(f"{folder}/binary_data.bin") == other_module
    head = [n for n in elog_board.files("pfm") if n.endswith("_head.bin")][0]
    header = wait_until(lambda: (d := elog_board.file(f"{folder}/{head}"))[256:] == PF_ACCESS_CNF + b"\x01\x02\x03" + plain + b"\x07"
                        and d, 20, "the PFM stream")
    assert header[43:47] == b"\x04\x03\x02\x01"


def test_small_pf_records_at_full_rate_keep_memory_flat_and_every_byte_is_recorded_or_counted(elog_board):
    board = elog_board.board
    far = board.pty("/dev/kxn9")
    elog_board.configure(pfm=True, elog_circle_size=0)
    elog_board.start_recorder()
    play_pf_access(far)
    pid = elog_board.recorder_pids()[0]
    wait_until(lambda: "qv_elog_start success" in board.log("main"), 10, "the recorder running")

    # 4 MiB/s of 13-byte records for 20 s; a pty that is full holds the writer back.
    chunk = PF_SMALL_RECORD * (65536 // len(PF_SMALL_RECORD))
    rss_start = rss_peak = rss_kib(board, pid)

    def sample():
        nonlocal rss_peak
        rss_peak = max(rss_peak, rss_kib(board, pid))

    sent = feed_at_rate(far, chunk, 4 * 1048576, 20, sample)
    elog_board.signal_recorder(signal.SIGTERM)
    assert elog_board.wait_exit() == 0
    assert sent >= 20 * 1048576  # the writer was not held back to a trickle

    recorded = recorded_stream(elog_board, "pfm")
    lost, _ = lost_bytes(board.log("main"))
    assert recorded[:len(PF_ACCESS_CNF)] == PF_ACCESS_CNF
    assert len(recorded) - len(PF_ACCESS_CNF) + lost == sent
    if lost == 0:
        assert recorded[len(PF_ACCESS_CNF):] == chunk * (sent // len(chunk))
    # What waits is bounded by the rings, not by the rate or the time: a few MiB at most.
    assert rss_peak - rss_start < 16 * 1024, (rss_start, rss_peak)


MLA_MANAGER = """#!/usr/bin/python3
import signal, time
signal.signal(signal.SIGUSR2, lambda *_: open("/data/usr2", "a").write("x"))
open("/data/mla-ready", "w").write("1")
while True:
    time.sleep(1)
"""


def give_up_by_socket(board):
    board.run("/usr/bin/python3", "-c", """
import socket
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect("/tmp/UNIX.elog.domain")
s.sendall(b"pc_log_start")
""")


@pytest.mark.parametrize("how", ["socket", "notice"])
def test_channels_are_given_up_to_pc_logging(elog_board, how):
    board = elog_board.board
    board.write("/data/qv-mla-manager", MLA_MANAGER, mode=0o755)
    board.popen("/data/qv-mla-manager")
    wait_until(lambda: board.run("cat", "/data/mla-ready", check=False).returncode == 0, 10, "the manager")
    elog_board.start_modem()
    elog_board.configure(hls=True, phy0=True)
    elog_board.start_recorder()
    elog_board.wait_read("hls", lambda b: b"\x2F\xC3" in b[-33:], 30, "the HLS start")
    elog_board.wait_read("phy0", lambda b: b.endswith(b"FILT"), 30, "the PHY0 filter")
    wait_until(lambda: board.run("test", "-S", "/tmp/UNIX.elog.domain", check=False).returncode == 0, 10,
               "the local socket")
    hls_before, phy_before = len(elog_board.read("hls")), len(elog_board.read("phy0"))
    if how == "socket":
        give_up_by_socket(board)
    else:
        send_notice(board, "PLOG_START")
    start = now()
    wait_until(lambda: not elog_board.recorder_pids(), 10, "qv-elog to end")
    assert now() - start < 1.2
    assert elog_board.wait_exit() == 0
    assert HLS_RELEASE_ID in elog_board.read("hls")[hls_before:]
    assert b"\x07\x00\x82\x80" in elog_board.read("phy0")[phy_before:]
    assert elog_board.exit_statuses() == [103]
    assert board.run("cat", "/data/usr2", check=False).returncode != 0


def test_modem_service_restart_ends_quietly_and_the_service_comes_back(elog_service_board):
    eb = elog_service_board
    eb.start_modem(with_memory=False)
    eb.configure(hls=True)
    eb.board.setprop("ril.qv.elog.state", "1")
    eb.wait_read("hls", lambda b: b"\x2F\xC3" in b[-33:], 30, "the first start")
    first = eb.recorder_pids()
    before = len(eb.read("hls"))
    send_notice(eb.board, "RVXD_RESTART")
    sent = now()
    # A new recorder, and the old one gone: a child that the old one forks carries its name until it execs.
    wait_until(lambda: (pids := eb.recorder_pids()) and not set(pids) & set(first), 30, "qv-elog back")
    assert now() - sent > 3
    # The shutdown's releases were refused: the next bytes the modem reads are the new start's request.
    after = eb.wait_read("hls", lambda b: len(b) >= before + 50, 30, "the new start's access request")[before:]
    assert after[:30] == HLS_ACCESS_HEAD
    assert eb.exit_statuses()[0] == 105


def test_a_full_file_system_stops_the_start_with_90(elog_board):
    board = elog_board.board
    board.run("mkdir", "-p", "/data/full")
    board.run("mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", "/data/full")
    board.run("mkdir", "/data/full/elog")
    board.run("sh", "-c", "dd if=/dev/zero of=/data/full/fill bs=4k 2>/dev/null; true")
    assert "100%" in board.run("df", "/data/full").stdout
    elog_board.configure(log_path="/data/full", hls=True)
    elog_board.start_recorder()
    assert elog_board.wait_exit() == 21
    assert elog_board.exit_statuses() == [90]


def test_a_log_path_with_a_blank_rotates_only_its_own_folders(elog_board):
    board = elog_board.board
    board.run("mkdir", "-p", "/data/my", "/data/my logs/elog", "/data/my logs/elog-1")
    board.write("/data/my/keep", "mine")
    board.write("/data/my logs/elog/old", "run 1")
    board.write("/data/my logs/elog-1/older", "run 0")
    far = board.pty("/dev/kxn10")
    elog_board.configure(log_path="/data/my logs", hls=True, elog_log_folder_size=2)
    elog_board.start_recorder()
    play_hls_grant(far)
    wait_until(lambda: elog_board.files("hls", log="/data/my logs/elog"), 10, "the new log folder")
    assert board.read("/data/my/keep") == "mine"
    assert board.read("/data/my logs/elog-1/old") == "run 1"
    assert board.read("/data/my logs/elog-2/older") == "run 0"


def test_a_second_instance_ends_at_once_with_already_run(elog_board):
    elog_board.start_modem(with_memory=False)
    elog_board.configure(hls=True)
    elog_board.start_recorder()
    elog_board.wait_read("hls", lambda b: len(b) >= 50)
    second = elog_board.board.run("/system/bin/qv-elog", "-c", "/data/etc/elog-test.cfg", timeout=30, check=False)
    assert second.returncode == 0
    assert "qv-elog already run. Please kill it, and then rerun it." in elog_board.board.log("main")
    assert len(elog_board.recorder_pids()) == 1


def test_phy_channels_answer_the_dump_flags_and_record_the_stream(elog_board):
    elog_board.start_modem()
    elog_board.modem("trace rate phy1 200000")
    elog_board.configure(phy1=True)
    elog_board.start_recorder()
    request = elog_board.wait_read("phy1", lambda b: len(b) >= 1152 + 4)
    assert request[16:20] == b"\x06\x00\x82\x80"
    assert request[1152:] == b"FILT"
    # After its reads the engine marks its own dump-flag word (PHY1: the second, at 0x1004).
    wait_until(lambda: elog_board.file("/dev/modem")[0x1004:0x1008] == b"\x01\x00\x00\x00", 10, "the PHY1 flag")
    assert elog_board.file("/dev/modem")[0x1000:0x1004] == bytes(4)
    folder = f"{LOG}/elog/PHY1"
    head = wait_until(lambda: [n for n in elog_board.files("phy1") if n.endswith("_head.bin")], 10, "the header")[0]

    def framed():
        d = elog_board.file(f"{folder}/{head}")
        return d if len(d) > 256 + 24 + 4 * 1024 else None

    data = wait_until(framed, 20, "frames")
    assert data[43:47] == b"\x04\x03\x02\x01"
    assert data[256:280][16:20] == b"\x04\x00\x00\x80"
    frames = data[280:]
    for n in range(4):
        frame = frames[n * 1024:(n + 1) * 1024]
        assert frame[24:28] == n.to_bytes(4, "big")


@pytest.mark.parametrize("args, config, status", [
    ([], None, 10),                                            # no -c: the default file is not taken
    (["-c", "/data/etc/elog-test.cfg", "-p"], {"hls": True}, 0),  # -p with auto-run unset
    (["-c", "/data/etc/elog-test.cfg"], {"elog_open_pf": 1}, 20),  # PF alone
    (["-c", "/data/etc/elog-test.cfg"], {"hls": True, "elog_filter_hls": "/data/none.flt"}, 82),
    # A count of old folders beyond 32 bits is refused, not cut to another (4294967297 is not 1).
    (["-c", "/data/etc/elog-test.cfg"], {"hls": True, "elog_log_folder_size": 4294967297}, 10),
    # A log path too long for the names below it is refused, not cut to another folder's name.
    (["-c", "/data/etc/elog-test.cfg", "-l", "/data/" + "x" * 160], {"hls": True}, 41),
])
def test_checks_before_the_start_end_with_0_and_announce_their_cause(elog_board, args, config, status):
    if config is not None:
        elog_board.configure(**config)
    result = elog_board.board.run("/system/bin/qv-elog", *args, check=False, timeout=30)
    assert result.returncode == 0
    assert elog_board.exit_statuses() == [status]


def test_the_notice_listener_thread_carries_its_name(elog_board):
    elog_board.start_modem(with_memory=False)
    elog_board.configure(hls=True)
    elog_board.start_recorder()

    def listener_named():
        pids = elog_board.recorder_pids()
        if not pids:
            return False
        names = elog_board.board.run("sh", "-c", f"cat /proc/{pids[0]}/task/*/comm", check=False).stdout.split("\n")
        return "handle_monitor_" in names  # the system keeps the first 15 characters of the name

    wait_until(listener_named, 30, "the thread handle_monitor_notify_loop")
