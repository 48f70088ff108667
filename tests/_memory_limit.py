"""Runs snippets in a fresh interpreter under an address-space limit.

An input that eats memory then fails its test (a MemoryError without the expected text, a
process that dies, a timeout) instead of taking the machine down with it.
"""

import json
import os
import subprocess
import sys
import textwrap
from concurrent.futures import ThreadPoolExecutor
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


# ---------------------------------------------------------------------------------------------
# A call made with little memory left.

# What the children below share: a call made with `room` bytes of address space left above what
# the process uses, the limit lifted again after it.
ROOM_HELPERS = r"""
import resource


def address_space():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[0]) * resource.getpagesize()


def with_room(room, call):
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + room, resource.RLIM_INFINITY))
    try:
        return call()
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
"""

_ROOM_RUNNER = ROOM_HELPERS + r"""
import ctypes, json, sys, threading

room, exhaust, on_thread = int(sys.argv[1]), sys.argv[2] == "1", sys.argv[3] == "1"

import numpy as np
import orvalis as ov

libc = ctypes.CDLL(None)
libc.malloc.restype = ctypes.c_void_p
libc.malloc.argtypes = [ctypes.c_size_t]
libc.free.argtypes = [ctypes.c_void_p]


def take_all_memory():
    # Every chunk malloc still gives, largest first, chained through their first words.
    head = None
    for size in (1 << 20, 1 << 16, 1 << 12, 1 << 9, 64, 32, 16):
        while p := libc.malloc(size):
            ctypes.c_void_p.from_address(p).value = head
            head = p
    return head


def give_back(head):
    while head:
        following = ctypes.c_void_p.from_address(head).value
        libc.free(head)
        head = following


def outcome_of(call):
    try:
        return {"raised": None, "message": None, "result": repr(call())}
    except BaseException as e:
        return {"raised": type(e).__name__, "message": str(e), "result": None}


scope = {"ov": ov, "np": np}
exec(compile(sys.stdin.read(), "<setup>", "exec"), scope)
call = scope["call"]
outcomes = []


def exhausted_call():
    held = take_all_memory() if exhaust else None
    try:
        outcomes.append(outcome_of(call))
    finally:
        give_back(held)


def limited():
    with_room(room, exhausted_call)


if on_thread:
    # The thread exists before the limit is set: starting it maps its stack.
    thread = threading.Thread(target=limited)
    thread.start()
    thread.join()
else:
    limited()
outcomes.append(outcome_of(call))
print(json.dumps(outcomes))
"""


@dataclass(frozen=True)
class RoomCase:
    """A call with `room` bytes of address space left above what the child uses once `setup`
    has run. `setup` defines `call()`, a function of no arguments. With `exhaust`, the child
    also takes every chunk malloc can give before the call; with `on_thread`, the call is the
    first that a thread other than the importing one makes into the library."""

    setup: str
    room: int
    exhaust: bool = False
    on_thread: bool = False


@dataclass(frozen=True)
class RoomOutcomes:
    """What a RoomCase's child did: its exit status and the end of its error output and, when it
    ended normally, the Outcomes of the call with little room and of the same call once memory
    is back (a working interpreter gives the right result)."""

    returncode: int
    stderr: str
    limited: Outcome | None
    after: Outcome | None


def run_with_room_all(cases, timeout=120):
    """Runs each case in its own child process, several at a time; one RoomOutcomes per case."""
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")

    def run(case):
        proc = subprocess.run(
            [sys.executable, "-c", _ROOM_RUNNER, str(case.room), str(int(case.exhaust)), str(int(case.on_thread))],
            input=textwrap.dedent(case.setup),
            capture_output=True,
            text=True,
            timeout=timeout,
            env=env,
        )
        if proc.returncode != 0:
            return RoomOutcomes(proc.returncode, proc.stderr[-4000:], None, None)
        limited, after = json.loads(proc.stdout.splitlines()[-1])
        return RoomOutcomes(0, proc.stderr[-4000:], Outcome(**limited), Outcome(**after))

    with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        return list(pool.map(run, cases))
