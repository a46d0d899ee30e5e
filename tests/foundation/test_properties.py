"""Properties across the processes of a board, their limits, and persist.* over a restart of the board."""

import pytest


def test_a_property_set_by_one_program_is_read_by_another(board):
    board.setprop("test.shared", "from setprop")
    assert board.getprop("test.shared") == "from setprop"
    assert board.python("import subprocess; print(subprocess.run(['getprop', 'test.shared'], "
                        "capture_output=True, text=True).stdout, end='')").stdout == "from setprop\n"
    listing = board.run("getprop").stdout
    assert "[test.shared]: [from setprop]\n" in listing
    assert "[ro.boot.unit]: [air]\n" in listing


@pytest.mark.parametrize("name, value, message", [
    ("test." + "n" * 27, "v", "bad property name"),         # 32 characters
    ("test.value", "v" * 92, "value longer than 91"),
    ("test..dots", "v", "bad property name"),
    ("ro.boot.unit", "ground", "read-only property already set"),
])
def test_bad_input_gets_one_clear_message_and_changes_nothing(board, name, value, message):
    before = board.run("getprop").stdout
    result = board.run("setprop", name, value, check=False)
    assert result.returncode == 1
    assert message in result.stderr
    assert len(result.stderr.strip().splitlines()) == 1
    assert board.run("getprop").stdout == before
    board.setprop("test.still.served", "yes")
    assert board.getprop("test.still.served") == "yes"


def test_persistent_properties_survive_a_restart_of_the_board_and_others_do_not(make_board):
    board = make_board()
    board.setprop("persist.test.kept", "kept value")
    board.setprop("test.forgotten", "gone")
    board.restart()
    assert board.getprop("persist.test.kept") == "kept value"
    assert board.getprop("test.forgotten", "unset") == "unset"
    # Changed and kept again.
    board.setprop("persist.test.kept", "second")
    board.restart()
    assert board.getprop("persist.test.kept") == "second"
