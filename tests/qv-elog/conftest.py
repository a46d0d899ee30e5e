"""Fixtures of the recorder's tests (helpers in elog_support)."""

from elog_support import elog_board, elog_service_board  # noqa: F401
