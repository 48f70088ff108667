"""vantor views keep their bytes and parse them on the first access to a field: what they show
must be what an eager parse of the same bytes shows."""

import json
import math
import os
import pathlib
import pickle
import struct
import subprocess
import sys
import textwrap
import threading

import pytest

import orvalis as ov
import vantor.v1 as vv
from test_instance_reference import MODELS
from vantor.v1 import constraint_pb2, decision_variable_pb2, function_pb2, instance_pb2


def same_value(a, b):
    return a == b or (isinstance(a, float) and math.isnan(a) and math.isnan(b))


def assert_same_fields(lazy, eager):
    """Every field of the eager message, read through `lazy` (a view or a message), is equal."""
    assert [f.name for f, _ in lazy.ListFields()] == [f.name for f, _ in eager.ListFields()]
    for field in eager.DESCRIPTOR.fields:
        got, want = getattr(lazy, field.name), getattr(eager, field.name)
        if field.message_type is not None and field.message_type.GetOptions().map_entry:
            assert dict(got) == dict(want)
        elif field.message_type is not None and field.label == field.LABEL_REPEATED:
            assert len(got) == len(want)
            for g, w in zip(got, want):
                assert_same_fields(g, w)
        elif field.message_type is not None:
            assert lazy.HasField(field.name) == eager.HasField(field.name)
            assert_same_fields(got, want)
        elif field.label == field.LABEL_REPEATED:
            assert len(got) == len(want) and all(map(same_value, got, want))
        else:
            assert same_value(got, want)
            if field.has_presence:
                assert lazy.HasField(field.name) == eager.HasField(field.name)
    for oneof in eager.DESCRIPTOR.oneofs:
        assert lazy.WhichOneof(oneof.name) == eager.WhichOneof(oneof.name)


@pytest.mark.parametrize("model", MODELS, ids=[m.__name__ for m in MODELS])
def test_views_of_every_model_equal_an_eager_parse(model):
    problem, data, _, _ = model()
    inst = ov.Interpreter(data).eval_problem(problem)
    made = inst.to_bytes()
    assert inst._message is None  # nothing parsed yet
    eager = instance_pb2.Instance.FromString(made)
    assert_same_fields(inst, eager)
    assert inst.to_bytes() is made
    assert inst.SerializeToString(deterministic=True) == eager.SerializeToString(deterministic=True)

    # The views of the pieces one by one, from a fresh interpreter.
    ref = ov.Interpreter(data)
    pieces = [(ref.eval_expr(problem.objective), function_pb2.Function)]
    pieces += [(c, constraint_pb2.Constraint) for name in sorted(problem.constraints)
               for c in ref.eval_constraints(problem.constraints[name])]
    pieces += [(ref.get_decision_variable_by_id(k), decision_variable_pb2.DecisionVariable)
               for k in range(ref.num_decision_variables)]
    for view, message_type in pieces:
        raw = view.to_bytes()
        assert_same_fields(view, message_type.FromString(raw))
        assert view.to_bytes() is raw


def knapsack_instance(capacity=10):
    v = ov.Placeholder("v", ndim=1)
    i = ov.Element("i", belong_to=(0, v.len_at(0)))
    x = ov.BinaryVar("x", shape=[v.len_at(0)])
    p = ov.Problem("knapsack", sense=ov.ProblemSense.MAXIMIZE)
    p += ov.sum(i, v[i] * x[i])
    p += ov.Constraint("capacity", ov.sum(i, v[i] * x[i]) <= capacity)
    return ov.Interpreter({"v": [3.0, 4.0, 5.0]}).eval_problem(p)


def test_the_parsed_message_is_kept_and_to_bytes_stays_the_bytes_given():
    inst = knapsack_instance()
    made = inst.to_bytes()
    assert inst.description.name == "knapsack"
    inst.description.name = "renamed"
    inst.constraints[0].name = "cap"
    # the same message on every access: changes stay, as they did with an eager parse
    assert (inst.description.name, inst.constraints[0].name) == ("renamed", "cap")
    assert inst.to_bytes() is made
    assert instance_pb2.Instance.FromString(inst.SerializeToString()).description.name == "renamed"


def test_dir_lists_the_fields_without_parsing():
    inst = knapsack_instance()
    before = dir(inst)
    assert inst._message is None
    assert {"description", "decision_variables", "objective", "constraints", "sense", "hints", "to_bytes"} <= set(before)
    assert inst.sense == instance_pb2.Instance.SENSE_MAXIMIZE
    assert dir(inst) == before


def test_equality_is_that_of_the_messages():
    data = knapsack_instance().to_bytes()
    a, b = vv.Instance.from_bytes(data), vv.Instance.from_bytes(data)
    assert a == b and not a != b
    assert a._message is None and b._message is None  # equal bytes are compared as they are
    message = instance_pb2.Instance.FromString(data)
    assert a == message and message == a and not a != message
    # Another encoding of the same message (its fields in another order) is equal too.
    id_then_kind, kind_then_id = b"\x08\x05\x10\x01", b"\x10\x01\x08\x05"
    assert vv.DecisionVariable.from_bytes(id_then_kind) == vv.DecisionVariable.from_bytes(kind_then_id)
    assert vv.DecisionVariable.from_bytes(id_then_kind) != vv.DecisionVariable.from_bytes(b"\x08\x05")
    b.description.name = "renamed"  # a parsed message that changed is no longer equal
    assert a != b and not a == b
    other = knapsack_instance(capacity=31)
    assert a != other and not a == other
    # Views of other types, and other objects, are never equal.
    function = vv.Function.from_bytes(b"")
    assert vv.Constraint.from_bytes(b"") != function and function != function_pb2.Linear() and function != b""
    assert function == vv.Function.from_bytes(b"") == function_pb2.Function()
    with pytest.raises(TypeError, match="unhashable type: 'Instance'"):
        hash(a)


def nan_messages():
    """Messages holding a NaN: a function's constant, a linear term, quadratic values, and a
    constraint with several parameters, whose map comes out of a parse in another order."""
    constant = function_pb2.Function(constant=math.nan)
    linear = function_pb2.Function()
    linear.linear.terms.add(id=3, coefficient=math.nan)
    linear.linear.constant = 1.5
    quadratic = function_pb2.Function()
    quadratic.quadratic.rows.extend([0, 1])
    quadratic.quadratic.columns.extend([0, 1])
    quadratic.quadratic.values.extend([2.0, math.nan])
    constraint = constraint_pb2.Constraint(id=4, name="c")
    for k in "jkilmnab":
        constraint.parameters[f"forall.{k}"] = str(ord(k))
    constraint.function.linear.terms.add(id=1, coefficient=math.nan)
    return {"constant": constant, "linear term": linear, "quadratic values": quadratic, "constraint parameters": constraint}


VIEW_OF = {function_pb2.Function: vv.Function, constraint_pb2.Constraint: vv.Constraint}


def test_a_parse_changes_the_order_of_the_parameters():
    # What the constraint case relies on: only deterministic bytes agree after a parse.
    message = nan_messages()["constraint parameters"]
    parsed = constraint_pb2.Constraint.FromString(message.SerializeToString())
    assert list(parsed.parameters) != list(message.parameters)


@pytest.mark.parametrize("read", ["neither", "left", "right", "both"])
@pytest.mark.parametrize("where", list(nan_messages()))
def test_equality_does_not_change_when_a_field_is_read(where, read):
    message = nan_messages()[where]
    view = VIEW_OF[type(message)]
    data = message.SerializeToString()
    a, b = view.from_bytes(data), view.from_bytes(data)
    if read in ("left", "both"):
        a.ListFields()
    if read in ("right", "both"):
        b.ByteSize()
    # A NaN equals the same NaN, as in the bytes: in either order, and against the message.
    assert a == b and b == a and not a != b and not b != a
    assert a == message and message == a and not a != message and not message != a
    # Another NaN (other bits) is another value.
    other_nan = struct.unpack("<d", struct.pack("<Q", 0x7FF8000000000001))[0]
    other = data.replace(struct.pack("<d", math.nan), struct.pack("<d", other_nan))
    assert other != data
    c = view.from_bytes(other)
    if read == "both":
        c.ListFields()
    assert a != c and c != a and not a == c and not c == a


def test_text_is_that_of_the_message_and_the_representation_one_line():
    inst = knapsack_instance()
    assert str(inst) == str(instance_pb2.Instance.FromString(inst.to_bytes()))
    assert "KIND_BINARY" in str(inst)
    size = len(inst.to_bytes())
    assert repr(inst) == f"<vantor.v1.Instance of {size} bytes>"
    assert repr(vv.Function.from_bytes(b"\x09" + bytes(8))) == "<vantor.v1.Function of 9 bytes>"
    assert str(vv.Function.from_bytes(b"\x09" + bytes([0] * 6 + [0xF0, 0x3F]))) == "constant: 1\n"
    assert str(vv.Function.from_bytes(b"")) == ""


@pytest.mark.parametrize("read_first", [False, True])
def test_views_pickle_with_their_state(read_first):
    inst = knapsack_instance()
    made = inst.to_bytes()
    if read_first:
        inst.description.name = "changed"
    copy = pickle.loads(pickle.dumps(inst))
    assert type(copy) is vv.Instance and copy.to_bytes() == made
    assert copy.description.name == ("changed" if read_first else "knapsack")
    assert [c.name for c in copy.constraints] == ["capacity"]


def test_the_first_reads_from_many_threads_share_one_message():
    inst = knapsack_instance()
    start = threading.Barrier(8)
    seen = []

    def read():
        start.wait()
        seen.append((len(inst.decision_variables), inst._parsed()))

    threads = [threading.Thread(target=read) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(seen) == 8 and all(n == 3 and m is seen[0][1] for n, m in seen)


def test_a_child_forked_while_another_thread_parses_reads_its_views():
    # The fork may come while the parsing thread holds the lock of first parses.
    script = textwrap.dedent("""
        import os, sys, threading, time
        sys.path.insert(0, %r)
        import vantor.v1 as vv
        from test_vantor_lazy_views import knapsack_instance
        data = knapsack_instance().to_bytes()
        stop = False
        def parse():
            while not stop:
                vv.Instance.from_bytes(data).objective
        thread = threading.Thread(target=parse)
        thread.start()
        done = 0
        for _ in range(12):
            time.sleep(0.01)
            pid = os.fork()
            if pid == 0:
                os._exit(0 if len(vv.Instance.from_bytes(data).decision_variables) == 3 else 1)
            for _ in range(1000):
                finished, status = os.waitpid(pid, os.WNOHANG)
                if finished:
                    done += os.waitstatus_to_exitcode(status) == 0
                    break
                time.sleep(0.01)
            else:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
        stop = True
        thread.join()
        print(done)
    """) % os.path.dirname(__file__)
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert proc.stdout.split() == ["12"]


def test_from_bytes_copies_mutable_buffers():
    data = bytearray(knapsack_instance().to_bytes())
    view = vv.Instance.from_bytes(data)
    data[:] = b""
    assert view.description.name == "knapsack" and view.to_bytes() != data


REENTRY = pathlib.Path(__file__).with_name("_view_reentry.py")
REENTRY_CASES = [
    "trace function at the parse, another view",
    "trace function at the parse, the view being read",
    "profile function at the parse, another view",
    "profile function at the parse, the view being read",
    "finalizer during the parse",
    "signal handler",
    "two threads' trace functions",
]


@pytest.mark.parametrize("case", REENTRY_CASES)
def test_views_read_from_inside_a_first_read_neither_wait_nor_differ(case):
    # Each case in a child of its own: a read that waits for a parse of its own thread hangs.
    proc = subprocess.run([sys.executable, str(REENTRY), case], capture_output=True, text=True, timeout=200)
    assert proc.returncode == 0, proc.stderr[-3000:]
    got = json.loads(proc.stdout)
    assert got["inner reads"] > 0
    if case == "two threads' trace functions":
        assert got["outer"] == {"terms": True, "inner terms": True, "one message each": True}
        return
    outer = dict(got["outer"])
    assert outer.pop("signals", True)
    assert outer == {"terms": 20_000, "same message after": True, "inner messages are the view's": True}
    # What the inner reads saw: the small view's constant, or the whole view being read.
    assert got["inner constants"] in ([], [1.5])
    assert got["inner terms"] in ([], [20_000])
    assert got["inner constants"] or got["inner terms"]


# First reads interrupted wherever Python code runs during them, or re-entered there, each sweep
# in a child with a time limit (a reader left waiting takes only the child down), with the native
# protocol-buffers runtime and with the one written in Python, whose parse runs Python code.
INTERRUPTS = pathlib.Path(__file__).with_name("_view_interrupts.py")
INTERRUPTIONS = {
    "a trace function raises at each line": {"how": "trace", "events": "line"},
    "a trace function raises at each opcode": {"how": "trace", "events": "opcode"},
    "a trace function raises at each call": {"how": "trace", "events": "call"},
    "a trace function raises at each return": {"how": "trace", "events": "return"},
    "a profile function raises at each call and return": {"how": "profile"},
    "a signal handler raises": {"how": "signal"},
    "a finalizer reads the view and raises": {"how": "finalizer"},
    "the same view is read at each opcode": {"how": "reentry", "events": "opcode"},
    "the same view is read at each call and return": {"how": "reentry", "events": "profile"},
    **{f"{n} threads read at once": {"how": "threads", "threads": n} for n in (2, 8, 32)},
}
RUNTIMES = ["upb", "python"]


@pytest.mark.parametrize("runtime", RUNTIMES)
@pytest.mark.parametrize("case", list(INTERRUPTIONS))
def test_an_interrupted_or_reentered_first_read_leaves_nothing_behind(case, runtime):
    config = dict(INTERRUPTIONS[case])
    if config["how"] == "threads":
        # Threads of the runtime written in Python may each parse a copy: fewer terms keep it short.
        config["terms"] = 200_000 if runtime == "upb" else 5_000
    env = dict(os.environ, PROTOCOL_BUFFERS_PYTHON_IMPLEMENTATION=runtime)
    proc = subprocess.run([sys.executable, str(INTERRUPTS), json.dumps(config)], capture_output=True, text=True,
                          timeout=300, env=env)
    assert proc.returncode == 0, proc.stderr[-3000:]
    got = json.loads(proc.stdout)
    assert got["faults"] == [] and got["events"] > 0, got
    if config["how"] in ("trace", "profile"):
        # Every event raised into the read, and most interrupted views were followed by a new
        # view at their id().
        assert got["interruptions"] == got["events"] and got["same id"] > got["events"] // 2, got
    elif config["how"] == "signal":
        assert got["interruptions"] == 200 and got["same id"] > 100, got
