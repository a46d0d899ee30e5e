"""The dump's end mark persist.marivold.dump.finish across a restart of the unit."""

FINISH = "persist.marivold.dump.finish"


def test_no_dump_outlives_a_restart_of_the_unit(make_board):
    board = make_board(boot=True)
    board.setprop(FINISH, "0")
    board.restart()
    assert board.getprop(FINISH) == "1"
