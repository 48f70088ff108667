"""Calls that find memory or stack running out end in MemoryError or RecursionError, never in the
end of the process, and leave a working interpreter: the same call made again once memory is back
gives the right result. Each case runs in its own child process, which leaves the call a given
room of address space above what it uses (see _memory_limit.run_with_room_all)."""

import gzip
import pathlib
import random
import textwrap

import pytest
from _memory_limit import RoomCase, run_with_room_all

MiB = 1 << 20

DIGEST = """
import hashlib

def digest(value):
    if isinstance(value, str):
        value = value.encode()
    return hashlib.sha256(value).hexdigest()

def loaded(problem, data):
    plain = [(k, v.tolist() if isinstance(v, np.ndarray) else v) for k, v in data.items()]
    return digest(repr((str(problem.objective), repr(problem.constraints), plain)))
"""


# ---------------------------------------------------------------------------------------------
# Readers of benchmark files and a query of a long sum: the first C++ exception of a thread
# needs the runtime's thread-local block, which is made at the thread's first call.


def qplib_text(rng, variables, terms):
    pairs = rng.sample([(i, j) for i in range(1, variables + 1) for j in range(1, i + 1)], terms)
    lines = ["big", "QCL", "minimize", str(variables), "1", str(terms)]
    lines += [f"{i} {j} {rng.uniform(-50, 50):.5f}" for i, j in pairs]
    lines += ["0.0", "0", "0.0", str(variables)]
    lines += [f"1 {k} 1.0" for k in range(1, variables + 1)]
    lines += ["1.79769313486232E+308", "1.0", "0", "1.0", "0", "0.0", "0", "1.79769313486232E+308", "0"]
    lines += ["0.0", "0", "0.0", "0", "0.0", "0", "0", "0"]
    return "\n".join(lines) + "\n"


def mps_text(rng, rows, columns):
    lines = ["NAME          BIG", "ROWS", " N  COST", *(f" L  R{r}" for r in range(rows)), "COLUMNS"]
    for c in range(columns):
        lines.append(f"    X{c:<8} COST      {rng.randint(1, 99)}")
        lines += [f"    X{c:<8} R{r:<8} {rng.randint(1, 99)}" for r in rng.sample(range(rows), 8)]
    lines.append("RHS")
    lines += [f"    RHS1      R{r:<8} {rng.randint(100, 999)}" for r in range(rows)]
    lines.append("BOUNDS")
    lines += [f" UP BND1      X{c:<8} 10" for c in range(columns)]
    return "\n".join(lines + ["ENDATA"]) + "\n"


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """A QPLIB file of 150,000 objective terms and an MPS file of 16,000 columns, plain and
    compressed, also cached as the datasets' instances "big"."""
    root = tmp_path_factory.mktemp("large_inputs")
    rng = random.Random(7)
    qplib = qplib_text(rng, 600, 150_000)
    mps = mps_text(rng, 1000, 16_000).encode()
    collections = root / "home" / "orvalis" / "dataset"
    for folder in (root, collections / "qplib", collections / "miplib"):
        folder.mkdir(parents=True, exist_ok=True)
    for path in (root / "big.qplib", collections / "qplib" / "big.qplib"):
        path.write_text(qplib)
    (root / "big.mps").write_bytes(mps)
    for path in (root / "big.mps.gz", collections / "miplib" / "big.mps.gz"):
        path.write_bytes(gzip.compress(mps, 6))
    return root


# Each call, given the folder of the files.
CALLS = {
    "load_qplib": lambda f: f"call = lambda: loaded(*ov.load_qplib({str(f / 'big.qplib')!r}))",
    "Qplib.load": lambda f: "qplib = ov.dataset.Qplib(verbose=False)\ncall = lambda: loaded(*qplib.load('big'))",
    "load_mps": lambda f: f"call = lambda: loaded(*ov.load_mps({str(f / 'big.mps')!r}))",
    "load_mps gzip": lambda f: f"call = lambda: loaded(*ov.load_mps({str(f / 'big.mps.gz')!r}))",
    "Miplib.load": lambda f: "miplib = ov.dataset.Miplib(verbose=False)\ncall = lambda: loaded(*miplib.load('big'))",
    "extract_nodes": lambda f: """
        x = ov.BinaryVar("x", shape=(300_000,))
        s = 0
        for n in range(300_000):
            s = s + x[n] * (n + 1)
        call = lambda: len(ov.extract_nodes(s, ov.NumberLit))
        """,
}

# Each call is made with nothing left for malloc to give, on the importing thread after a small
# call of the same entry point, or as the first call of another thread; and with a few rooms left.
SMALL_CALLS = {
    "load_qplib": "ov.load_qplib(DATA + '/QPLIB_0018.qplib')",
    "Qplib.load": "ov.dataset.Qplib(verbose=False).available_names",
    "load_mps": "ov.load_mps(DATA + '/afiro.mps.gz')",
    "load_mps gzip": "ov.load_mps(DATA + '/afiro.mps.gz')",
    "Miplib.load": "ov.dataset.Miplib(verbose=False).available_names",
    "extract_nodes": "ov.extract_nodes(ov.NumberLit(1) + ov.Placeholder('p'), ov.NumberLit)",
}
KINDS = {
    "exhausted": dict(room=16 * MiB, exhaust=True),
    "exhausted, first call of a thread": dict(room=16 * MiB, exhaust=True, on_thread=True),
    "8 MiB left": dict(room=8 * MiB),
    "32 MiB left": dict(room=32 * MiB),
    "128 MiB left": dict(room=128 * MiB),
}


@pytest.fixture(scope="module")
def reader_outcomes(files):
    cases = {}
    for name, call in CALLS.items():
        setup = "\n".join(
            [
                "import os",
                f"os.environ['XDG_DATA_HOME'] = {str(files / 'home')!r}",
                f"DATA = {str(pathlib.Path(__file__).parent / 'data')!r}",
                DIGEST,
                textwrap.dedent(call(files)),
            ]
        )
        for kind, options in KINDS.items():
            small = "" if options.get("on_thread") else SMALL_CALLS[name]
            cases[name, kind] = RoomCase(setup + "\n" + small, **options)
    return dict(zip(cases, run_with_room_all(list(cases.values()))))


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("name", CALLS)
def test_readers_and_queries_out_of_memory_raise_memory_error(reader_outcomes, name, kind):
    child = reader_outcomes[name, kind]
    assert child.returncode == 0, child.stderr
    limited, after = child.limited, child.after
    assert after.raised is None and after.result is not None
    if KINDS[kind].get("exhaust"):
        assert limited.raised == "MemoryError"
    else:
        assert limited.raised == "MemoryError" or limited == after


# ---------------------------------------------------------------------------------------------
# Deep walks: the main thread's stack is mapped as it grows, which needs address space.

TREE = """
import threading

X = ov.BinaryVar("X", shape=(3,))
tree = ov.NumberLit(1)
for _ in range({depth}):
    tree = pow(tree, 2, 3)
"""

WALKS = {
    "str": "call = lambda: digest(str(tree))",
    "repr": "call = lambda: digest(repr(tree))",
    "latex": "call = lambda: digest(tree._repr_latex_())",
    "to_protobuf": "call = lambda: len(ov.to_protobuf(tree))",
    "is_same": "call = lambda: ov.is_same(tree, tree)",
    "replace": "call = lambda: digest(str(ov.replace(tree, lambda node: node)))",
    "extract_nodes": "call = lambda: len(ov.extract_nodes(tree, ov.NumberLit))",
    "Constraint": 'call = lambda: digest(str(ov.Constraint("c", X[0] + tree <= 1)))',
    "eval_expr": "call = lambda: digest(ov.Interpreter({}).eval_expr(tree).to_bytes())",
    # The bytes are written on another thread, whose stack is mapped whole: the main thread's
    # stack is left as it was.
    "from_protobuf": """
written = []
writer = threading.Thread(target=lambda: written.append(ov.to_protobuf(tree)))
writer.start()
writer.join()
call = lambda: ov.is_same(ov.from_protobuf(written[0]), tree)
""",
}


def walk_case(depth, walk, room):
    return RoomCase(DIGEST + TREE.format(depth=depth) + WALKS[walk], room=room)


# Trees of 20,000 levels; of 5,000, which every walk finishes given memory; and of 200,000,
# too deep for any stack.
DEEP = {
    **{(20_000, walk, room): walk_case(20_000, walk, room * MiB) for walk in WALKS for room in (1, 3, 7)},
    **{(5_000, walk, room): walk_case(5_000, walk, room * MiB) for walk in WALKS for room in (1, 16)},
    **{(200_000, walk, room): walk_case(200_000, walk, room * MiB) for walk in WALKS if walk != "from_protobuf" for room in (4, 16)},
}


@pytest.fixture(scope="module")
def deep_outcomes():
    return dict(zip(DEEP, run_with_room_all(list(DEEP.values()))))


@pytest.mark.parametrize("depth, walk, room", DEEP, ids=[f"{d} levels, {w}, {r} MiB left" for d, w, r in DEEP])
def test_deep_walks_with_little_room_raise_instead_of_crashing(deep_outcomes, depth, walk, room):
    child = deep_outcomes[depth, walk, room]
    assert child.returncode == 0, child.stderr
    limited, after = child.limited, child.after
    assert after.raised != "MemoryError"
    if depth == 200_000:
        assert after.raised == "RecursionError"
    if depth == 5_000:
        assert after.raised is None
    assert limited.raised == "MemoryError" or limited == after
