"""Instances made, checked and parsed with little address space left: each call ends with a
MemoryError or the right result, and the process goes on working. Every sweep runs in a child
process, which lowers its own limit a step at a time and lifts it after each call."""

import json
import os
import subprocess
import sys
import textwrap

from _memory_limit import ROOM_HELPERS

_PRELUDE = ROOM_HELPERS + r"""
import gc, hashlib, json
import orvalis as ov
import vantor.v1 as vv
from _large_models import dense_lp, dense_lp_problem

def limited(headroom_mb, call):
    '''call() with `headroom_mb` MiB of address space left: its result, or the name of the
    exception it raised.'''
    gc.collect()
    try:
        return with_room(headroom_mb << 20, call)
    except Exception as e:
        return type(e).__name__

def sha(data):
    return hashlib.sha256(data).hexdigest()

def still_works():
    x = ov.BinaryVar("x", shape=[3])
    i = ov.Element("i", belong_to=(0, 3))
    p = ov.Problem("small")
    p += ov.sum(i, x[i])
    return len(ov.Interpreter({}).eval_problem(p).decision_variables) == 3
"""

HEADROOMS = [1, 2, 3, 5, 8, 12, 20, 32, 50, 80, 128, 200, 320]


def run_child(body, timeout=300):
    # The child finds the helpers of the tests where they are.
    path = os.pathsep.join([os.path.dirname(os.path.abspath(__file__)), os.environ.get("PYTHONPATH", "")])
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1", PYTHONPATH=path)
    proc = subprocess.run([sys.executable, "-c", _PRELUDE + textwrap.dedent(body)], capture_output=True, text=True,
                          timeout=timeout, env=env)
    assert proc.returncode == 0, (proc.returncode, proc.stderr[-3000:])
    return json.loads(proc.stdout.strip().splitlines()[-1])


def test_instances_made_with_little_room_are_right_or_raise_memory_error():
    out = run_child(f"""
        problem = dense_lp_problem()
        expected = sha(ov.Interpreter({{"N": 250}}).eval_problem(problem).to_bytes())
        outcomes = [limited(mb, lambda: sha(ov.Interpreter({{"N": 250}}).eval_problem(problem).to_bytes()))
                    for mb in {HEADROOMS}]
        print(json.dumps([expected, outcomes, still_works()]))
    """)
    expected, outcomes, works = out
    assert set(outcomes) <= {expected, "MemoryError"}
    assert outcomes[0] == "MemoryError" and outcomes[-1] == expected
    assert works


def test_large_inputs_checked_and_read_with_little_room_are_right_or_raise_memory_error():
    # The check cuts large inputs into runs for helper threads, whose stacks need room too;
    # reading a field parses the bytes the check accepted: only memory can fail there.
    out = run_child(f"""
        data = dense_lp(250)
        bad = data[:len(data) // 2] + b"\\x0f" + data[len(data) // 2 + 1:]
        count = len(vv.Instance.from_bytes(data).decision_variables)

        def check():
            return vv.Instance.from_bytes(data).to_bytes() is data

        def refuse():
            try:
                vv.Instance.from_bytes(bad)
            except Exception as e:
                return str(e)
            return "accepted"

        view = None

        def read():
            global view
            view = vv.Instance.from_bytes(data)
            return len(view.decision_variables)

        outcomes = {{
            "check": [limited(mb, check) for mb in {HEADROOMS}],
            "refuse": [limited(mb, refuse) for mb in {HEADROOMS}],
            "read": [limited(mb, read) for mb in {HEADROOMS}],
        }}
        # A view whose parse ran out of memory parses once there is room.
        print(json.dumps([count, outcomes, len(view.decision_variables), still_works()]))
    """)
    count, outcomes, count_after, works = out
    assert set(outcomes["check"]) <= {True, "MemoryError"} and outcomes["check"][-1] is True
    assert set(outcomes["refuse"]) <= {"Error parsing message", "MemoryError"}
    assert "Error parsing message" in outcomes["refuse"]
    assert set(outcomes["read"]) <= {count, "MemoryError"}
    assert outcomes["read"][0] == "MemoryError" and outcomes["read"][-1] == count
    assert count_after == count and works


def test_a_small_instance_needs_little_room():
    out = run_child("""
        x = ov.BinaryVar("x", shape=[4])
        i = ov.Element("i", belong_to=(0, 4))
        p = ov.Problem("small")
        p += ov.sum(i, x[i])
        p += ov.Constraint("one", ov.sum(i, x[i]) <= 1)
        interp = ov.Interpreter({})
        expected = interp.eval_problem(p).to_bytes()
        print(json.dumps([len(expected), limited(16, lambda: ov.Interpreter({}).eval_problem(p).to_bytes() == expected)]))
    """)
    size, outcome = out
    assert size < 1000 and outcome is True


def test_parse_that_runs_out_of_memory_raises_memory_error_with_the_parse_error_chained():
    out = run_child("""
        data = dense_lp(250)
        seen = None
        for mb in [1, 2, 4, 8, 16, 32]:
            view = vv.Instance.from_bytes(data)
            def read():
                global seen
                try:
                    view.constraints
                except MemoryError as e:
                    seen = [str(e), type(e.__cause__).__name__ if e.__cause__ else None]
                    raise
                return "read"
            if limited(mb, read) == "MemoryError" and seen and seen[1]:
                break
        print(json.dumps(seen))
    """)
    assert out is not None
    message, cause = out
    assert cause == "DecodeError"
    assert message.startswith("no memory to parse the Instance of ") and message.endswith(" bytes")
