"""A thread that has ended keeps no memory of ours: the work list on which its releases deferred
nested data is given back, at once when it grew large and at the thread's end otherwise, so a
program that starts a thread per task does not grow. Each case runs in a child (_ended_threads);
the figure is the bytes left allocated per ended thread."""

import pathlib
import subprocess
import sys

import pytest

CHILD = pathlib.Path(__file__).with_name("_ended_threads.py")
THREADS = 100
# Python's own thread bookkeeping leaves nothing measurable; a kept work list is 1 KiB or more.
LEFT_PER_THREAD = 256

CASES = ["jagged array, wide at the release chain's limit", "jagged array, a narrow chain", "expression chain"]


@pytest.mark.parametrize("case", CASES)
def test_ended_threads_keep_no_release_memory(case):
    proc = subprocess.run([sys.executable, str(CHILD), case, str(THREADS)], capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr[-3000:]
    left = float(proc.stdout)
    assert left < LEFT_PER_THREAD, f"{left:.0f} bytes left allocated per ended thread ({THREADS} threads)"
