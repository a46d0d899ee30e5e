"""The board launcher: the command's exit status comes back, and nothing of a board outlives it."""

import os
import signal
import subprocess
import sys

import pytest

from boards import BUILD, ROOT, wait_for

BOARD = [sys.executable, str(ROOT / "scripts" / "board"), "--build", str(BUILD)]


def host_command_lines():
    lines = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                lines.add(f.read().rstrip(b"\0").replace(b"\0", b" ").decode(errors="replace"))
        except OSError:
            pass
    return lines


@pytest.mark.parametrize("script, status", [
    ("exit 0", 0),
    ("exit 7", 7),
    ("kill -KILL $$", 128 + signal.SIGKILL),
])
def test_the_commands_exit_status_is_the_boards(script, status):
    assert subprocess.run(BOARD + ["--", "sh", "-c", script], timeout=60).returncode == status


def test_a_missing_command_is_reported():
    result = subprocess.run(BOARD + ["--", "/no/such/command"], capture_output=True, text=True, timeout=60)
    assert result.returncode == 127
    assert "cannot run /no/such/command: No such file or directory" in result.stderr


@pytest.mark.parametrize("how", [signal.SIGKILL, signal.SIGINT, signal.SIGTERM])
def test_nothing_outlives_a_board_whose_launcher_ends(how, tmp_path):
    mark = f"3599.{os.getpid()}{how}"
    programs = {f"sleep {mark}{i}" for i in (1, 2, 3)}
    # A service's child, a program in a session of its own, and the command's child. The command line spells
    # the mark through a variable, so that only the programs themselves show it.
    (tmp_path / "etc" / "init").mkdir(parents=True)
    (tmp_path / "etc" / "init" / "stay.rc").write_text(f"service stay /bin/sh -c \"sleep {mark}1; true\"\n"
                                                       "    class core\n")
    launcher = subprocess.Popen(BOARD + ["--overlay", str(tmp_path), "--", "sh", "-c",
                                         f"m={mark}; setsid sleep ${{m}}2 & sleep ${{m}}3"])
    wait_for(lambda: programs <= host_command_lines(), what="the board's programs")
    launcher.send_signal(how)
    launcher.wait(timeout=60)
    wait_for(lambda: not programs & host_command_lines(), what="every program of the board to end")


# `userns.py check` is what make test asks before its first board.
@pytest.mark.parametrize("command", [["scripts/board", "--", "true"], ["scripts/link"],
                                     ["sim/radio/userns.py", "check"]])
def test_a_user_without_subordinate_ids_is_told_in_one_line_how_to_get_them(board, command):
    """An ordinary user whose /etc/subuid has no range gets one line that says what to run, and a non-zero
    status; the link starts nothing. The board plays the machine: its user 1000 has no range."""
    for name in ("subuid", "subgid"):
        board.write(f"/etc/{name}", "root:100000:65536\n")
    result = board.run("setpriv", "--reuid", "1000", "--regid", "1000", "--clear-groups", "--",
                       str(ROOT / command[0]), *command[1:], check=False, timeout=60)
    assert result.returncode != 0
    assert len(result.stderr.strip().splitlines()) == 1, result.stderr
    assert "has no range of 65536 subordinate ids" in result.stderr
    assert "sudo usermod --add-subuids 100000-165535 --add-subgids 100000-165535 " in result.stderr
    assert result.stdout == ""
