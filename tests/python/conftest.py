"""Shared fixtures of the Python package tests.

ctest sets PYTHONPATH to build/python and names the command-line tool and the
fixture folder; run by hand (``PYTHONPATH=build/python python3 -m pytest
tests/python``) the defaults below find them in the source tree and build/.
"""

import json
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = pathlib.Path(os.environ.get("GAMMAEVAL_TEST_DATA", ROOT / "tests" / "data"))
CLI = pathlib.Path(os.environ.get("GAMMAEVAL_CLI", ROOT / "build" / "src" / "gammaeval-cli"))


@pytest.fixture
def data():
    """The folder of test fixtures (tests/data)."""
    return DATA


def run_cli(*args):
    """Runs gammaeval-cli and returns (exit code, parsed stdout or None, stderr)."""
    done = subprocess.run([str(CLI), *map(str, args)], capture_output=True, text=True, check=False)
    out = json.loads(done.stdout) if done.returncode == 0 and done.stdout.strip() else None
    return done.returncode, out, done.stderr


@pytest.fixture
def cli():
    if not CLI.exists():
        pytest.fail(f"the command-line tool {CLI} is not built; set GAMMAEVAL_CLI")
    return run_cli
