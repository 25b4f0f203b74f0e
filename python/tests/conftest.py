# What the tests compare against: the command line built beside the module,
# the bundled sample, and the folders of camera and crafted files where
# they are at hand.
import os
import subprocess
from pathlib import Path

import pytest


def _folder(variable):
    value = os.environ.get(variable, "")
    return Path(value) if value and Path(value).is_dir() else None


REPORT = os.environ.get("KALVOREN_REPORT", "kalvoren-report")
SAMPLE = Path(os.environ.get("KALVOREN_SAMPLE", Path(__file__).parents[2] / "samples" / "kalvoren-sample.jpg"))


def jpeg_files(crafted=True):
    """The sample, then every .jpg of the camera and (crafted) the crafted
    folders. (Some crafted files make hundreds of megabytes of JSON.)"""
    files = [SAMPLE]
    for variable in ("KALVOREN_CORPUS", "KALVOREN_HOSTILE") if crafted else ("KALVOREN_CORPUS",):
        folder = _folder(variable)
        if folder:
            files += sorted(folder.glob("*.jpg"))
    return files


def cli(*args, stdin=None):
    """kalvoren-report's standard output (bytes)."""
    return subprocess.run([REPORT, *map(os.fspath, args)], input=stdin,
                          stdout=subprocess.PIPE, check=False).stdout


@pytest.fixture
def sample():
    return SAMPLE
