"""The fixture of the end-to-end tests (its support code is link_support)."""

import pytest

from link_support import Link, encrypted_radio_overlay


@pytest.fixture
def link(make_board, tmp_path, request):
    """An air and a ground unit, booted, joined by the radio, with a flight controller and ground control;
    not paired. Parametrised indirectly with "encrypted", the daemons encrypt the link between them."""
    encrypted = getattr(request, "param", None) == "encrypted"
    link = Link(make_board, tmp_path, [encrypted_radio_overlay(tmp_path)] if encrypted else []).start()
    yield link
    link.stop()
