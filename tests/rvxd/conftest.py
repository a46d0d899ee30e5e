"""Fixtures of the modem service tests (helpers in rvxd_support)."""

import pytest

from rvxd_support import RvxdBoard, modem_service_overlays


@pytest.fixture
def rvxd_board(make_board, tmp_path):
    """A booted board of its own: rvxd from init, the simulated modem, all AT ports served."""
    board = RvxdBoard(make_board(boot=True, overlay=modem_service_overlays(tmp_path)))
    board.wait_ready()
    yield board
    board.close()
