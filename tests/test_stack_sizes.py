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
    limit_now: int | None = None  # the stack limit set by the child itself, before its walks
    coroutine: tuple | None = None  # (size, where): the walks run on a stack of their own


@dataclass(frozen=True)
class Child:
    returncode: int
    stderr: str
    outcomes: dict


def run_children(jobs, timeout=300):
    """Runs each (Stack, operations) in a child of its own, several at a time; one Child each."""
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")

    def run(job):
        stack, ops, *after = job
        config = {"thread": stack.thread, "fds_short": stack.fds_short, "room": stack.room, "ops": list(ops),
                  "limit_now": stack.limit_now}
        if stack.coroutine:
            config["coroutine"] = dict(zip(("size", "where"), stack.coroutine))
            config["after"] = list(*after)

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
FRESH = list(walks.FRESH)
NESTED_DATA = list(walks.NESTED_DATA)
HUGE = Stack(thread=256 * MiB)


@pytest.fixture(scope="module")
def stacks():
    ops = SHALLOW + DEEP + FRESH + list(walks.NESTED_BYTES) + NESTED_DATA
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
    """Too deep a walk stops where the stack runs out; a tree made afresh and dropped is
    released without a signal."""
    if op.endswith("dropped"):
        return got == {"op": op, "raised": None, "message": None, "result": True}
    if got["raised"] is None:
        return op in DEEP_ANSWERS and got["result"] == DEEP_ANSWERS[op]
    return stopped_for_the_stack(op, got)


@pytest.mark.parametrize("op", DEEP + FRESH)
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
    ops = DEEP + FRESH + list(walks.CHAIN_60) + list(walks.NESTED_BYTES) + NESTED_DATA
    return dict(zip(SIZES, run_children([(Stack(thread=size), ops) for size in SIZES])))


@pytest.mark.parametrize("size", SIZES, ids=[f"{size // KiB} KiB" for size in SIZES])
def test_no_stack_size_ends_the_process(sizes, reference, data_reference, size):
    for op in DEEP + FRESH:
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


# ---------------------------------------------------------------------------------------------
# The stack limit lowered at run time below what the main thread's stack already uses: no walk
# can go deeper, and every one raises, whether or not the memory map can be read.

LOWERED = {
    f"limit lowered to {limit // KiB} KiB{', no descriptor' if fds_short else ''}": Stack(
        limit=8 * MiB, limit_now=limit, fds_short=fds_short
    )
    for limit in (4 * KiB, 64 * KiB)
    for fds_short in (False, True)
}
LOWERED_OPS = ["text", "chain 200000 str", "chain 200000 eval_scalar", "str of 20000 absolute values",
               "fresh chain 200000 dropped"]


@pytest.fixture(scope="module")
def lowered():
    return dict(zip(LOWERED, run_children([(stack, LOWERED_OPS) for stack in LOWERED.values()])))


@pytest.mark.parametrize("name", list(LOWERED))
def test_walks_under_a_limit_lowered_below_the_stack_in_use_raise(lowered, reference, name):
    for op in LOWERED_OPS:
        got = outcome(lowered, name, op)
        if op == "fresh chain 200000 dropped":
            # Made without a walk that needs the stack, or not at all; released either way.
            assert got["raised"] in (None, "RecursionError"), got
        elif op == "text":
            assert got == reference["text"] or got["raised"] == "RecursionError", got
        else:
            assert got["raised"] in ("RecursionError", "MemoryError"), got


def test_a_lowered_limit_gives_the_same_outcomes_with_and_without_the_memory_map(lowered):
    for limit in (4, 64):
        readable = lowered[f"limit lowered to {limit} KiB"].outcomes
        unread = lowered[f"limit lowered to {limit} KiB, no descriptor"].outcomes
        assert {op: o["raised"] for op, o in readable.items()} == {op: o["raised"] for op, o in unread.items()}


# ---------------------------------------------------------------------------------------------
# Walks on a stack that is not the thread's own, as coroutines and the fibers of an embedding
# host run Python: bounded by a budget below where they begin and by the memory that holds the
# frame, and leaving what is known of the thread's own stack as it is, so that deep walks there
# still raise afterwards.

COROUTINES = {
    f"{size // KiB} KiB {where}{' on a thread' if thread else ''}{', no descriptor' if fds_short else ''}": Stack(
        thread=thread, coroutine=(size, where), fds_short=fds_short
    )
    for where in ("mmap", "above")
    for size in (64 * KiB, 1 * MiB)
    for thread in (0, 256 * KiB)
    for fds_short in (False, True)
}
# An allocation among others in the program break's heap, whose mapping does not bound it.
COROUTINES["64 KiB malloc"] = Stack(coroutine=(64 * KiB, "malloc"))
COROUTINE_OPS = ["text", "chain 60 str", "chain 200000 str", "chain 200000 eval_scalar", "fresh chain 200000 dropped"]
OWN_STACK_OPS = ["chain 200000 str", "chain 200000 eval_scalar", "text"]


@pytest.fixture(scope="module")
def coroutines():
    jobs = [(stack, COROUTINE_OPS, OWN_STACK_OPS) for stack in COROUTINES.values()]
    return dict(zip(COROUTINES, run_children(jobs)))


@pytest.mark.parametrize("name", list(COROUTINES))
def test_walks_on_another_stack_raise_there_and_leave_the_own_stack_guarded(coroutines, reference, name):
    child = coroutines[name]
    stack = COROUTINES[name]
    if "coroutine" in child.outcomes:
        pytest.skip("no free address range above the thread's stack in this child")
    # Where the memory that holds the frame can be found (a heap allocation included, bounded by
    # the budget), shallow walks give their results; where it cannot (no descriptor to read the
    # map with), they raise.
    placeable = not stack.fds_short
    for op in ("text", "chain 60 str"):
        got = outcome(coroutines, name, op)
        assert got == reference[op] or (not placeable and stopped_for_the_stack(op, got)), got
    for op in ("chain 200000 str", "chain 200000 eval_scalar"):
        assert stopped_for_the_stack(op, outcome(coroutines, name, op))
    dropped = outcome(coroutines, name, "fresh chain 200000 dropped")
    assert deep_outcome_is_sound(dropped["op"], dropped) or (not placeable and dropped["raised"] == "RecursionError")
    for op in ("chain 200000 str", "chain 200000 eval_scalar"):
        assert stopped_for_the_stack(op, outcome(coroutines, name, "own stack: " + op))
    assert outcome(coroutines, name, "own stack: text") == {**reference["text"], "op": "own stack: text"}


# ---------------------------------------------------------------------------------------------
# Stacks that are not the thread's own, with neighbours: allocations made before and after a
# stack from malloc, a mapping right below one (the kernel merges the two), three mappings made
# one after another, walked on in turn and nested, and a stack mapped where a larger one was
# walked on and unmapped. A walk on such a stack goes no further than a fixed budget below where
# it began, nor past the mapping: deep walks raise and the neighbours keep their bytes, while a
# 5-level walk gives its text on each of these stacks entered at their top.

NEIGHBOURED = {
    "64 KiB malloc on a thread, between other allocations": Stack(thread=256 * KiB,
                                                                  coroutine=(64 * KiB, "malloc among others")),
    "64 KiB malloc on the main thread, in the heap": Stack(coroutine=(64 * KiB, "malloc among others")),
    "1 MiB malloc on the main thread, between other allocations": Stack(coroutine=(1 * MiB, "malloc among others")),
    "64 KiB mmap over a neighbour": Stack(coroutine=(64 * KiB, "mmap over a neighbour")),
    "64 KiB mmap over a neighbour, on a thread": Stack(thread=256 * KiB, coroutine=(64 * KiB, "mmap over a neighbour")),
    "three 64 KiB mmaps": Stack(coroutine=(64 * KiB, "three mmaps")),
    "three 64 KiB mmaps, on a thread": Stack(thread=256 * KiB, coroutine=(64 * KiB, "three mmaps")),
    "64 KiB where a 1 MiB stack was": Stack(coroutine=(64 * KiB, "replaced")),
    "32 KiB where a 1 MiB stack was": Stack(coroutine=(32 * KiB, "replaced")),
    "32 KiB where a 1 MiB stack was, on a thread": Stack(thread=256 * KiB, coroutine=(32 * KiB, "replaced")),
    # A walk's callback switches to another stack 20 levels down: the walk goes on bounded from
    # where it began.
    "64 KiB mmap over a neighbour, a walk's callback switching stacks": Stack(
        coroutine=(64 * KiB, "callback into another stack")),
}
NEIGHBOURED_OPS = ["str of 5 levels", "chain 200000 str", "chain 200000 eval_scalar", "chain 200000 replace",
                   "fresh chain 200000 dropped"]


@pytest.fixture(scope="module")
def neighboured():
    jobs = [(stack, NEIGHBOURED_OPS, OWN_STACK_OPS) for stack in NEIGHBOURED.values()]
    return dict(zip(NEIGHBOURED, run_children(jobs)))


@pytest.mark.parametrize("name", list(NEIGHBOURED))
def test_walks_on_another_stack_stay_within_a_budget_and_leave_its_neighbours_intact(neighboured, name):
    child = neighboured[name]
    kept = outcome(neighboured, name, "neighbours intact")["result"]
    if kept is None:
        pytest.skip("the address the layout needs is taken in this child")
    assert kept is True
    five_levels = walks.outcome("str of 5 levels")
    prefixes = {op[: -len("str of 5 levels")] for op in child.outcomes if op.endswith("str of 5 levels")}
    assert "coroutine: " in prefixes or {"stack 0: ", "nested 0: ", "nested 2, back: "} <= prefixes, prefixes
    if "replace switching stacks" in child.outcomes:
        got = dict(child.outcomes["replace switching stacks"])
        calls, alone, calls_alone = got.pop("calls"), got.pop("alone"), got.pop("calls without switching")
        whole = got.pop("calls of the whole chain")
        assert stopped_for_the_stack("replace", got) and stopped_for_the_stack("replace", alone), got
        assert "other stack: " in prefixes and 40 < calls == calls_alone < whole, (calls, calls_alone, whole)
    for prefix in prefixes:
        got = outcome(neighboured, name, prefix + "str of 5 levels")
        assert got == {**five_levels, "op": prefix + "str of 5 levels"}, got
        for op in NEIGHBOURED_OPS[1:]:
            got = outcome(neighboured, name, prefix + op)
            assert deep_outcome_is_sound(op, {**got, "op": op}), got
    for op in ("chain 200000 str", "chain 200000 eval_scalar"):
        assert stopped_for_the_stack(op, outcome(neighboured, name, "own stack: " + op))
    assert outcome(neighboured, name, "own stack: text")["raised"] is None


# ---------------------------------------------------------------------------------------------
# Bytes read with little stack left: at every depth of Python frames at which Python itself
# still runs on a small thread, the reader reads them or refuses them as nested too deeply.

LITTLE_LEFT = pathlib.Path(__file__).with_name("_little_stack_left.py")
TOO_DEEP = "failed to decode the input buffer because its expressions are nested too deeply."


def by_depth(op):
    proc = subprocess.run([sys.executable, str(LITTLE_LEFT), op], capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr[-3000:]
    return {d.pop("depth"): d for d in map(json.loads, proc.stdout.splitlines())}


@pytest.fixture(scope="module")
def python_runs():
    """The depths at which Python itself still runs: from 0 to where it ends with a signal."""
    runs = [depth for depth, got in by_depth("python").items() if "outcome" in got]
    assert runs == list(range(len(runs))) and len(runs) > 20
    return runs


@pytest.mark.parametrize("op", ["bytes nested 100 deep", "bytes nested 3 deep", "empty bytes"])
def test_bytes_read_with_little_stack_left_are_read_or_refused(python_runs, op):
    got = by_depth(op)
    first = got[0]["outcome"]
    for depth in python_runs:
        assert "outcome" in got[depth], (depth, got[depth])
        o = got[depth]["outcome"]
        assert o == first or (o["raised"], o["message"]) == ("ProtobufDeserializationError", TOO_DEEP), (depth, o)
