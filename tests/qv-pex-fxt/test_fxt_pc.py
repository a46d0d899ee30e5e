"""qv-pex-fxt serving the factory PC tool: framed requests answered locally or passed to the modem port, AT
lines rewritten or answered locally, identities saved once the modem took them, the USB-insert start."""

import contextlib
import os
import random
import select
import time

import pytest

from boards import BUILD, wait_for
from fxt_support import (FXT_OVERLAY, PRE_RESPONSE, PROGRAM, SIMPLE_CFG, SIMPLE_DIR, PcSetup, frame, int_atom, message,
                         read_exactly, read_until, str_atom)


@pytest.fixture
def pc_board(make_board):
    return make_board(overlay=[FXT_OVERLAY], props={"ro.build.display.id": "B1"})


def test_local_frames_at_lines_and_power_off(pc_board):
    fxt = PcSetup(pc_board)
    fxt.pc.write(bytes.fromhex("AABBCCDD0E000000020000000600BBB00000AF7CACF7"))
    assert read_exactly(fxt.pc, 16 + 31) == (
        PRE_RESPONSE + bytes.fromhex("AABBCCDD17000000020000000F00BBB10900EE010104000000000053C1E4B1"))

    # The modem's first bytes are the rewritten line: the local frame never reached it.
    fxt.through_modem(b"at\r", b"\r\nOK\r\n", seen=b"AT;^DLKS=1\r")

    fxt.pc.write(b"AT^DSVER\r")
    assert read_exactly(fxt.pc, 20) == b"\r\n^DSVER: B1\r\n\r\nOK\r\n"

    fxt.pc.write(b"AT^DFXTOFF\r")
    assert read_exactly(fxt.pc, 6) == b"\r\nOK\r\n"
    wait_for(lambda: pc_board.launcher.poll() is not None, 30, "the board's end")
    assert pc_board.launcher.returncode == 0
    assert "power off (shutdown)" in pc_board.log()


def test_version_requests_with_and_without_the_modem(pc_board):
    fxt = PcSetup(pc_board)
    answer = fxt.request(message(45, int_atom(19, 19)), 12 + 6 + 9 + 69 + 9 + 4)[16:]
    assert answer[12 + 6 + 9 + 5:12 + 6 + 9 + 5 + 64] == b"\rAndroid4.2,2013-01-21" + b"\n" * 42
    # The modem's own versions go to the modem port unchanged, without a pre-response.
    request = frame(message(45, int_atom(19, 17)))
    fxt.through_modem(request, b"\xAA\xBB")


def test_serial_number_is_saved_once_the_modem_accepts_it(pc_board):
    fxt = PcSetup(pc_board)
    fxt.through_modem(b"AT^DMSN=SN42\r", b"\r\nOK\r\n")
    wait_for(lambda: pc_board.run("cat", "/fxt/sn.txt", check=False).stdout == "SN42", 30, "/fxt/sn.txt")
    pc_board.run("/system/bin/powerup-mode")
    assert pc_board.getprop("sys.qv.serialno") == "SN42"

    # Refused, it is dropped: the next OK (to another command) does not save it.
    fxt.through_modem(b"AT^DMSN=BAD\r", b"\r\nERROR\r\n")
    fxt.through_modem(b"ATI\r", b"\r\nOK\r\n")
    # A test form is no value either.
    fxt.pc.write(b"AT^DMSN=?\r")
    assert read_exactly(fxt.modem, 10) == b"AT^DMSN=?\r"
    fxt.modem.write(b"\r\n^DMSN: (list)\r\n\r\nOK\r\n")
    read_until(fxt.pc, b"OK\r\n")
    # The handshake permission's test form is refused, not stored as 0.
    pc_board.write("/fxt/power_usb_fxt.txt", "1")
    fxt.pc.write(b"AT^DFXT1=?\r")
    assert read_exactly(fxt.pc, 9) == b"\r\nERROR\r\n"
    fxt.pc.write(b"AT^DFXT1=2\r")
    assert read_until(fxt.pc, b"OK\r\n") == b"\r\n^DFXT1: 1\r\n\r\nOK\r\n"
    assert pc_board.read("/fxt/sn.txt") == "SN42"
    assert pc_board.read("/fxt/power_usb_fxt.txt") == "1"


def test_imei_frame_on_channel_one_goes_to_the_second_file(pc_board):
    fxt = PcSetup(pc_board)
    fxt.pc.write(b"AT^DMPCHN=1\r")
    read_exactly(fxt.modem, 12)
    imei = message(5, (21, 2, b"356938035643809"))
    fxt.pc.write(frame(imei))
    read_exactly(fxt.modem, len(frame(imei)))
    fxt.modem.write(frame(message(6, int_atom(1, 0))))
    read_exactly(fxt.pc, len(frame(message(6, int_atom(1, 0)))))
    wait_for(lambda: pc_board.run("cat", "/fxt/imei-2.txt", check=False).stdout == "356938035643809", 30,
             "/fxt/imei-2.txt")
    assert pc_board.run("test", "-e", "/fxt/imei.txt", check=False).returncode != 0


def test_garbage_and_cut_frames_leave_it_serving(pc_board):
    fxt = PcSetup(pc_board)
    rng = random.Random(16)
    noise = [bytes(rng.randrange(256) for _ in range(200)),
             frame(message(176))[:10],  # the first part of a frame
             frame(message(176, int_atom(1, 0)))[:20],  # claims more than came
             bytes.fromhex("AABBCCDD") + bytes(rng.randrange(256) for _ in range(40))]
    for data in noise:
        # What is no local request goes to the modem as it came, one read at a time.
        fxt.pc.write(data)
        assert read_exactly(fxt.modem, len(data)) == data
    # A version type whose atom runs past the bytes that came is missing: type 0, refused with no
    # pre-response and the error answer.
    fxt.pc.write(frame(bytes.fromhex("0F00BB2D0900EE1301040013")))
    assert read_exactly(fxt.pc, 31) == frame(message(46, int_atom(1, 1)))
    assert fxt.request(message(176), 31)[16:] == frame(message(177, int_atom(1, 0)))


def test_usb_insert_start_refused_by_the_permission_file(pc_board):
    pc_board.run("mkdir", "-p", "/data/sim/fxt")
    pc_board.write("/data/sim/fxt/IsChargeState", "2")
    pc_board.write("/fxt/power_usb_fxt.txt", "0")
    result = pc_board.run("/system/bin/qv-pex-fxt", "-u", check=False)
    assert result.returncode == 156
    assert pc_board.getprop("sys.qv.fxt.failure.handshake") == "1"


def test_a_usb_disconnect_ends_it_and_its_pid_file(pc_board):
    fxt = PcSetup(pc_board)
    wait_for(lambda: "fxt_handle_monitor_usb_loop()" in pc_board.log(), 30, "the USB monitor")
    assert pc_board.run("test", "-e", "/data/fxt/qv-pex-fxt.pid", check=False).returncode == 0
    pc_board.uevent("change@/devices/virtual/android_usb/android0", "USB_STATE=CONFIGURED")
    pc_board.uevent("change@/devices/virtual/android_usb/android0", "USB_STATE=DISCONNECTED")
    assert fxt.wait_end() == 0
    assert pc_board.run("test", "-e", "/data/fxt/qv-pex-fxt.pid", check=False).returncode != 0


def usb_insert_start(board):
    """The daemon started with -u on a board powered from USB, its handshake permitted (no permission file)."""
    board.run("mkdir", "-p", "/data/sim/fxt")
    board.write("/data/sim/fxt/IsChargeState", "2")
    pc = board.pty("/dev/ttyGS0")
    modem = board.pty("/dev/ttylogdata")
    process = board.popen("/system/bin/qv-pex-fxt", "-u")
    wait_for(lambda: "read_modem_loop, read ready" in board.log(), 60, "the daemon's modem loop")
    return pc, modem, process


def test_usb_insert_handshake_succeeds_when_the_pc_answers_the_modem(pc_board):
    pc, modem, process = usb_insert_start(pc_board)
    pc.write(b"ATI\r")
    assert read_exactly(modem, 4) == b"ATI\r"
    modem.write(b"\r\nOK\r\n")
    assert read_exactly(pc, 6) == b"\r\nOK\r\n"
    wait_for(lambda: "will create timer." in pc_board.log(), 30, "the handshake timer")
    pc.write(b"ATI\r")
    wait_for(lambda: "handshake success." in pc_board.log(), 30, "the handshake")
    assert "fxt_usb_charger_enable 0" in pc_board.read("/dev/log/fxt-misc")
    pc_board.run("sh", "-c", "kill $(cat /tmp/qv-pex-fxt.pid)")
    wait_for(lambda: process.poll() is not None, 30, "the daemon's end")
    assert process.returncode == 0
    assert pc_board.getprop("sys.qv.fxt.failure.handshake") == "2"


def test_usb_insert_handshake_fails_when_the_pc_goes_silent(pc_board):
    pc, modem, process = usb_insert_start(pc_board)
    pc.write(b"ATI\r")
    assert read_exactly(modem, 4) == b"ATI\r"
    modem.write(b"\r\nOK\r\n")
    wait_for(lambda: process.poll() is not None, 30, "the handshake's time-out")
    assert process.returncode == 0
    assert "timeout. time:5 seconds." in pc_board.log()
    assert pc_board.getprop("sys.qv.fxt.failure.handshake") == "2"


def test_identity_files_of_the_pc_requests(pc_board):
    fxt = PcSetup(pc_board)

    def ask(msg, answer):
        return fxt.request(msg, len(frame(answer)))[16:] == frame(answer)

    assert ask(message(193, (190, 3, b"\x02"), str_atom(191, "PCBA-0001")), message(194, int_atom(1, 0)))
    assert pc_board.read("/fxt/sn-2.txt") == "PCBA-0001"
    assert ask(message(193, (190, 3, b"\x01")), message(194, str_atom(191, "PCBA-0001"), int_atom(1, 0)))
    assert ask(message(191, int_atom(160, 1), int_atom(162, 8), str_atom(161, "ABCDEFGHIJK")),
               message(192, int_atom(1, 0)))
    assert pc_board.read("/fxt/usb_serial") == "ABCDEFGH"
    # A length over 99 fails: the dispatcher's error answer (the pre-response went first).
    assert ask(message(191, int_atom(160, 1), int_atom(162, 100), str_atom(161, "X")), message(192, int_atom(1, 1)))
    assert pc_board.read("/fxt/usb_serial") == "ABCDEFGH"
    assert ask(message(219), message(220, int_atom(1, 0)))
    assert pc_board.read("/fxt/power_usb_fxt.txt") == "0"


def test_gps_satellite_through_the_device_test_library(make_board):
    board = make_board(overlay=[FXT_OVERLAY, BUILD / "sim" / "gpstest-overlay"])
    board.run("mkdir", "-p", "/data/gpstest", "/data/local/hwk")
    board.write("/data/gpstest/search", "12 34\n")
    fxt = PcSetup(board)
    answer = message(179, int_atom(144, 34), int_atom(141, 12), int_atom(1, 0))
    assert fxt.request(message(178, int_atom(141, 12)), len(frame(answer)))[16:] == frame(answer)
    assert "search 12 5" in board.read("/data/gpstest/calls")


def test_a_second_start_finds_the_first_and_ends(pc_board):
    PcSetup(pc_board)
    result = pc_board.run("/data/fxt/qv-pex-fxt", check=False)
    assert result.returncode == 0
    assert "qv-pex-fxt already run." in result.stdout
    assert pc_board.run("test", "-e", "/data/fxt/qv-pex-fxt.pid", check=False).returncode == 0, \
        "the running one's pid file stays"


def test_a_stop_as_the_loops_start_ends_the_daemon_in_order(pc_board):
    pc = pc_board.pty("/dev/ttyGS0")
    modem = pc_board.pty("/dev/ttylogdata")
    pc_board.run("mkdir", "-p", SIMPLE_DIR)
    pc_board.run("cp", PROGRAM, f"{SIMPLE_DIR}/qv-pex-fxt")
    pc_board.write(f"{SIMPLE_DIR}/qv-pex-fxt.cfg", SIMPLE_CFG)
    rng = random.Random(3)
    try:
        for n in range(20):
            process = pc_board.popen(f"{SIMPLE_DIR}/qv-pex-fxt")
            wait_for(lambda: pc_board.run("test", "-s", "/data/fxt/qv-pex-fxt.pid", check=False).returncode == 0,
                     30, "the pid file")
            # Not a wait for anything: the moment of the stop moves across the second after the PC port opens,
            # when the loops start.
            time.sleep(rng.uniform(0, 1.5))
            pc_board.run("kill", "-TERM", pc_board.read("/data/fxt/qv-pex-fxt.pid").strip())
            wait_for(lambda: process.poll() is not None, 30, "the daemon's end")
            assert process.returncode == 0, f"round {n}"
    finally:
        pc.close()
        modem.close()


@pytest.mark.parametrize("silent", ["pc", "modem"])
def test_a_stop_while_a_peer_no_longer_reads_ends_every_loop_before_the_ports_close(pc_board, silent):
    fxt = PcSetup(pc_board)
    # The other peer talks on and this one reads nothing: a loop waits in its write to it.
    talker = fxt.modem if silent == "pc" else fxt.pc
    os.set_blocking(talker.master, False)
    while select.select([], [talker.master], [], 3)[1]:
        with contextlib.suppress(BlockingIOError):
            os.write(talker.master, b"x" * 65536)
    pc_board.run("kill", "-TERM", pc_board.read("/data/fxt/qv-pex-fxt.pid").strip())
    assert fxt.wait_end() == 0
    # A loop left running would still use the port that the shutdown closes.
    assert "did not end within" not in pc_board.log()
