"""The simulated devices: programs run unchanged under the supervisor and meet the models that a test sets."""

import errno
import struct

from devices import Devices

# An ioctl as a program issues it, from Python on the board, printing the result and the record after it.
IOCTL = """
import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDWR)
buf = bytearray(bytes.fromhex(sys.argv[3]))
try:
    r = fcntl.ioctl(fd, int(sys.argv[2], 0), buf, True)
    print(r, buf.hex())
except OSError as e:
    print("errno", e.errno)
"""


def ioctl(dev, path, request, record):
    out = dev.run("/usr/bin/python3", "-c", IOCTL, path, hex(request), record.hex()).stdout.split()
    return (int(out[1]), None) if out[0] == "errno" else (int(out[0]), bytes.fromhex(out[1]))


def test_register_model_answers_reads_and_takes_writes(board):
    dev = Devices(board)
    dev.set("ureg", "reg/0x1000", 0xAB)
    result, record = ioctl(dev, "/dev/tolva-ureg", 0x800C7500, struct.pack("<III", 0x1000, 0, 0))
    assert (result, struct.unpack("<III", record)) == (0, (0x1000, 0, 0xAB))
    ioctl(dev, "/dev/tolva-ureg", 0xC00C7501, struct.pack("<III", 0x1004, 0, 0x55))
    ioctl(dev, "/dev/tolva-ureg", 0x80247509, struct.pack("<9I", 12, 0, 0, 0, 0, 7, 2, 0, 0))
    assert dev.get("ureg", "reg/0x1004") == "0x55"
    assert (dev.get("ureg", "gpio/12/pull_up"), dev.get("ureg", "gpio/12/mux")) == ("1", "2")
    assert dev.log("ureg") == ["read-reg 0x1000", "write-reg 0x1004 0x55", "write-gpio 12 7 2"]


def test_failures_and_results_that_a_test_sets(board):
    dev = Devices(board)
    dev.fail("video0", 0xC0045627, errno.ENODEV)
    assert ioctl(dev, "/dev/video0", 0xC0045627, struct.pack("<i", 1)) == (errno.ENODEV, None)
    dev.set("video0", "result/0xc0045663", 2)
    assert ioctl(dev, "/dev/video0", 0xC0045663, struct.pack("<i", 1))[0] == 2
    dev.fail("ureg", "open", errno.ENXIO)
    assert f"[Errno {errno.ENXIO}]" in dev.run("/usr/bin/python3", "-c", "import os; os.open('/dev/tolva-ureg', os.O_RDWR)",
                              check=False).stderr
    dev.set("modem", "info/3", 0x2000)
    result, record = ioctl(dev, "/dev/modem", 0x4D04, struct.pack("<III", 3, 0, 0))
    assert struct.unpack("<III", record)[1] == 0x2000


def test_other_calls_go_on_unchanged(board):
    dev = Devices(board)
    # A terminal ioctl on a pipe, an ordinary open and an unknown request on a device behave as without it.
    out = dev.run("/usr/bin/python3", "-c", """
import fcntl, os, termios
r, w = os.pipe()
try:
    fcntl.ioctl(r, termios.TCGETS, bytes(60))
except OSError as e:
    print(e.errno)
print(open('/etc/hostname').read().strip() if os.path.exists('/etc/hostname') else 'none')
""").stdout.split()
    assert out[0] == str(errno.ENOTTY)
    assert ioctl(dev, "/dev/tolva-ureg", 0x1234, b"\0" * 4) == (errno.ENOTTY, None)


def test_battery_file_answers_after_its_request(board):
    dev = Devices(board)
    dev.set("battery", "value", "3712")
    script = """
import time
print(repr(open('/proc/driver/tolva_battery').read()))
with open('/proc/driver/tolva_battery', 'w') as f:
    f.write('fxt_get_vbatt\\n')
print(repr(open('/proc/driver/tolva_battery').read()))
"""
    assert dev.run("/usr/bin/python3", "-c", script).stdout == "''\n'3712\\n'\n"
    assert dev.get("battery", "written") == "fxt_get_vbatt\n"
