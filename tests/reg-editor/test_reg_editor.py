"""reg-editor against the simulated register-access driver."""

import errno

import pytest

from devices import Devices


@pytest.fixture
def dev(board):
    return Devices(board)


def editor(dev, text, check=True):
    return dev.run("/system/bin/reg-editor", input=text, check=check)


def test_write_then_set_a_bit(dev):
    result = editor(dev, "3\n1000\nab\n4\n1000\n8\n0\n")
    assert result.returncode == 0
    assert "reg 0x00001000 = 0x000000ab" in result.stdout
    assert "before: reg 0x00001000 = 0x000000ab" in result.stdout
    assert "after: reg 0x00001000 = 0x000001ab" in result.stdout
    assert dev.get("ureg", "reg/0x1000") == "0x1ab"


@pytest.mark.parametrize("bit, value", [("40", "0x10"), ("259", "0x18"), ("3", "0x18")])
def test_set_bit_uses_the_low_byte_of_the_bit_number(dev, bit, value):
    dev.set("ureg", "reg/0x20", 0x10)
    editor(dev, f"4\n20\n{bit}\n0\n")
    assert dev.get("ureg", "reg/0x20") == value


def test_end_of_input_ends_with_status_zero(dev):
    for text in ("", "1\n", "3\n1000\n"):
        assert editor(dev, text).returncode == 0
    assert dev.get("ureg", "reg/0x1000") == "0x0"


def test_batch_rounds_down_and_stops_at_its_end(dev):
    dev.set("ureg", "reg/0x1008", 0x55)
    out = editor(dev, "2\n1003\n100C\n0\n").stdout
    assert [line for line in out.splitlines() if line.startswith("0x")] == [
        "0x00001000 = 0x00000000", "0x00001004 = 0x00000000", "0x00001008 = 0x00000055", "0x0000100c = 0x00000000"]
    dev.clear("ureg")
    out = editor(dev, "2\nFFFFFFF0\nFFFFFFFF\n0\n", check=False)
    assert out.returncode == 0
    assert dev.log("ureg") == [f"read-reg {hex(a)}" for a in (0xFFFFFFF0, 0xFFFFFFF4, 0xFFFFFFF8, 0xFFFFFFFC)]
    assert " --- end ---" in out.stdout


# One answer of an item that writes does not parse (or is refused); the lines after it are what a pipe carries on
# with, a write of another bank among them, which must not run as a new item either.
ABANDONED = [
    "3\n1000\nzz\n7\n12\n34\n0\n",
    "3\nzz\nab\n10\n8\n5\n0\n",
    "5\n1000\n\n3\n1000\n1\n0\n",
    "7\n10\nxyz\n0\n",
    "10\n\n5\n7\n12\n34\n0\n",
    "13\n0\n50\nq\n10\n8\n5\n0\n",
    "13\n0\n50\n8\n10\n8\nq\n0\n",
    "17\n3\n2\nno\n1\n1\n10\n8\n5\n0\n",
    "17\n3\n2\n2\n1\n-1\n10\n8\n5\n0\n",
    "17\n3\n2\n2\n1\n2\n10\n8\n5\n0\n",
    "17\n300\n7\n7\n7\n7\n10\n8\n5\n0\n",
]


@pytest.mark.parametrize("text", ABANDONED)
def test_an_item_with_an_answer_that_does_not_parse_writes_nothing_and_runs_no_more(dev, board, text):
    board.run("mkdir", "-p", "/sys/class/gpio/gpio3")
    board.write("/sys/class/gpio/gpio3/value", "0\n")
    dev.set("ureg", "reg/0x1000", 0x7)
    result = editor(dev, text)
    assert result.returncode == 0
    assert "nothing written" in result.stdout
    assert not [line for line in dev.log("ureg") if line.startswith("write")]
    assert dev.get("ureg", "reg/0x1000") == "0x7"
    assert board.read("/sys/class/gpio/gpio3/value") == "0\n"


def test_answers_typed_ahead_of_an_abandoned_item_are_dropped_at_a_terminal(dev, board):
    tty = board.pty()
    editor_run = dev.popen("sh", "-c", f"exec /system/bin/reg-editor <{tty.path} >{tty.path} 2>&1")

    # What came after a text stays for the next look: one read may bring a line and the prompt after it.
    pending = [b""]

    def read_until(text):
        while text.encode() not in pending[0]:
            chunk = tty.read(timeout=30)
            assert chunk, f"no {text!r} after {pending[0]!r}"
            pending[0] += chunk
        end = pending[0].index(text.encode()) + len(text)
        out, pending[0] = pending[0][:end], pending[0][end:]
        return out.decode()

    read_until("Please select test case: ")
    # The value is mistyped, and the next item is typed ahead before the editor has answered.
    tty.write("3\n1000\nzz\n7\n12\n34\n")
    read_until("nothing written")
    read_until("Please select test case: ")
    tty.write("0\n")
    board.wait_for(lambda: editor_run.poll() is not None, what="the editor's end")
    assert not [line for line in dev.log("ureg") if line.startswith("write")]
    tty.close()


def test_the_answer_not_understood_is_named(dev):
    out = editor(dev, "3\n1000\nzz\n0\n").stdout
    assert 'number not understood: "zz"\nnothing written\n' in out
    assert "Please input the valid level value!\nnothing written" in editor(dev, "17\n3\n2\n2\n1\n-1\n").stdout


def test_pmic_codec_and_i2c_widths(dev):
    out = editor(dev, "7\n12\n3c\n10\n5\n9a\n13\n1\n50\n16\n102\n24\n77\n0\n").stdout
    assert "PMIC reg 0x12 = 0x3c" in out
    assert "CODEC reg 0x05 = 0x9a" in out
    assert "I2C_1: device(0x0050) reg 0x00000102 = 0x00000077 " in out
    assert "write-i2c 1 0x50 0x102 0x77 0x10200" in dev.log("ureg")  # width 24 is sent as 8 bits
    out = editor(dev, "8\nfe\nff\n0\n").stdout
    assert [line for line in out.splitlines() if line.startswith("0x")] == ["0xfe = 0x00", "0xff = 0x00"]


def test_gpio_status_write_and_batch_limits(dev, board):
    board.run("mkdir", "-p", "/sys/class/gpio/gpio12")
    board.write("/sys/class/gpio/gpio12/direction", "in\n")
    board.write("/sys/class/gpio/gpio12/value", "0\n")
    board.write("/sys/class/gpio/export", "")
    board.write("/sys/class/gpio/unexport", "")
    out = editor(dev, "17\n12\n2\n2\n5\n1\n0\n").stdout
    assert dev.log("ureg") == ["write-gpio 12 2 2"]
    assert board.read("/sys/class/gpio/gpio12/direction") == "in\n"  # I/O 5 leaves the direction
    assert board.read("/sys/class/gpio/gpio12/value") == "1"
    assert board.read("/sys/class/gpio/unexport") == "12"
    out = editor(dev, "15\n12\n0\n").stdout
    assert "num 12,MUX value = 2\npull_down: disable\npull_up: enable\nin\n1" in out
    assert "Please input the valid ID and cnt value!" in editor(dev, "16\n250\n10\n0\n").stdout
    dev.clear("ureg")
    editor(dev, "16\n254\n2\n0\n")
    assert dev.log("ureg") == ["read-gpio 254", "read-gpio 255"]


def test_driver_errors_end_only_the_item(dev):
    dev.fail("ureg", 0x800C7500, errno.EIO)
    result = editor(dev, "1\n1000\n6\n4\n0\n")
    assert f"error {errno.EIO}, Input/output error" in result.stderr
    assert "PMIC reg 0x04 = 0x00" in result.stdout


def test_invalid_choice_and_a_device_that_does_not_open(dev):
    assert editor(dev, "18\nx\n0\n").stdout.count("Invalid input !") == 2
    dev.fail("ureg", "open", errno.ENODEV)
    result = editor(dev, "0\n", check=False)
    assert result.returncode == 1
    assert "open device : /dev/tolva-ureg failed" in result.stdout
