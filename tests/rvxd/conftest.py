"""Fixtures of the modem service tests (helpers in rvxd_support)."""

import pytest

from rvxd_support import SIM_OVERLAY, RvxdBoard


@pytest.fixture
def rvxd_board(make_board):
    """A booted board of its own: rvxd from init, the simulated modem, all AT ports served."""
    board = RvxdBoard(make_board(boot=True, overlay=[SIM_OVERLAY]))
    board.wait_ready()
    yield board
    board.close()
