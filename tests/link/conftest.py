"""The fixture of the end-to-end tests (its support code is link_support)."""

import os

import pytest

from link_support import Link


@pytest.fixture
def link(make_board, tmp_path):
    """An air and a ground unit, booted, joined by the radio, with a flight controller and ground control;
    not paired."""
    if os.geteuid() != 0:
        pytest.skip("the radio joins two boards' networks, which needs root")
    link = Link(make_board, tmp_path).start()
    yield link
    link.stop()
