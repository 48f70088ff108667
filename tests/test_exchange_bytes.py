"""The exact bytes of the exchange-format messages the interpreter hands over (to_bytes())."""

import math
import struct

import pytest

import orvalis as ov
from _wire import field_values, read_varint


def f64(v):
    return struct.pack("<d", v)


NAN = f64(math.nan)
CREATOR = b"\x22\x0eorvalis-1.10.1"


def test_empty_problem_bytes():
    data = ov.Interpreter({}).eval_problem(ov.Problem("")).to_bytes()
    assert data == (
        b"\x0a\x12" + b"\x0a\x00" + CREATOR  # description: the empty name is written
        + b"\x1a\x09\x09" + bytes(8)  # objective: the constant 0.0, written as the chosen form
        + b"\x28\x01"  # sense: minimise
        + b"\x3a\x00"  # hints: present and empty
    )


def test_instance_fields_in_field_order():
    x = ov.BinaryVar("x")
    problem = ov.Problem("p", sense=ov.ProblemSense.MAXIMIZE)
    problem += x
    problem += ov.Constraint("c", x <= 1)
    data = ov.Interpreter({}).eval_problem(problem).to_bytes()
    variable = b"\x10\x01\x1a\x09\x11" + f64(1.0) + b"\x22\x01x"
    objective = b"\x12\x0b\x0a\x09\x11" + f64(1.0)
    function = b"\x12\x14\x0a\x09\x11" + f64(1.0) + b"\x11" + f64(-1.0)
    constraint = b"\x10\x02\x1a" + bytes([len(function)]) + function + b"\x32\x01c"
    assert data == (
        b"\x0a\x13\x0a\x01p" + CREATOR
        + b"\x12" + bytes([len(variable)]) + variable
        + b"\x1a" + bytes([len(objective)]) + objective
        + b"\x22" + bytes([len(constraint)]) + constraint
        + b"\x28\x02\x3a\x00"
    )


def test_one_hot_hint_bytes():
    i = ov.Element("i", belong_to=(0, 3))
    x = ov.BinaryVar("x", shape=[3])
    problem = ov.Problem("p")
    problem += ov.Constraint("c", ov.sum(i, x[i]) == 1)
    data = ov.Interpreter({}).eval_problem(problem).to_bytes()
    # field 1 (constraint id 0) left out, field 2 packed
    assert data.endswith(b"\x28\x01\x3a\x07\x12\x05\x12\x03\x00\x01\x02")


@pytest.mark.parametrize(
    "make, data, expected",
    [
        (lambda x: ov.Placeholder("c") * 0, {"c": 1.0}, b"\x09" + bytes(8)),
        # a -0.0 constant is written too: it is the chosen form
        (lambda x: ov.Placeholder("c"), {"c": -0.0}, b"\x09" + f64(-0.0)),
        (lambda x: x, {}, b"\x12\x0b\x0a\x09\x11" + f64(1.0)),
        # -x has the constant 0.0 * -1 = -0.0, which is left out like 0.0
        (lambda x: -x, {}, b"\x12\x0b\x0a\x09\x11" + f64(-1.0)),
        (lambda x: x + 2.5, {}, b"\x12\x14\x0a\x09\x11" + f64(1.0) + b"\x11" + f64(2.5)),
        # NaN is written, as a coefficient and as the constant (0.0 * NaN)
        (lambda x: ov.Placeholder("c") * x, {"c": math.nan}, b"\x12\x14\x0a\x09\x11" + NAN + b"\x11" + NAN),
        # an empty polynomial is still the chosen form: its key and the length 0
        (lambda x: ov.Placeholder("c") * (x * x * x), {"c": 0.0}, b"\x22\x00"),
        # a quadratic's present but empty linear part: key 0x22 and the length 0
        (lambda x: x * x, {}, b"\x1a\x12\x0a\x01\x00\x12\x01\x00\x1a\x08" + f64(1.0) + b"\x22\x00"),
    ],
)
def test_function_bytes(make, data, expected):
    x = ov.BinaryVar("x")
    assert ov.Interpreter(data).eval_expr(make(x)).to_bytes() == expected


@pytest.mark.parametrize(
    "make, data, expected",
    [
        # id 0 left out; the default binary bound holds only the upper bound
        (lambda: ov.BinaryVar("x"), {}, b"\x10\x01\x1a\x09\x11" + f64(1.0) + b"\x22\x01x"),
        (
            lambda: ov.IntegerVar("x", lower_bound=ov.Placeholder("lb"), upper_bound=ov.Placeholder("ub")),
            {"lb": -0.0, "ub": math.nan},
            b"\x10\x02\x1a\x09\x11" + NAN + b"\x22\x01x",  # -0.0 left out, NaN written
        ),
        (
            lambda: ov.ContinuousVar("x", lower_bound=0, upper_bound=0),
            {},
            b"\x10\x03\x1a\x00\x22\x01x",  # an empty bound is its key and the length 0
        ),
        (
            lambda: ov.SemiContinuousVar("x", lower_bound=-math.inf, upper_bound=math.inf),
            {},
            b"\x10\x05\x1a\x12\x09" + f64(-math.inf) + b"\x11" + f64(math.inf) + b"\x22\x01x",
        ),
    ],
)
def test_decision_variable_bytes(make, data, expected):
    interp = ov.Interpreter(data)
    interp.eval_expr(make())
    assert interp.get_decision_variable_by_id(0).to_bytes() == expected


def test_array_variable_bytes():
    interp = ov.Interpreter({})
    x = ov.BinaryVar("x", shape=[2, 200])
    interp.eval_expr(x[1, 150])
    # id 350 and the subscripts [1, 150] as varints
    assert interp.get_decision_variable_by_name("x", [1, 150]).to_bytes() == (
        b"\x08\xde\x02\x10\x01\x1a\x09\x11" + f64(1.0) + b"\x22\x01x\x2a\x03\x01\x96\x01"
    )


def test_constraint_bytes():
    v = ov.Placeholder("V", ndim=1)
    e = ov.Element("e", belong_to=v)
    x = ov.BinaryVar("x")
    interp = ov.Interpreter({"V": [3, -1]})
    first, second = interp.eval_constraints(ov.Constraint("c", x == e, forall=[e]))
    function = b"\x1a\x16\x12\x14\x0a\x09\x11" + f64(1.0) + b"\x11"
    assert first.to_bytes() == (
        b"\x10\x01"  # id 0 left out; equality 1
        + function + f64(-3.0)
        + b"\x2a\x0d\x0a\x08forall.e\x12\x013"  # one map entry: key and value
        + b"\x32\x01c"
        + b"\x42\x01\x03"  # packed subscripts
    )
    assert second.to_bytes() == (
        b"\x08\x01\x10\x01"
        + function + f64(1.0)
        + b"\x2a\x0e\x0a\x08forall.e\x12\x02-1"
        + b"\x32\x01c"
        + b"\x42\x0a" + b"\xff" * 9 + b"\x01"  # -1 as a ten-byte varint
    )


@pytest.mark.parametrize("bounds", ["numbers", "data"])
def test_decision_variables_of_an_instance_match_one_by_one(bounds):
    # Three axes, one of them past one byte per subscript; some elements used (their bounds
    # recorded), others not; a scalar and a one-axis variable around them.
    lower = ov.Placeholder("lo", ndim=3)
    x = ov.ContinuousVar("x", shape=[3, 130, 2], lower_bound=0 if bounds == "numbers" else lower, upper_bound=5)
    s = ov.IntegerVar("s", lower_bound=-2, upper_bound=7)
    b = ov.BinaryVar("b", shape=[300])
    i = ov.Element("i", belong_to=(0, 130))
    p = ov.Problem("vars")
    p += b[299] + s + x[1, 129, 0] + x[2, 0, 1] + ov.sum(i, x[0, i, 1])
    data = {"lo": [[[-(a + c + d) / 4 for d in range(2)] for c in range(130)] for a in range(3)]}
    interp = ov.Interpreter(data)
    got = field_values(interp.eval_problem(p).to_bytes(), 2)
    assert len(got) == interp.num_decision_variables == 300 + 1 + 780
    assert got == [interp.get_decision_variable_by_id(k).to_bytes() for k in range(len(got))]


def linear_length(function_bytes):
    return read_varint(function_bytes, 1)[0]


@pytest.mark.parametrize("n", [9, 1170])
def test_linear_functions_of_many_terms_match_one_by_one(n):
    # Lengths on either side of one, two and three bytes, for the objective and a constraint:
    # the ids of x start after the elements of z, which sets the lengths of the terms.
    a = ov.Placeholder("a", ndim=1)
    i = ov.Element("i", belong_to=(0, n))
    data = {"a": [0.5 + k for k in range(n)]}
    lengths = set()
    for before in range(110, 130):
        for constant in (0, 3):
            z = ov.BinaryVar("z", shape=[before + 1])
            x = ov.ContinuousVar("x", shape=[n], lower_bound=0, upper_bound=1)
            p = ov.Problem("many")
            p += 1e-300 * z[0] + ov.sum(i, a[i] * x[i]) + constant  # (z registered, its term removed)
            p += ov.Constraint("c", ov.sum(i, x[i]) <= 4)
            inst = ov.Interpreter(data).eval_problem(p).to_bytes()
            ref = ov.Interpreter(data)
            objective = ref.eval_expr(p.objective).to_bytes()
            assert field_values(inst, 3) == [objective]
            assert field_values(inst, 4) == [c.to_bytes() for c in ref.eval_constraints(p.constraints["c"])]
            lengths.add(linear_length(objective))
    # linear parts whose Function takes a longer length than they do, and longer ones
    edges = {126, 127, 128} if n == 9 else {16381, 16382, 16383, 16384}
    assert len(lengths & edges) >= 2
