"""The names of rvxd's threads, as `ps -T` and a crash report show them."""

import time

# (thread, its name as the system shows it: 15 characters at most, a longer name cut there)
NAMED_THREADS = [
    ("message thread", "ATIEXT"),
    ("NVRAM writer", "thread_man_nvra"),
    ("reader of a port", "/dev/TTYRVX02"),
    ("flush thread of that port", "/dev/TTYRVX02-F"),
    ("flash-access reader", "AEP_FLASHACC_RE"),
    ("flash-access writer", "AEP_FLASHACC_WR"),
    ("cloud reader", "AEP_CLOUD_READ_"),
    ("cloud writer", "AEP_CLOUD_WRITE"),
]


def unnamed_threads(board, pid):
    names = board.run("sh", "-c", f"cat /proc/{pid}/task/*/comm").stdout.split("\n")
    return [(what, name) for what, name in NAMED_THREADS if name not in names]


def test_threads_carry_their_names(rvxd_board):
    pid = rvxd_board.rvxd_pid()
    # Some threads start a little after the ports answer (the extensions'); give them time.
    deadline = time.monotonic() + 30
    while (missing := unnamed_threads(rvxd_board, pid)) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert missing == []
