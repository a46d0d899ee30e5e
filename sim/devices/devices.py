"""The tests' client of a board's simulated devices (sim/devices): start the server, run programs under it, set
and read the devices' models.

    from devices import Devices
    dev = Devices(board)                                  # starts /sim/device-sim serve on the board
    dev.set("ureg", "reg/0x1000", 0xab)
    result = dev.run("/system/bin/reg-editor", input="1\\n1000\\n0\\n")   # board.run(...) under the supervisor
    dev.get("ureg", "reg/0x1000")                         # "0xab"
    dev.fail("video0", 0xC0045627, errno.ENODEV)          # that request fails; dev.passes(...) ends it
    dev.log("ureg")                                       # ["read-reg 0x1000", ...]
    argv = dev.argv("/system/bin/qv-pex-fxt")             # the command line for an init service under it

The devices and their keys are described in their headers (UregDevice.h, SimpleDevices.h, BatteryDevice.h,
SoundCard.h). The server lives until the board ends.
"""

import errno as errno_module
import socket
import time

SERVER = "/sim/device-sim"
CONTROL = "/dev/socket/device-sim"


class DeviceError(Exception):
    pass


def _unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "t": "\t", "\\": "\\"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


class Devices:
    def __init__(self, board, timeout=30):
        self.board = board
        self.server = board.popen(SERVER, "serve", "--control", CONTROL)
        path = f"/proc/{board.init_pid}/root{CONTROL}"
        deadline = time.monotonic() + timeout
        self._sock = None
        while self._sock is None:
            if self.server.poll() is not None:
                raise DeviceError(f"the device server ended with status {self.server.returncode}")
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(path)
                self._sock = s
            except OSError:
                s.close()
                if time.monotonic() > deadline:
                    raise DeviceError("the device server did not start")
                time.sleep(0.02)
        self._reader = self._sock.makefile("r", encoding="utf-8", errors="replace", newline="\n")

    def command(self, *words):
        """Sends one control line; returns the text of its "ok" answer, raises DeviceError on "error"."""
        self._sock.sendall(("\t".join(str(w) for w in words) + "\n").encode())
        line = self._reader.readline()
        if not line:
            raise DeviceError("the device server went away")
        status, _, text = line.rstrip("\n").partition("\t")
        text = _unescape(text)
        if status != "ok":
            raise DeviceError(f"{' '.join(map(str, words))}: {text}")
        return text

    def set(self, device, key, value):
        if isinstance(value, int):
            value = hex(value) if device == "ureg" and not key.startswith("gpio/") else str(value)
        self.command("set", device, key, value)

    def get(self, device, key):
        return self.command("get", device, key)

    def fail(self, device, request, error=errno_module.EIO):
        """Fails "open", an ioctl request number or a device's own request with `error` until passes()."""
        self.command("fail", device, hex(request) if isinstance(request, int) else request, error)

    def passes(self, device, request):
        self.command("pass", device, hex(request) if isinstance(request, int) else request)

    def log(self, device):
        return self.command("log", device).splitlines()

    def clear(self, device):
        self.command("clear", device)

    def argv(self, *program):
        return [SERVER, "run", "--control", CONTROL, "--", *map(str, program)]

    def run(self, *program, **kwargs):
        """board.run of `program` with its device calls answered here."""
        return self.board.run(*self.argv(*program), **kwargs)

    def popen(self, *program, **kwargs):
        return self.board.popen(*self.argv(*program), **kwargs)

    # The sound card

    def feed_capture(self, device, data):
        self.command("set", "card0", f"capture/{device}", bytes(data).hex())

    def played(self, device):
        return bytes.fromhex(self.get("card0", f"played/{device}"))

    def control(self, name):
        return self.get("card0", f"ctl/{name}")

    def close(self):
        self._reader.close()
        self._sock.close()


__all__ = ["Devices", "DeviceError"]
