"""Fixtures of the modem service tests (helpers in rvxd_support)."""

import pytest

from rvxd_support import SIM_OVERLAY, RvxdBoard


@pytest.fixture
def rvxd_board(make_board, tmp_path):
    """A booted board of its own: rvxd from init, the simulated modem, all AT ports served.

    The unit's other daemons hold AT ports of their own, which these tests open too: empty service files laid
    over theirs keep them from starting."""
    quiet = tmp_path / "no-daemons"
    (quiet / "etc" / "init").mkdir(parents=True)
    for program in ("kov", "zor"):
        (quiet / "etc" / "init" / f"{program}.rc").write_text("# not started in the modem service tests\n")
    board = RvxdBoard(make_board(boot=True, overlay=[SIM_OVERLAY, quiet]))
    board.wait_ready()
    yield board
    board.close()
