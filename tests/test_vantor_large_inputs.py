"""Large inputs to vantor's from_bytes, which checks them on several threads: the verdict is
that of protocol buffers' own parser on any number of processors, and nothing the check starts
outlives the call."""

import os
import random
import struct
import subprocess
import sys
import textwrap

import pytest

import vantor.v1 as vv
from _large_models import dense_lp, knapsack, quadratic
from _wire import fb, fv, key, varint
from test_vantor_wire_check import linear_term, native_accepts, processors, protobuf_accepts

# Inputs from this size on are checked on several threads.
LARGE = 4 << 20


MODELS = {"knapsack": lambda: knapsack(100_000), "dense LP": lambda: dense_lp(140), "quadratic": lambda: quadratic(480)}


@pytest.fixture(scope="module", params=list(MODELS))
def model(request):
    data = MODELS[request.param]()
    assert len(data) > LARGE
    return data


def mutants(data, seed, count):
    """Bytes deleted, inserted and flipped, anywhere and within the longest field (the terms of
    a long function), one change each."""
    rng = random.Random(seed)
    # The longest function: where most of the bytes of a large instance lie.
    inner = range(len(data) // 3, len(data) - 16)
    out = []
    for k in range(count):
        at = rng.choice(inner) if k % 2 else rng.randrange(len(data))
        change = k % 3
        if change == 0:
            out.append(data[:at] + data[at + rng.randint(1, 3):])
        elif change == 1:
            out.append(data[:at] + rng.randbytes(rng.randint(1, 3)) + data[at:])
        else:
            out.append(data[:at] + bytes([data[at] ^ rng.randrange(1, 256)]) + data[at + 1:])
    return out


def test_mutants_of_real_instances_agree_with_protocol_buffers_on_any_number_of_processors(model):
    assert native_accepts(vv.Instance, model)
    cases = mutants(model, seed=len(model), count=24)
    expected = [protobuf_accepts(vv.Instance, case) for case in cases]
    assert not all(expected)  # the changes reach what the parser refuses
    assert [native_accepts(vv.Instance, case) for case in cases] == expected
    with processors(1):
        assert [native_accepts(vv.Instance, case) for case in cases] == expected


def decoys(rng, size):
    """About `size` bytes that read, from many places, as runs of constraints holding functions,
    of functions holding quadratics and of linear terms, some of which end in refused bytes."""
    quadratic_body = fb(1, varint(3) + varint(4)) + fb(2, varint(5) + varint(6)) + fb(3, bytes(16))
    patterns = [
        fb(4, fv(1, 3) + fb(3, fb(3, quadratic_body))),  # a constraint with a quadratic function
        fb(3, fb(3, quadratic_body)),  # a function field holding a quadratic
        fb(3, fb(2, linear_term(7) * 4)),  # a function field holding a linear function
        linear_term(9) * 8,
        fb(1, b"\x80"),  # packed rows holding an unfinished varint
        b"\x1a" + varint(2 << 20),  # a function field long enough to be checked apart
        b"\x22" + varint(5 << 20),
        b"\x0f",
        bytes(rng.randrange(256) for _ in range(40)),
    ]
    out = []
    total = 0
    while total < size:
        piece = rng.choice(patterns) * rng.choice([1, 1, 2, 30])
        out.append(piece)
        total += len(piece)
    return b"".join(out)


def quadratic_with_unfinished_rows(rng, where):
    """An instance whose objective is a quadratic function with an unfinished varint in its
    packed rows, made large by an unknown field of decoys; refused by protocol buffers."""
    quadratic_body = fb(1, varint(1) + b"\x80") + fb(2, varint(1)) + fb(3, bytes(8))
    filler = fb(9, decoys(rng, 5 << 20))
    body = quadratic_body + filler if where == "before" else filler + quadratic_body
    objective = fb(3, fb(3, body))
    constraint = fb(4, fv(1, 1) + fb(3, fb(2, linear_term(1) * 3)) + fb(6, b"c"))
    return fb(2, fv(1, 0) + fv(2, 1)) + constraint * 50 + objective + constraint * 50 + fv(5, 1)


def decoy_instances():
    rng = random.Random(7)
    cases = [quadratic_with_unfinished_rows(rng, where) for where in ("before", "after")]
    # Real constraints among unknown fields of decoys, whole or cut short.
    constraint = fb(4, fv(1, 1) + fb(3, fb(3, fb(1, varint(0) + varint(1)) + fb(2, varint(1) + varint(0))
                                          + fb(3, bytes(16)))))
    for seed in range(3):
        parts = []
        total = 0
        while total < 5 << 20:
            part = constraint if rng.random() < 0.5 else fb(rng.choice([6, 9, 12]), decoys(rng, rng.choice([64, 4096, 1 << 20])))
            parts.append(part)
            total += len(part)
        data = b"".join(parts)
        cases += [data, data[:-1], data[:len(data) // 2] + b"\x0f" + data[len(data) // 2 + 1:]]
    return cases


@pytest.mark.parametrize("count", [1, 2, 4, 8])
def test_decoys_agree_with_protocol_buffers(count):
    if count > len(os.sched_getaffinity(0)):
        pytest.skip("fewer processors")
    cases = decoy_instances()
    expected = [protobuf_accepts(vv.Instance, case) for case in cases]
    assert expected[:2] == [False, False]
    with processors(count):
        assert [native_accepts(vv.Instance, case) for case in cases] == expected
        for case, accepted in zip(cases[:2], expected):
            with pytest.raises(Exception, match="Error parsing message"):
                vv.Instance.from_bytes(case)


def run_child(script, timeout=120, **env_vars):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1", **env_vars)
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True,
                          timeout=timeout, env=env)
    assert proc.returncode == 0, (proc.returncode, proc.stderr[-3000:])
    return proc.stdout.split()


def test_repeated_refusals_of_large_inputs_end_cleanly():
    # Each refusal returns while the threads of the check may still be at work on the input,
    # which the next round frees: a thread that outlived its call would read freed memory.
    out = run_child(f"""
        import struct
        import sys
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        from google.protobuf.message import DecodeError
        import vantor.v1 as vv
        from _large_models import knapsack
        from _wire import fb, fv
        # An objective of 6 MiB of linear terms, then a refused byte (wire type 7) inside it and
        # after it.
        term = fb(1, fv(1, 5) + b"\x11" + struct.pack("<d", 1.5))
        inputs = [fb(3, fb(2, term * ((6 << 20) // len(term))) + b"\x0f") + b"\x0f"]
        data = knapsack(200_000)
        inputs += [data[:at] + data[at + 3:] for at in (len(data) // 2 + 1, len(data) * 5 // 6)]
        refused = 0
        for round in range(12):
            for raw in inputs:
                try:
                    vv.Instance.from_bytes(bytes(bytearray(raw)))
                except DecodeError:
                    refused += 1
        print(refused, 12 * len(inputs))
    """)
    assert out[0] == out[1]


def test_wire_table_reads_lists_that_change_while_read():
    # An element's __index__ that empties the list being read: the table holds its own references.
    out = run_child("""
        from vantor import _wire_check
        class Number:
            def __init__(self, value, victim):
                self.value, self.victim = value, victim
            def __index__(self):
                self.victim.clear()
                return self.value
        for _ in range(50):
            fields = []
            fields += [[Number(1, fields), _wire_check.VARINT, 0], [2, _wire_check.STRING, 0]]
            messages = [fields, [[1, _wire_check.MESSAGE, 0]]]
            fields[0][0].victim = fields
            schema = _wire_check.schema(messages)
            assert _wire_check.accepts(schema, 0, b"\\x08\\x01\\x12\\x01a")
            assert not _wire_check.accepts(schema, 0, b"\\x12\\x01\\xff")
            triple = [1, _wire_check.VARINT, 0]
            triple[0] = Number(1, triple)
            _wire_check.schema([[triple]])
        print("ok")
    """, PYTHONMALLOC="debug")  # freed memory is overwritten: reading it fails at once
    assert out == ["ok"]


@pytest.mark.parametrize("depth", [99, 100, 101])
def test_deep_groups_in_large_inputs_agree_with_protocol_buffers(depth):
    # Groups nest on the helpers' own stacks: as deep as the reader allows, in a large input,
    # at the top and within a long function.
    groups = key(9, 3) * depth + key(9, 4) * depth
    term = linear_term(3)
    terms = term * ((5 << 20) // len(term))
    cases = [
        fb(3, fb(2, terms)) + groups,
        fb(3, fb(2, terms[: len(terms) // 2] + key(9, 3) * (depth - 2) + key(9, 4) * (depth - 2) + terms[len(terms) // 2:])),
    ]
    for case in cases:
        assert len(case) > LARGE
        assert native_accepts(vv.Instance, case) is protobuf_accepts(vv.Instance, case)
    assert [protobuf_accepts(vv.Instance, case) for case in cases] == [depth <= 100] * 2
