"""Fixtures of the setting service's system tests (the pieces are in zorsim.py)."""

import pytest

from zorsim import MavPeer, Modem


@pytest.fixture
def zor_board(make_board):
    """A started board with the pieces above, torn down in order: make(unit) -> (board, modem, peer)."""
    made = []

    def make(unit="air", modem=None, **board_args):
        board = make_board(unit=unit, **board_args)
        the_modem = Modem(board, **(modem or {}))
        peer = MavPeer(board)
        made.append((board, peer))
        return board, the_modem, peer

    yield make
    for _, peer in made:
        peer.close()
