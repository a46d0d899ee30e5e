"""powerup-mode on a board: the boot reason, the serial number and the factory-test boot mode as properties.

The board's /sys and /fxt are its own, so each test lays out what the kernel and the manufacturing test would
have left there. /proc is the kernel's; a test that needs /proc/bootinfo runs the program in a mount namespace
of its own with a /proc of its own: that file, and links to the kernel's entries."""

import re

import pytest

BOOT_PROPERTIES = ("tcmd.cid.recover.boot", "tcmd.suspend", "sys.chargeonly.mode", "sys.alarmboot.mode",
                   "sys.alarmboot.radio.on")
PLACEHOLDER = "0123456789ABCDEF"
USB_SERIAL = "/sys/class/android_usb/android0/iSerial"
NVRAM_SERIAL_OFFSET = 1376


def properties(board):
    """Every property that is set, empty ones included."""
    listing = board.run("getprop").stdout
    return dict(re.findall(r"^\[([^\]]*)\]: \[(.*)\]$", listing, re.MULTILINE))


def lay_out(board, files):
    for path, data in files.items():
        board.run("mkdir", "-p", path.rsplit("/", 1)[0])
        board.write(path, data)


def powerup_mode(board, boot_info=None):
    if boot_info is None:
        result = board.run("/system/bin/powerup-mode")
    else:
        # The kernel's entries stay reachable through links (the sanitizers read /proc/self).
        script = ('mkdir -p /tmp/kernel-proc && mount --rbind /proc /tmp/kernel-proc && mount -t tmpfs none /proc && '
                  'ln -s /tmp/kernel-proc/* /proc/ && printf %s "$1" > /proc/bootinfo && exec /system/bin/powerup-mode')
        result = board.run("unshare", "--mount", "sh", "-c", script, "sh", boot_info)
    assert result.returncode == 0
    return properties(board)


@pytest.mark.parametrize("bootmode, files, boot_info, expected", [
    ("cidtcmd", {}, None, {"tcmd.cid.recover.boot": "1", "tcmd.suspend": "1"}),
    (None, {"/sys/bootinfo/powerup_reason": "rtc_alarm\n"}, "BOOT: 1\nCID_RECOVER_BOOT : 0x01\n",
     {"tcmd.cid.recover.boot": "1", "tcmd.suspend": "1"}),
    ("rtc_alarm", {"/sys/bootinfo/powerup_reason": "usb_charger\n"}, None,
     {"tcmd.suspend": "0", "sys.chargeonly.mode": "0", "sys.alarmboot.mode": "1", "sys.alarmboot.radio.on": "0"}),
    (None, {"/sys/bootinfo/powerup_reason": "usb_charger\n"}, "CID_RECOVER_BOOT : 0x00\n",
     {"sys.chargeonly.mode": "1"}),
    (None, {"/sys/bootinfo/powerup_reason": "power_key\n"}, None,
     {"tcmd.suspend": "0", "sys.chargeonly.mode": "0", "sys.alarmboot.mode": "0"}),
], ids=["cidtcmd-mode", "cid-line", "rtc-alarm", "charger", "normal"])
def test_the_boot_reason_writes_its_properties_and_no_others(make_board, bootmode, files, boot_info, expected):
    board = make_board(props={"ro.bootmode": bootmode} if bootmode else None)
    lay_out(board, files)
    written = {name: value for name, value in powerup_mode(board, boot_info).items() if name in BOOT_PROPERTIES}
    assert written == expected


def test_a_serial_number_from_the_nvram_image_makes_the_factory_file_again(board):
    lay_out(board, {"/fxt/nvram_fxt_data.bin": b"\xff" * NVRAM_SERIAL_OFFSET + b"SN1234\nrest", USB_SERIAL: ""})
    props = powerup_mode(board)
    assert props["sys.qv.serialno"] == "SN1234"
    assert board.read(USB_SERIAL) == "SN1234"
    assert board.read("/fxt/sn.txt") == "SN1234"
    assert board.run("stat", "-c", "%a %u %g", "/fxt/sn.txt").stdout.split() == ["600", "0", "1001"]
    assert "file /fxt/sn.txt is not exist in FXT" in board.log()


def test_factory_test_1_publishes_the_placeholder_serial(board):
    lay_out(board, {"/fxt/sn.txt": "ABC\n", "/sys/bootinfo/get_boot_mode": "fxt1\n", USB_SERIAL: ""})
    props = powerup_mode(board)
    assert props["sys.qv.serialno"] == PLACEHOLDER
    assert board.read(USB_SERIAL) == PLACEHOLDER
    assert props["sys.qv.fxtmode"] == "1"
    assert board.read("/fxt/sn.txt") == "ABC\n"


def test_without_factory_data_the_serial_number_is_empty_and_the_mode_normal(board):
    props = powerup_mode(board)
    assert props["sys.qv.serialno"] == ""
    assert props["sys.qv.fxtmode"] == "0"
    assert "both /fxt/sn.txt and /fxt/nvram_fxt_data.bin is not exist in FXT" in board.log()
    assert board.run("test", "-e", "/fxt/sn.txt", check=False).returncode != 0


@pytest.mark.parametrize("mode, value", [("fxt3\n", "3"), ("normal\n", "0"), ("fxt2\n", None)])
def test_the_factory_test_boot_mode(board, mode, value):
    lay_out(board, {"/sys/bootinfo/get_boot_mode": mode, "/fxt/sn.txt": "KV1"})
    props = powerup_mode(board)
    assert props.get("sys.qv.fxtmode") == value
    assert props["sys.qv.serialno"] == "KV1"


def test_init_runs_it_once_at_boot(make_board, tmp_path):
    factory = tmp_path / "factory"
    (factory / "fxt").mkdir(parents=True)
    (factory / "fxt" / "sn.txt").write_text("KV2750B0042\n")
    board = make_board(boot=True, overlay=[factory])
    board.wait_prop("sys.qv.serialno", "KV2750B0042")
    board.wait_prop("init.svc.powerup-mode", "stopped")
    assert properties(board)["tcmd.suspend"] == "0"
    assert board.log().count("MARIVOLD POWER UP") == 1
