"""qv-pex-fxt's device tests, run under the simulated drivers (camera, battery file), the factory library
double and plain files as /sys; and the Wi-Fi nvram text that it makes at start."""

import errno

import pytest

from boards import wait_for
from devices import Devices
from fxt_support import FXT_OVERLAY, AppClient, PcSetup, frame, int_atom, message, str_atom


def ok(answer_id):
    return message(answer_id, int_atom(1, 0))


def error(answer_id, code=1):
    return message(answer_id, int_atom(1, code))


@pytest.fixture
def device_app(make_board):
    """The daemon in the normal set-up under the device supervisor, serving the APP without an AT channel."""
    board = make_board(overlay=[FXT_OVERLAY])
    dev = Devices(board)
    for path, value in {"/sys/class/power_supply/battery/voltage_now": "4012000\n",
                        "/sys/class/leds/lcd-backlight/brightness": "120\n",
                        "/sys/class/timed_output/vibrator/enable": "0\n"}.items():
        board.run("mkdir", "-p", path.rsplit("/", 1)[0])
        board.write(path, value)
    dev.popen("/system/bin/qv-pex-fxt")
    app = AppClient(board)
    yield board, dev, app
    app.close()
    dev.close()


def test_battery_adc_through_the_driver_file(make_board):
    board = make_board(overlay=[FXT_OVERLAY])
    dev = Devices(board)
    dev.set("battery", "value", "1234")
    fxt = PcSetup(board, devices=dev)
    answer = message(225, int_atom(151, 1234), int_atom(1, 0))
    assert fxt.request(message(224), len(frame(answer)))[16:] == frame(answer)
    adc = message(226, int_atom(146, 1), int_atom(147, -2), int_atom(148, 3), int_atom(149, 4))
    assert fxt.request(adc, len(frame(ok(227))))[16:] == frame(ok(227))
    assert board.read("/fxt/vbatt") == "fxt_set_vbatt[1] [-2] [3] [4]"
    assert dev.get("battery", "written") == "fxt_get_vbatt\nfxt_set_vbatt[1] [-2] [3] [4]\n"


def test_cameras(device_app):
    board, dev, app = device_app
    assert app.request(message(139)) == ok(140)
    assert app.request(message(147)) == ok(148)
    assert dev.log("video0") == ["0xc0045662 1", "0xc0045662 0"]
    assert app.request(message(180, int_atom(112, 3))) == error(181)
    dev.fail("video0", 0xC0045627, errno.ENODEV)
    assert app.request(message(180, int_atom(112, 2))) == message(181, int_atom(113, 3), int_atom(1, 0))
    dev.passes("video0", 0xC0045627)
    dev.set("video0", "result/0xc0045663", 1)
    assert app.request(message(180, int_atom(112, 1))) == message(181, int_atom(113, 1), int_atom(1, 0))


def test_sysfs_handlers_and_the_factory_library(device_app):
    board, dev, app = device_app
    assert app.request(message(9)) == message(10, int_atom(5, 4012000), int_atom(1, 0))
    assert app.request(message(57, int_atom(26, 30))) == ok(58)
    assert board.read("/sys/class/leds/lcd-backlight/brightness") == "30"
    assert app.request(message(57, int_atom(26, 300))) == ok(58)
    assert board.read("/sys/class/leds/lcd-backlight/brightness") == "120", "restores the brightness read first"
    assert app.request(message(35, int_atom(15, 2))) == ok(36)
    assert board.read("/sys/class/timed_output/vibrator/enable") == "3000"
    assert app.request(message(137)) == message(138, int_atom(55, 0), int_atom(1, 0)), "no card mounted"
    board.run("mkdir", "-p", "/data/sim/fxt")
    board.write("/data/sim/fxt/devinfo", "HW 2.1")
    assert app.request(message(238)) == message(239, str_atom(200, "HW 2.1"), int_atom(1, 0))
    board.write("/data/sim/fxt/enter_idle", "-5")
    assert app.request(message(240)) == error(241)
    assert "create_devinfo 4055" in board.read("/dev/log/fxt-misc")
    # The bell test has no audio file configured: nothing is played.
    assert app.request(message(33)) == error(34)
    assert board.run("test", "-e", "/dev/log/fxt-audio", check=False).returncode != 0
    # Without an AT channel the modem's requests are refused.
    assert app.request(message(85)) == error(86)


@pytest.mark.parametrize("template, expected", [
    ("a=1\n  macaddr=00:00:00:00:00:00\nb=2", "a=1\nmacaddr=02:11:22:33:44:55\nb=2"),
    ("#macaddr=00:00:00:00:00:00\n" + "".join(f"k{i}=v\n" for i in range(120)),
     "#macaddr=00:00:00:00:00:00\n" + "".join(f"k{i}=v\n" for i in range(120)) + "macaddr=02:11:22:33:44:55\n"),
    ("last=1", "last=1\nmacaddr=02:11:22:33:44:55\n"),
], ids=["replaced", "commented-and-long", "no-line-end"])
def test_the_factory_wifi_address_goes_into_the_nvram_text(make_board, tmp_path, template, expected):
    tree = tmp_path / "nvram"
    (tree / "system" / "etc" / "wifi").mkdir(parents=True)
    (tree / "system" / "etc" / "wifi" / "nvram.txt").write_text(template)
    (tree / "fxt" / "WIFI").mkdir(parents=True)
    (tree / "fxt" / "WIFI" / "WIFI_nvram.txt").write_text("02:11:22:33:44:55")
    board = make_board(overlay=[FXT_OVERLAY, tree])
    board.run("mkdir", "-p", "/data/misc/wifi")
    PcSetup(board)
    assert board.read("/data/misc/wifi/nvram.txt") == expected
    assert board.run("stat", "-c", "%a", "/data/misc/wifi/nvram.txt").stdout.strip() == "666"


def test_audio_loops_keep_the_library_from_switch_on_to_switch_off(device_app):
    board, dev, app = device_app
    dev.set("card0", "ctl/MIC1 Volume", "7")
    # Switched on twice: the volume to restore is the one from before the first switch-on.
    for _ in range(2):
        assert app.request(message(31, int_atom(15, 1), int_atom(30, 5))) == ok(32)
    assert dev.control("MIC1 Volume") == "30"
    assert app.request(message(31, int_atom(15, 0), int_atom(30, 5))) == ok(32)
    assert dev.control("MIC1 Volume") == "7", "the volume saved at the switch-on is restored"
    # A software loop runs on: its switch-on is answered, and its switch-off ends it.
    assert app.request(message(31, int_atom(15, 1), int_atom(30, 10))) == ok(32)
    wait_for(lambda: dev.get("card0", "open") != "", 30, "the software loop's streams")
    assert app.request(message(31, int_atom(15, 0), int_atom(30, 10))) == ok(32)
    wait_for(lambda: dev.get("card0", "open") == "", 30, "the software loop's end")
    assert app.request(message(29)) == ok(30)


def test_a_software_loop_that_cannot_start_is_refused_and_leaves_nothing_running(make_board):
    board = make_board(overlay=[FXT_OVERLAY])
    board.popen("/system/bin/qv-pex-fxt")
    app = AppClient(board)
    # No sound card yet: the library cannot open its mixer, and the switch-on says so.
    for loop in (10, 11):
        assert app.request(message(31, int_atom(15, 1), int_atom(30, loop))) == error(32), loop
    assert "Unable to open the mixer" in board.log()
    # With the card there, the next switch-on starts a loop, and its switch-off ends it.
    dev = Devices(board)
    assert app.request(message(31, int_atom(15, 1), int_atom(30, 10))) == ok(32)
    wait_for(lambda: dev.get("card0", "open") == "0 in,0 out", 30, "the software loop's streams")
    assert app.request(message(31, int_atom(15, 0), int_atom(30, 10))) == ok(32)
    wait_for(lambda: dev.get("card0", "open") == "", 30, "the software loop's end")
    app.close()
    dev.close()


def test_a_codec_loop_switched_off_under_a_software_loop_leaves_it_running(device_app):
    board, dev, app = device_app
    assert app.request(message(31, int_atom(15, 1), int_atom(30, 10))) == ok(32)
    wait_for(lambda: dev.get("card0", "open") != "", 30, "the software loop's streams")
    assert app.request(message(31, int_atom(15, 1), int_atom(30, 5))) == ok(32)
    assert app.request(message(31, int_atom(15, 0), int_atom(30, 5))) == ok(32)
    played = len(dev.played(0))
    wait_for(lambda: len(dev.played(0)) > played + 3 * 4224, 30, "the software loop playing on")
    assert app.request(message(29)) == ok(30)
    # SIGTERM ends the daemon with the loop still on: its shutdown stops the loop and deletes the pid file.
    board.run("sh", "-c", "kill $(cat /tmp/qv-pex-fxt.pid)")
    wait_for(lambda: board.run("test", "-e", "/tmp/qv-pex-fxt.pid", check=False).returncode != 0, 30,
             "the daemon's shutdown")
    wait_for(lambda: dev.get("card0", "open") == "", 30, "the software loop's end")
