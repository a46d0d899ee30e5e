"""thermal-policy on a board: the CPU's sysfs files laid out by the test, temperature uevents as the kernel sends
them, and a scripted modem behind /dev/TTYRVX01."""

import time

import pytest

from boards import wait_for

CPUS_MAX = "/sys/devices/platform/tolva-hotplug/hotplug/cpus_max"
FREQ_DIR = "/sys/devices/system/cpu/cpu0/cpufreq"
MAX_FREQ = f"{FREQ_DIR}/scaling_max_freq"
AVAILABLE = f"{FREQ_DIR}/scaling_available_frequencies"
FREQUENCIES = [1600000 - 100000 * i for i in range(16)]
RESET = "persist.sys.temperatue.reset"


class Thermal:
    def __init__(self, board, modem):
        self.board, self.modem, self.sent = board, modem, 0

    def commands(self):
        """The radio switches sent, without the plain "AT" that opens each exchange."""
        return [c for c in self.modem.commands if c != "AT"]

    def log(self):
        return [line.split(" thermal: ", 1)[1] for line in self.board.log("system").splitlines()
                if " thermal: " in line]

    def heat(self, t):
        """Sends a temperature event and waits until the daemon has taken it up (logged it). The daemon handles
        events one after another, so once an event is logged the one before has had its whole effect."""
        self.board.uevent("change@/devices/virtual/thermal/thermal_zone0", "ACTION=change", "SUBSYSTEM=thermal",
                          f"THERMAL={t}")
        self.sent += 1
        wait_for(lambda: sum(line.startswith("event {") for line in self.log()) >= self.sent, 30,
                 f"the event of {t}")

    def limits(self):
        return int(self.board.read(CPUS_MAX)), int(self.board.read(MAX_FREQ))


def start(board):
    board.setprop("ctl.start", "thermal-policy")
    pid = wait_for(lambda: board.run("pgrep", "-x", "thermal-policy", check=False).stdout.strip(), 30,
                   "thermal-policy to run")
    wait_for(lambda: any(f.split()[1:3] == ["15", pid] for f in board.read("/proc/net/netlink").splitlines()[1:]),
             30, "thermal-policy's uevent socket")


def lay_out(board, cpus=4, level=0):
    """The CPU files, holding the limits `cpus` and the clock at `level`, and a modem behind /dev/TTYRVX01."""
    board.run("mkdir", "-p", CPUS_MAX.rsplit("/", 1)[0], FREQ_DIR)
    board.write(CPUS_MAX, str(cpus))
    board.write(MAX_FREQ, str(FREQUENCIES[level]))
    board.write(AVAILABLE, " ".join(map(str, FREQUENCIES)) + " \n")
    return board.at_peer("/dev/TTYRVX01", default="\r\nOK\r\n")


@pytest.fixture
def thermal(board):
    modem = lay_out(board)
    start(board)
    return Thermal(board, modem)


def test_cores_and_clock_step_with_the_temperature(thermal):
    thermal.heat(70)  # cool from the start: skipped entirely
    thermal.heat(80)
    thermal.heat(90)
    thermal.heat(95)
    thermal.heat(82)
    thermal.heat(70)
    thermal.heat(60)  # skipped again
    thermal.heat(61)
    cpu_lines = [line for line in thermal.log() if line.startswith("cpus ")]
    assert cpu_lines == [f"cpus {c} freq level {lv} set freq {FREQUENCIES[lv]}"
                         for c, lv in ((3, 0), (1, 1), (1, 2), (2, 0), (4, 0))]
    assert thermal.limits() == (4, FREQUENCIES[0])
    assert thermal.modem.commands == []  # never hot enough, and the radio was never switched off here


def test_limits_left_by_an_earlier_run_are_lifted_once_cool(board):
    thermal = Thermal(board, lay_out(board, cpus=1, level=15))
    start(board)
    thermal.heat(60)
    assert thermal.limits() == (4, FREQUENCIES[0])


def test_a_burst_that_overflows_the_socket_loses_no_state(thermal):
    board = thermal.board
    pid = board.run("pgrep", "-x", "thermal-policy").stdout.strip()
    # More hot events at once than the daemon's socket holds while it switches the radio for each.
    board.uevent("change@/devices/virtual/thermal/thermal_zone0", "ACTION=change", "SUBSYSTEM=thermal",
                 "THERMAL=126", count=1000)
    board.wait_prop(RESET, "1")

    def cooled():
        # Sent until it is taken: while the burst is worked off, the socket may be full still.
        board.uevent("change@/devices/virtual/thermal/thermal_zone0", "ACTION=change", "SUBSYSTEM=thermal",
                     "THERMAL=60")
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            if "event { THERMAL=60 }" in thermal.log():
                return True
            time.sleep(0.1)
        return False

    wait_for(cooled, 180, "the cool event taken", interval=0)
    wait_for(lambda: thermal.limits() == (4, FREQUENCIES[0]), 30, "every limit lifted")
    board.wait_prop(RESET, "0")
    assert board.run("pgrep", "-x", "thermal-policy").stdout.strip() == pid
    assert not any(line.startswith("uevent receive ended") for line in thermal.log())


def test_an_event_of_another_sender_is_ignored(thermal):
    thermal.board.uevent("change@/devices/virtual/thermal/thermal_zone0", "ACTION=change", "SUBSYSTEM=thermal",
                         "THERMAL=126", kernel=False)
    thermal.heat(80)
    assert [line for line in thermal.log() if line.startswith("event {")] == ["event { THERMAL=80 }"]
    assert thermal.modem.commands == []


def test_the_files_hold_each_new_limit(thermal):
    for t, expected in ((80, (3, FREQUENCIES[0])), (90, (1, FREQUENCIES[1])), (95, (1, FREQUENCIES[2])),
                        (82, (2, FREQUENCIES[0]))):
        thermal.heat(t)
        wait_for(lambda: thermal.limits() == expected, 30, f"the limits {expected} after {t}")
        # The file holds the value alone, not the tail of a longer earlier one.
        assert thermal.board.read(CPUS_MAX) == str(expected[0])


def test_level_stops_at_the_table_end(thermal):
    for t in range(90, 110):
        thermal.heat(t)
    wait_for(lambda: thermal.limits() == (1, FREQUENCIES[15]), 30, "the lowest clock")
    assert [line for line in thermal.log() if line.startswith("cpus ")][-1] == \
        f"cpus 1 freq level 15 set freq {FREQUENCIES[15]}"


def test_radio_goes_off_when_very_hot_and_on_when_cooled(thermal):
    modem, board = thermal.modem, thermal.board
    thermal.heat(126)
    modem.wait_for("AT+CFUN=4")
    board.wait_prop(RESET, "1")
    thermal.heat(126)  # switched off once more, event by event
    thermal.heat(100)  # not cool enough to switch it on
    thermal.heat(99)
    board.wait_prop(RESET, "0")
    assert modem.commands == ["AT", "AT+CFUN=4", "AT", "AT+CFUN=4", "AT", "AT+CFUN=1"]
    thermal.heat(50)  # on already
    thermal.heat(126)
    wait_for(lambda: len(thermal.commands()) == 4, 30, "the next switch")
    assert thermal.commands()[-1] == "AT+CFUN=4"


@pytest.mark.parametrize("port, failure", [
    (None, "off, Fail to open /dev/TTYRVX01: No such file"),
    ("/dev/full", "off, Fail to write /dev/TTYRVX01: No space left"),  # opens, but takes no command
])
def test_a_port_that_takes_no_command_skips_only_the_radio(thermal, port, failure):
    board = thermal.board
    board.run("rm", "-f", "/dev/TTYRVX01")
    if port:
        board.run("ln", "-s", port, "/dev/TTYRVX01")
    thermal.heat(126)
    thermal.heat(90)
    wait_for(lambda: thermal.limits() == (1, FREQUENCIES[1]), 30, "the limits")
    assert any(line.startswith(failure) for line in thermal.log())
    assert board.getprop(RESET) == ""  # the radio was not switched off


@pytest.mark.parametrize("missing", [CPUS_MAX, MAX_FREQ, AVAILABLE])
def test_a_missing_cpu_file_ends_the_daemon(board, missing):
    board.run("mkdir", "-p", CPUS_MAX.rsplit("/", 1)[0], FREQ_DIR)
    for path in (CPUS_MAX, MAX_FREQ, AVAILABLE):
        if path != missing:
            board.write(path, "1000 ")
    board.setprop("ctl.start", "thermal-policy")
    wait_for(lambda: "thermal-policy' (pid" in board.log() and "exited with status 255" in board.log(), 30,
             "the daemon's end")
    assert f"thermal: open {missing} failed" in board.log("system")
