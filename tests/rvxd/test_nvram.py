"""The modem's NV on a booted board: changes the modem makes reach the NV files and survive a reset and a
restart; a damaged factory file is restored from its back-up; a kill during NV writes loses no file."""

import struct
import subprocess

from rvxd_support import SIM_OVERLAY, RvxdBoard, notice_listener_code

MA = "/data/marivold/nvram/nvram_sysconfig_ma.bin"
FXT = "/fxt/nvram_fxt_data.bin"
FXT_CHECK = "/fxt/nvram_fxt_check_data.bin"
OK = "\r\nOK\r\n"


def nv_check_value(data, start=0):
    """The NV check value over one chunk: MSB-first update with the reflected table, then four zero bytes."""
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    c = start
    for b in bytes(data) + b"\0\0\0\0":
        c = table[c >> 24] ^ (((c << 8) & 0xFFFFFFFF) | b)
    return c


def fxt_check_value(data):
    c = 0
    for i in range(0, len(data), 1024):
        c = nv_check_value(data[i:i + 1024], c)
    return c


def test_check_value_is_the_nv_form_not_crc32():
    assert nv_check_value(b"123456789") == 0xFC9E4DC1


def ma_bytes(board, offset, length):
    data = board.read(MA, text=False)
    return data[offset:offset + length]


def test_modem_nv_change_survives_reset_and_restart(rvxd_board):
    assert rvxd_board.modem("nv 2 1000 a5a55a5a") == "OK"
    rvxd_board.wait_for(lambda: ma_bytes(rvxd_board, 0x1000, 4) == bytes.fromhex("a5a55a5a"),
                        what="the modem's NV change in the MA file")
    old_pid = rvxd_board.rvxd_pid()

    listener = rvxd_board.popen("/usr/bin/python3", "-c", notice_listener_code(60), stdout=subprocess.PIPE,
                                text=True)
    assert listener.stdout.readline().strip() == "listening"
    port = rvxd_board.port("/dev/TTYRVX02")
    port.write("AT^DSRST\r")
    assert "^DMRST" in port.read_until(lambda b: b"^DMRST" in b).decode()
    assert listener.stdout.readline().strip() == "PROCESS_NOTIFY:RVXD_RESTART"
    listener.wait(10)
    rvxd_board.wait_for(lambda: rvxd_board.rvxd_pid() not in (None, old_pid), what="rvxd started again by init")
    rvxd_board.close()
    rvxd_board.wait_ready()
    assert ma_bytes(rvxd_board, 0x1000, 4) == bytes.fromhex("a5a55a5a")
    assert rvxd_board.getprop("persist.marivold.dump.finish") == "1"  # no dump tool here: not waited for


def test_damaged_factory_file_is_restored_from_its_backup(make_board, tmp_path):
    good = bytes((i * 7) & 0xFF for i in range(0x80000))
    damaged = bytearray(good)
    damaged[0x1234:0x1238] = b"\xde\xad\xbe\xef"
    record = struct.pack("<5I", fxt_check_value(good), 0, 0, len(good), 0)
    fxt = tmp_path / "factory" / "fxt"
    fxt.mkdir(parents=True)
    (fxt / "nvram_fxt_data.bin").write_bytes(damaged)
    (fxt / "nvram_fxt_data.bin.bak").write_bytes(good)
    (fxt / "nvram_fxt_check_data.bin").write_bytes(record)
    (fxt / "nvram_fxt_check_data.bin.bak").write_bytes(record)
    board = RvxdBoard(make_board(boot=True, overlay=[SIM_OVERLAY, tmp_path / "factory"]))
    board.wait_ready()
    assert board.read(FXT, text=False) == good
    board.close()


def test_kill_during_nv_writes_leaves_whole_files(rvxd_board):
    length = len(rvxd_board.read(MA, text=False))
    for round_ in range(3):
        pid = rvxd_board.rvxd_pid()
        for i in range(20):
            rvxd_board.modem(f"nv 2 {0x2000 + 4 * i:x} {round_:02x}{i:02x}0000")
        rvxd_board.run("kill", "-9", str(pid))
        rvxd_board.wait_for(lambda: rvxd_board.rvxd_pid() not in (None, pid), what="rvxd started again")
        rvxd_board.close()
        rvxd_board.wait_ready()
        data = rvxd_board.read(MA, text=False)
        assert len(data) == length
    # After the last restart the modem's records still reach the file.
    assert rvxd_board.modem("nv 2 3000 c0ffee00") == "OK"
    rvxd_board.wait_for(lambda: ma_bytes(rvxd_board, 0x3000, 4) == bytes.fromhex("c0ffee00"),
                        what="a later NV change in the MA file")
    assert not rvxd_board.run("sh", "-c", f"ls {MA}.new {MA}.swap 2>/dev/null", check=False).stdout
