"""Where the build's outputs are, and running the tools that make and judge images."""

import os
import subprocess
import tempfile
from contextlib import contextmanager
from pathlib import Path

BUILD = Path(os.environ.get("VESTREL_BUILD", Path(__file__).resolve().parents[3] / "build"))
SYSROOT = Path(os.environ.get("VESTREL_SYSROOT", BUILD / "sysroot"))
PACK = BUILD / "bin/vestrel-pack"

# Debian keeps sgdisk where only root's search path looks.
os.environ["PATH"] += ":/usr/sbin"


def run(*command, **options):
    """Returns a command's output. If it fails, the exception holds what it said."""
    done = subprocess.run([str(word) for word in command], capture_output=True, **options)
    if done.returncode:
        raise RuntimeError(f"{command[0]} failed: {(done.stdout + done.stderr).decode(errors='replace')}")
    return done.stdout


@contextmanager
def scratch_folder():
    with tempfile.TemporaryDirectory(prefix="vestrel-") as folder:
        yield Path(folder)


def write(path, contents):
    """Writes bytes or text, making the folders on the way, and returns the path."""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(contents.encode() if isinstance(contents, str) else contents)
    return path
