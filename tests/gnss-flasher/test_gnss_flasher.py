"""gnss-flasher against a receiver board that the test plays on a pty: the whole flashing run, the fall-back to
the reset line, and the checks made before the port is touched."""

import os
import random
import termios
import threading

import pytest

from gnss_receiver import GnssReceiver, image

LED = "/sys/devices/a0590000.qv7300_led_gpio/qv7300_led"
GPIO = "/sys/class/gpio"
LOADER = image(bytes(range(256)) * 9 + b"tail")          # 2308 bytes: three blocks, the last padded
FIRMWARE = image(bytes((i * 7) & 0xFF for i in range(5000)))


@pytest.fixture
def rtk_tree(tmp_path):
    """The loader images that a unit keeps in /etc/rtk."""
    tree = tmp_path / "rtk"
    (tree / "etc" / "rtk").mkdir(parents=True)
    for rate in (115200, 460800):
        (tree / "etc" / "rtk" / f"loader2076-{rate}.pkg").write_bytes(LOADER)
    return tree


@pytest.fixture
def flash_board(make_board, rtk_tree):
    board = make_board(overlay=[rtk_tree])
    board.run("mkdir", "-p", os.path.dirname(LED), f"{GPIO}/gpio75")
    for path in (LED, f"{GPIO}/export", f"{GPIO}/gpio75/direction", f"{GPIO}/gpio75/value"):
        board.write(path, "")
    board.write("/tmp/GX591_OTA.pkg", FIRMWARE)
    return board


def padded(data):
    return data + b"\x1a" * (-len(data) % 1024)


def speed(pty):
    return termios.tcgetattr(pty._slave)[4]


def test_flashes_loader_then_firmware_and_shows_success(flash_board):
    pty = flash_board.pty("/dev/ttyS1")
    receiver = GnssReceiver(pty, nak_first_block=True)
    result = flash_board.run("gnss-flasher", "-d", "/dev/ttyS1", "-p", "/tmp/GX591_OTA.pkg", timeout=120)
    receiver.join()

    assert receiver.commands == ["unlogall", "reset"]
    assert receiver.images == [padded(LOADER), padded(FIRMWARE)]
    assert receiver.bad_blocks == 0
    assert receiver.choices == ["2", "6"]
    assert "upgrade success." in result.stdout and result.returncode == 0
    assert f"file size = {len(LOADER)}" in result.stdout
    assert "# device: \t/dev/ttyS1" in result.stdout
    assert flash_board.read(LED) == "0"
    assert flash_board.read(f"{GPIO}/gpio75/value") == ""  # reset by command, the line untouched
    assert speed(pty) == termios.B460800


def test_stray_start_mid_firmware_is_noise_and_the_image_arrives_whole(flash_board):
    # Past block 256 the 8-bit block numbers wrap: a transfer started over at block 1 would fill the receiver's
    # next block numbers with old data.
    firmware = image(random.Random(30).randbytes(300 * 1024))
    flash_board.write("/tmp/GX591_OTA.pkg", firmware)
    pty = flash_board.pty("/dev/ttyS1")
    receiver = GnssReceiver(pty, start_again_after=270)
    result = flash_board.run("gnss-flasher", "-d", "/dev/ttyS1", "-p", "/tmp/GX591_OTA.pkg", timeout=240)
    receiver.join(timeout=240)

    assert receiver.images[1] == padded(firmware)
    assert "upgrade success." in result.stdout and result.returncode == 0


def test_receiver_that_never_confirms_is_reset_through_the_line(flash_board):
    pty = flash_board.pty("/dev/ttyS1")
    receiver = GnssReceiver(pty, confirms=False)
    result = flash_board.run("gnss-flasher", "-d", "/dev/ttyS1", "-b", "115200", "-w", "9600", "-p",
                             "/tmp/GX591_OTA.pkg", timeout=180)
    receiver.join()

    assert "fall back to manual reset:" in result.stdout
    assert flash_board.read(f"{GPIO}/export") == "75"
    assert flash_board.read(f"{GPIO}/gpio75/direction") == "out"
    assert flash_board.read(f"{GPIO}/gpio75/value") == "1"
    assert receiver.images == [padded(LOADER), padded(FIRMWARE)]
    assert "upgrade success." in result.stdout
    assert speed(pty) == termios.B115200  # a working rate of 9600 is run at 115200


def test_receiver_that_goes_silent_fails_the_upgrade_with_its_status(flash_board):
    pty = flash_board.pty("/dev/ttyS1")
    # A line that takes every byte and never answers, as a receiver without power.
    stop = threading.Event()
    sink = threading.Thread(target=lambda: [pty.read(timeout=0.1) for _ in iter(stop.is_set, True)], daemon=True)
    sink.start()
    result = flash_board.run("gnss-flasher", "-d", "/dev/ttyS1", "-p", "/tmp/GX591_OTA.pkg", timeout=240,
                             check=False)
    stop.set()
    sink.join()
    assert result.returncode == 1
    assert "upgrade fail. ret=-304" in result.stdout
    assert flash_board.read(LED) == "1"


@pytest.mark.parametrize("args, status, text", [
    ([], 0, "exit status: 0 upgraded, 1 upgrade failed, 2 download rate not 115200 or 460800, 255 bad image"),
    (["-d", "/dev/ttyS1", "-b", "9600", "-p", "/tmp/GX591_OTA.pkg"], 2, "no such baudrate"),
    (["-d", "/dev/ttyS1", "-p", "/tmp/missing.pkg"], 255, "fail to open package file (/tmp/missing.pkg)"),
    (["-d", "/dev/ttyS1", "-p", "/tmp/broken.pkg"], 255, "check crc error"),
    (["-d", "/dev/ttyS9", "-p", "/tmp/GX591_OTA.pkg"], 255, "fail to open serial"),
    (["-d", "/dev/ttyS1", "-p"], 255, "option -p needs a value"),
])
def test_refusals_before_the_receiver_is_touched(flash_board, args, status, text):
    pty = flash_board.pty("/dev/ttyS1")
    broken = bytearray(FIRMWARE)
    broken[30] = 1  # a CRC field with high bits set
    flash_board.write("/tmp/broken.pkg", bytes(broken))
    result = flash_board.run("gnss-flasher", *args, check=False)
    assert result.returncode == status
    assert text in result.stdout
    assert pty.read(timeout=0.2) == b""
    assert flash_board.read(LED) == ""
