"""Walks on any stack Python runs on: shallow walks give their results on the smallest thread
stacks and under a small stack limit, trees too deep for the stack raise RecursionError, nested
data made where the stack holds it is released on any stack and copied, compared or converted
or refused with RecursionError, and no stack size ends the process, also when the main thread's
memory map cannot be read. Each stack is a child process (see _stack_walks)."""

import json
import os
import pathlib
import resource
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

import pytest

import _stack_walks as walks

KiB = 1 << 10
MiB = 1 << 20
CHILD = pathlib.Path(__file__).with_name("_stack_walks.py")
HIDE_PROC = ["unshare", "--mount", "sh", "-c", 'mount -t tmpfs none /proc && exec "$@"', "sh"]


@dataclass(frozen=True)
class Stack:
    """Where a child runs its walks: a thread of `thread` bytes, or the main thread under the
    stack limit `limit` (bytes; None leaves the limit as it is)."""

    thread: int = 0
    limit: int | None = None
    fds_short: bool = False
    room: int | None = None
    proc_hidden: bool = False  # in a mount namespace of its own, with an empty /proc


@dataclass(frozen=True)
class Child:
    returncode: int
    stderr: str
    outcomes: dict


def run_children(jobs, timeout=300):
    """Runs each (Stack, operations) in a child of its own, several at a time; one Child each."""
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")

    def run(job):
        stack, ops = job
        config = {"thread": stack.thread, "fds_short": stack.fds_short, "room": stack.room, "ops": list(ops)}

        def limit_stack():
            if stack.limit is not None:
                _, hard = resource.getrlimit(resource.RLIMIT_STACK)
                resource.setrlimit(resource.RLIMIT_STACK, (stack.limit, hard))

        argv = [sys.executable, str(CHILD), json.dumps(config)]
        if stack.proc_hidden:
            argv = [*HIDE_PROC, *argv]
        proc = subprocess.run(
            argv,
            capture_output=True,
            text=True,
            timeout=timeout,
            env=env,
            preexec_fn=limit_stack,
        )
        outcomes = {o["op"]: o for o in map(json.loads, proc.stdout.splitlines())}
        return Child(proc.returncode, proc.stderr[-3000:], outcomes)

    with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        return list(pool.map(run, jobs))


def outcome(children, key, op):
    child = children[key]
    assert child.returncode == 0, f"the child ended with {child.returncode}:\n{child.stderr}"
    assert op in child.outcomes, f"no outcome for {op!r}"
    return child.outcomes[op]


# ---------------------------------------------------------------------------------------------
# Small stacks: Python's smallest thread stack, musl's default, and stacks that servers with
# many threads choose; the main thread under `ulimit -s 256`.

SMALL = {
    "thread of 32 KiB": Stack(thread=32 * KiB),
    "thread of 64 KiB": Stack(thread=64 * KiB),
    "thread of 128 KiB": Stack(thread=128 * KiB),
    "thread of 256 KiB": Stack(thread=256 * KiB),
    "main thread, stack limit 256 KiB": Stack(limit=256 * KiB),
}
LARGE = {
    "thread of 1 MiB": Stack(thread=1 * MiB),
    "main thread, stack limit 8 MiB": Stack(limit=8 * MiB),
}
SHALLOW = list(walks.SHALLOW) + list(walks.CHAIN_60)
DEEP = list(walks.DEEP)
NESTED_DATA = list(walks.NESTED_DATA)
HUGE = Stack(thread=256 * MiB)


@pytest.fixture(scope="module")
def stacks():
    ops = SHALLOW + DEEP + list(walks.NESTED_BYTES) + NESTED_DATA
    jobs = {name: (stack, ops) for name, stack in {**SMALL, **LARGE}.items()}
    jobs["thread of 1 MiB"] = (LARGE["thread of 1 MiB"], ops + ["str of 3000 levels"])
    return dict(zip(jobs, run_children(list(jobs.values()))))


@pytest.fixture(scope="module")
def reference():
    """What each shallow operation gives on this process's own stack."""
    return {op: walks.outcome(op) for op in SHALLOW + list(walks.NESTED_BYTES)}


@pytest.fixture(scope="module")
def data_reference():
    """What each nested-data operation gives on a stack that holds it."""
    children = dict(zip(["huge"], run_children([(HUGE, NESTED_DATA)])))
    return {op: outcome(children, "huge", op) for op in NESTED_DATA}


def shallow_cases():
    for name in {**SMALL, **LARGE}:
        for op in SHALLOW:
            # Python's smallest thread stack holds the shallow operations, not chains of 60 levels.
            if name == "thread of 32 KiB" and op in walks.CHAIN_60:
                continue
            yield name, op


@pytest.mark.parametrize("name, op", list(shallow_cases()))
def test_shallow_walks_give_their_results(stacks, reference, name, op):
    got = outcome(stacks, name, op)
    assert reference[op]["raised"] is None, reference[op]
    assert got == reference[op]


def test_chains_of_60_levels_on_the_smallest_thread_stack_raise_or_give_their_results(stacks, reference):
    for op in walks.CHAIN_60:
        got = outcome(stacks, "thread of 32 KiB", op)
        assert got == reference[op] or stopped_for_the_stack(op, got), got


# Walks that answer from the top of the chain, or whose frames are small, need not raise.
DEEP_ANSWERS = {"chain 200000 is_linear": False, "chain 200000 is_same": True}


def stopped_for_the_stack(op, got):
    """Whether the operation stopped where the stack ran out, as it should."""
    if got["raised"] == "RecursionError":
        return got["message"] == "maximum recursion depth exceeded while walking an expression"
    # Bytes that the stack cannot rebuild are refused as nested too deeply.
    return (
        op.endswith("bytes round trip")
        and got["raised"] == "ProtobufDeserializationError"
        and got["message"] == "failed to decode the input buffer because its expressions are nested too deeply."
    )


def deep_outcome_is_sound(op, got):
    if got["raised"] is None:
        return op in DEEP_ANSWERS and got["result"] == DEEP_ANSWERS[op]
    return stopped_for_the_stack(op, got)


@pytest.mark.parametrize("op", DEEP)
@pytest.mark.parametrize("name", list({**SMALL, **LARGE}))
def test_trees_too_deep_raise_recursion_error(stacks, name, op):
    got = outcome(stacks, name, op)
    assert deep_outcome_is_sound(op, got), got


def nested_bytes_outcome_is_sound(reference, got):
    """Read as on a large stack, or refused when the stack cannot hold the reader's recursion."""
    return got == reference["bytes nested 100 deep"] or (
        got["raised"] == "ProtobufDeserializationError"
        and got["message"] == "failed to decode the input buffer because its expressions are nested too deeply."
    )


@pytest.mark.parametrize("name", list({**SMALL, **LARGE}))
def test_bytes_nested_as_deeply_as_accepted_are_read_or_refused(stacks, reference, name):
    assert reference["bytes nested 100 deep"]["raised"] == "ProtobufDeserializationError"
    assert nested_bytes_outcome_is_sound(reference, outcome(stacks, name, "bytes nested 100 deep"))


def test_a_thread_of_1_mib_walks_3000_levels(stacks):
    got = outcome(stacks, "thread of 1 MiB", "str of 3000 levels")
    assert got["raised"] is None and got["result"] == len(str(walks.alternating_chain(3000)))


def nested_data_outcome_is_sound(op, got, data_reference):
    """Released on any stack; copied, compared or converted as on a stack that holds the data,
    or stopped where the stack ran out."""
    assert data_reference[op]["raised"] is None, data_reference[op]
    if op.endswith(" drop"):
        return got == data_reference[op]
    return got == data_reference[op] or stopped_for_the_stack(op, got)


@pytest.mark.parametrize("op", NESTED_DATA)
@pytest.mark.parametrize("name", list({**SMALL, **LARGE}))
def test_nested_data_is_released_on_any_stack_and_used_or_refused(stacks, data_reference, name, op):
    got = outcome(stacks, name, op)
    assert nested_data_outcome_is_sound(op, got, data_reference), got


@pytest.mark.parametrize("room", [64 * MiB, 256 * MiB], ids=["64 MiB left", "256 MiB left"])
def test_nested_data_is_released_when_no_memory_is_left(room):
    """What the release would move to the heap cannot be allocated: it is released or left,
    never recursed into."""
    children = dict(zip(["short"], run_children([(Stack(thread=32 * KiB, room=room), list(walks.NO_MEMORY_LEFT))])))
    for op in walks.NO_MEMORY_LEFT:
        assert outcome(children, "short", op)["result"] == "dropped"


# ---------------------------------------------------------------------------------------------
# Every thread stack size from Python's smallest on: the walks' last checks fall at every
# distance from the stack's end, and each too deep a walk raises where it stops.

SIZES = [size * KiB for size in range(32, 1025, 28)]


@pytest.fixture(scope="module")
def sizes():
    ops = DEEP + list(walks.CHAIN_60) + list(walks.NESTED_BYTES) + NESTED_DATA
    return dict(zip(SIZES, run_children([(Stack(thread=size), ops) for size in SIZES])))


@pytest.mark.parametrize("size", SIZES, ids=[f"{size // KiB} KiB" for size in SIZES])
def test_no_stack_size_ends_the_process(sizes, reference, data_reference, size):
    for op in DEEP:
        got = outcome(sizes, size, op)
        assert deep_outcome_is_sound(op, got), (op, got)
    for op in NESTED_DATA:
        got = outcome(sizes, size, op)
        assert nested_data_outcome_is_sound(op, got, data_reference), (op, got)
    for op in walks.CHAIN_60:
        got = outcome(sizes, size, op)
        assert got == reference[op] or stopped_for_the_stack(op, got), (op, got)
    assert nested_bytes_outcome_is_sound(reference, outcome(sizes, size, "bytes nested 100 deep"))


# ---------------------------------------------------------------------------------------------
# The main thread's stack when its memory map cannot be read (no descriptor is left to open it
# with): bounded by the stack limit and mapped ahead through the kernel as when it can be read.

UNREADABLE = {
    f"stack limit {limit // KiB} KiB": Stack(limit=limit, fds_short=True)
    for limit in (384 * KiB, 512 * KiB, 768 * KiB, 1 * MiB, 8 * MiB)
}
# Address space for little more than the process: mapping the stack ahead fails.
UNREADABLE.update(
    {
        f"stack limit 8 MiB, {room // KiB} KiB of address space left": Stack(limit=8 * MiB, fds_short=True, room=room)
        for room in (256 * KiB, 1 * MiB)
    }
)
UNREADABLE_OPS = ["str of 20000 absolute values", "chain 200000 str", "chain 200000 eval_scalar", "text"]


@pytest.fixture(scope="module")
def unreadable():
    jobs = {name: (stack, UNREADABLE_OPS) for name, stack in UNREADABLE.items()}
    jobs["depth, map readable"] = (Stack(limit=8 * MiB), ["deepest str chain"])
    jobs["depth, map unreadable"] = (Stack(limit=8 * MiB, fds_short=True), ["deepest str chain"])
    return dict(zip(jobs, run_children(list(jobs.values()))))


def check_walks_without_the_map(children, name, stack, reference):
    chain = outcome(children, name, "str of 20000 absolute values")
    if stack.room is None:
        # 20,000 levels fit in 8 MiB, not in 1 MiB.
        expected = None if stack.limit == 8 * MiB else "RecursionError"
        assert chain["raised"] == expected, chain
        if expected is None:
            assert chain["result"] == 40_001
        assert outcome(children, name, "text") == reference["text"]
    else:
        assert chain["raised"] in ("MemoryError", "RecursionError", None), chain
    for op in ("chain 200000 str", "chain 200000 eval_scalar"):
        got = outcome(children, name, op)
        assert got["raised"] == "RecursionError" or (stack.room is not None and got["raised"] == "MemoryError"), got


@pytest.mark.parametrize("name", list(UNREADABLE))
def test_walks_with_the_memory_map_unreadable_raise_instead_of_crashing(unreadable, reference, name):
    check_walks_without_the_map(unreadable, name, UNREADABLE[name], reference)


def proc_can_be_hidden():
    try:
        return subprocess.run([*HIDE_PROC, "true"], capture_output=True, timeout=30).returncode == 0
    except OSError:
        return False


HIDDEN = {
    f"stack limit {limit // KiB} KiB": Stack(limit=limit, proc_hidden=True) for limit in (384 * KiB, 768 * KiB, 8 * MiB)
}


@pytest.fixture(scope="module")
def hidden():
    if not proc_can_be_hidden():
        pytest.skip("no mount namespace with an empty /proc can be made here")
    return dict(zip(HIDDEN, run_children([(stack, UNREADABLE_OPS) for stack in HIDDEN.values()])))


@pytest.mark.parametrize("name", list(HIDDEN))
def test_walks_without_proc_raise_instead_of_crashing(hidden, reference, name):
    check_walks_without_the_map(hidden, name, HIDDEN[name], reference)


def test_the_depth_reached_does_not_depend_on_reading_the_memory_map(unreadable):
    readable = outcome(unreadable, "depth, map readable", "deepest str chain")["result"]
    unread = outcome(unreadable, "depth, map unreadable", "deepest str chain")["result"]
    assert readable > 20_000
    assert abs(unread - readable) <= readable // 100
