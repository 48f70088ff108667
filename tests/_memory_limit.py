"""Runs snippets in a fresh interpreter under an address-space limit.

An input that eats memory then fails its test (a MemoryError without the expected text, a
process that dies, a timeout) instead of taking the machine down with it.
"""

import json
import os
import subprocess
import sys
import textwrap
from dataclasses import dataclass

# Enough for Python, NumPy and the module, far too little for anything huge.
DEFAULT_LIMIT = 1 << 30

_RUNNER = r"""
import json, resource, sys

limit = int(sys.argv[1])
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

import numpy as np
import orvalis as ov

outcomes = []
for snippet in json.loads(sys.stdin.read()):
    scope = {"ov": ov, "np": np}
    outcome = {"raised": None, "message": None, "result": None}
    try:
        exec(compile(snippet, "<snippet>", "exec"), scope)
        if "result" in scope:
            outcome["result"] = repr(scope["result"])
    except BaseException as e:
        outcome["raised"] = type(e).__name__
        outcome["message"] = str(e)
    outcomes.append(outcome)
print(json.dumps(outcomes))
"""


@dataclass(frozen=True)
class Outcome:
    """What a snippet did: the exception it raised (class name and text), or the repr of the
    variable `result` it left behind."""

    raised: str | None
    message: str | None
    result: str | None


def run_limited_all(snippets, limit=DEFAULT_LIMIT, timeout=120):
    """Runs the snippets one after another in one child process; one Outcome per snippet.
    Each snippet sees `ov` and `np`. Fails when the process does not end normally."""
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    proc = subprocess.run(
        [sys.executable, "-c", _RUNNER, str(limit)],
        input=json.dumps([textwrap.dedent(s) for s in snippets]),
        capture_output=True,
        text=True,
        timeout=timeout,
        env=env,
    )
    assert proc.returncode == 0, f"the child process ended with {proc.returncode}:\n{proc.stderr[-4000:]}"
    return [Outcome(**o) for o in json.loads(proc.stdout.splitlines()[-1])]


def run_limited(snippet, limit=DEFAULT_LIMIT, timeout=120):
    """One snippet's Outcome (see run_limited_all)."""
    return run_limited_all([snippet], limit, timeout)[0]
