"""The far end of the test bed's cable."""

import pathlib
import sys

pathlib.Path(sys.argv[1], "devices.ready").touch()
