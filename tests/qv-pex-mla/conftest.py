"""Fixtures of the log agent's tests: the recorder's board helpers (trace channels, recorder, notices)."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "qv-elog"))
from elog_support import elog_board  # noqa: E402,F401
