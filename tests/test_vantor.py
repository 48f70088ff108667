import math
import pickle
import struct

import pytest
from google.protobuf.message import DecodeError

import vantor.v1 as vv
from vantor.v1 import constraint_pb2, decision_variable_pb2, function_pb2, instance_pb2

Function = function_pb2.Function
Linear = function_pb2.Linear
LinearTerm = function_pb2.LinearTerm
Quadratic = function_pb2.Quadratic
Polynomial = function_pb2.Polynomial
Monomial = function_pb2.Monomial
DecisionVariable = decision_variable_pb2.DecisionVariable
Bound = decision_variable_pb2.Bound
Constraint = constraint_pb2.Constraint
Instance = instance_pb2.Instance
Description = instance_pb2.Description
InstanceHints = instance_pb2.InstanceHints
OneHotHint = instance_pb2.OneHotHint


def f64(value):
    return struct.pack("<d", value)


@pytest.mark.parametrize(
    "message, expected",
    [
        # a constant form is written even when it is 0.0
        (Function(constant=0.0), b"\x09" + bytes(8)),
        (Function(constant=-1.5), b"\x09" + f64(-1.5)),
        # ... but a linear constant of 0.0 is left out, and id 0 is not written
        (Function(linear=Linear(constant=0.0)), b"\x12\x00"),
        (
            Function(linear=Linear(terms=[LinearTerm(id=0, coefficient=2.0), LinearTerm(id=3, coefficient=1.0)], constant=0.5)),
            b"\x12\x21" + b"\x0a\x09\x11" + f64(2.0) + b"\x0a\x0b\x08\x03\x11" + f64(1.0) + b"\x11" + f64(0.5),
        ),
        (
            Function(quadratic=Quadratic(rows=[0, 1], columns=[1, 1], values=[1.0, -2.0])),
            b"\x1a\x1a" + b"\x0a\x02\x00\x01" + b"\x12\x02\x01\x01" + b"\x1a\x10" + f64(1.0) + f64(-2.0),
        ),
        # a present but empty linear part is written as key and length 0
        (Function(quadratic=Quadratic(rows=[2], columns=[2], values=[1.0], linear=Linear())),
         b"\x1a\x12\x0a\x01\x02\x12\x01\x02\x1a\x08" + f64(1.0) + b"\x22\x00"),
        (Function(polynomial=Polynomial()), b"\x22\x00"),
        (
            Function(polynomial=Polynomial(terms=[Monomial(ids=[1, 1, 2], coefficient=4.0), Monomial(coefficient=3.0)])),
            b"\x22\x1b" + b"\x0a\x0e\x0a\x03\x01\x01\x02\x11" + f64(4.0) + b"\x0a\x09\x11" + f64(3.0),
        ),
        # no form: nothing at all
        (Function(), b""),
    ],
)
def test_function_bytes(message, expected):
    data = message.SerializeToString()
    assert data == expected
    view = vv.Function.from_bytes(data)
    assert view.WhichOneof("form") == message.WhichOneof("form")
    assert view.to_bytes() == expected


@pytest.mark.parametrize(
    "message, expected",
    [
        # id 0 is left out; a binary variable's default bound holds only upper = 1.0
        (
            DecisionVariable(id=0, kind=DecisionVariable.KIND_BINARY, bound=Bound(lower=0.0, upper=1.0), name="x", subscripts=[2]),
            b"\x10\x01\x1a\x09\x11" + f64(1.0) + b"\x22\x01x\x2a\x01\x02",
        ),
        # the optional name is written even when empty; an empty bound still has key and length
        (DecisionVariable(id=5, kind=DecisionVariable.KIND_CONTINUOUS, bound=Bound(), name=""), b"\x08\x05\x10\x03\x1a\x00\x22\x00"),
        (
            DecisionVariable(id=300, kind=DecisionVariable.KIND_SEMI_CONTINUOUS, bound=Bound(lower=-math.inf, upper=math.inf), name="y"),
            b"\x08\xac\x02\x10\x05\x1a\x12\x09" + f64(-math.inf) + b"\x11" + f64(math.inf) + b"\x22\x01y",
        ),
        # no name set: nothing written for it
        (DecisionVariable(id=1, kind=DecisionVariable.KIND_INTEGER), b"\x08\x01\x10\x02"),
    ],
)
def test_decision_variable_bytes(message, expected):
    assert message.SerializeToString() == expected


def test_nan_is_written():
    nan = float("nan")
    bound = Bound(lower=nan).SerializeToString()
    assert bound[:1] == b"\x09" and math.isnan(struct.unpack("<d", bound[1:])[0])
    linear = Linear(terms=[LinearTerm(id=1, coefficient=nan)], constant=nan).SerializeToString()
    assert linear[:4] == b"\x0a\x0b\x08\x01" and len(linear) == 13 + 9
    view = vv.Function.from_bytes(Function(linear=Linear(constant=nan)).SerializeToString())
    assert math.isnan(view.linear.constant)


def test_constraint_bytes_and_view():
    message = Constraint(
        id=7,
        equality=Constraint.EQUALITY_LESS_THAN_OR_EQUAL_TO_ZERO,
        function=Function(constant=0.0),
        parameters={"forall.i": "-1"},
        name="c",
        subscripts=[-1, 2],
    )
    data = message.SerializeToString()
    entry = b"\x0a\x08forall.i\x12\x02-1"
    assert data == (
        b"\x08\x07\x10\x02\x1a\x09\x09" + bytes(8)
        + b"\x2a" + bytes([len(entry)]) + entry
        + b"\x32\x01c"
        + b"\x42\x0b" + b"\xff" * 9 + b"\x01" + b"\x02"
    )
    view = vv.Constraint.from_bytes(data)
    assert (view.id, view.equality, view.name) == (7, 2, "c")
    assert view.function.WhichOneof("form") == "constant"
    assert dict(view.parameters) == {"forall.i": "-1"}
    assert list(view.subscripts) == [-1, 2]
    assert view.HasField("name") and view.HasField("function")


def test_constraint_without_forall_writes_no_parameters_or_subscripts():
    data = Constraint(id=0, equality=Constraint.EQUALITY_EQUAL_TO_ZERO, function=Function(constant=1.0), name="").SerializeToString()
    assert data == b"\x10\x01\x1a\x09\x09" + f64(1.0) + b"\x32\x00"


def _instance(hints):
    return Instance(
        description=Description(name="", creator="orvalis-1.10.1"),
        decision_variables=[DecisionVariable(id=0, kind=DecisionVariable.KIND_BINARY, bound=Bound(upper=1.0), name="x", subscripts=[0])],
        objective=Function(linear=Linear(terms=[LinearTerm(id=0, coefficient=1.0)])),
        constraints=[Constraint(id=0, equality=Constraint.EQUALITY_EQUAL_TO_ZERO, function=Function(constant=0.0), name="c")],
        sense=Instance.SENSE_MAXIMIZE,
        hints=hints,
    )


def test_instance_without_one_hot_hint_ends_with_empty_hints():
    data = _instance(InstanceHints()).SerializeToString()
    # an empty problem name is still written
    assert data.startswith(b"\x0a\x12\x0a\x00\x22\x0eorvalis-1.10.1\x12")
    assert data.endswith(b"\x28\x02\x3a\x00")
    view = vv.Instance.from_bytes(data)
    assert view.HasField("hints") and len(view.hints.one_hot) == 0
    assert view.description.HasField("name") and view.description.name == ""
    assert view.description.creator == "orvalis-1.10.1"
    assert view.sense == Instance.SENSE_MAXIMIZE


def test_instance_one_hot_hint_keeps_order_and_duplicates():
    hints = InstanceHints(one_hot=[OneHotHint(constraint_id=0, variable_ids=[3, 1, 1]), OneHotHint(constraint_id=4, variable_ids=[0])])
    data = _instance(hints).SerializeToString()
    assert data.endswith(b"\x3a\x0e" + b"\x12\x05\x12\x03\x03\x01\x01" + b"\x12\x05\x08\x04\x12\x01\x00")
    view = vv.Instance.from_bytes(data)
    assert [(h.constraint_id, list(h.variable_ids)) for h in view.hints.one_hot] == [(0, [3, 1, 1]), (4, [0])]


def test_instance_view_exposes_fields():
    data = _instance(InstanceHints()).SerializeToString()
    view = vv.Instance.from_bytes(data)
    assert view.to_bytes() is data
    (dv,) = view.decision_variables
    assert (dv.id, dv.kind, dv.name, list(dv.subscripts), dv.bound.lower, dv.bound.upper) == (0, 1, "x", [0], 0.0, 1.0)
    assert view.objective.WhichOneof("form") == "linear"
    assert [(t.id, t.coefficient) for t in view.objective.linear.terms] == [(0, 1.0)]
    assert [c.name for c in view.constraints] == ["c"]
    assert {"description", "decision_variables", "objective", "constraints", "sense", "hints"} <= set(dir(view))


@pytest.mark.parametrize(
    "enum, values",
    [
        (Instance.Sense, {"SENSE_MINIMIZE": 1, "SENSE_MAXIMIZE": 2}),
        (
            DecisionVariable.Kind,
            {"KIND_BINARY": 1, "KIND_INTEGER": 2, "KIND_CONTINUOUS": 3, "KIND_SEMI_INTEGER": 4, "KIND_SEMI_CONTINUOUS": 5},
        ),
        (Constraint.Equality, {"EQUALITY_EQUAL_TO_ZERO": 1, "EQUALITY_LESS_THAN_OR_EQUAL_TO_ZERO": 2}),
    ],
)
def test_enumeration_values(enum, values):
    assert {name: enum.Value(name) for name in values} == values


@pytest.mark.parametrize(
    "cls, message",
    [
        (vv.Function, Function(quadratic=Quadratic(rows=[0], columns=[1], values=[2.0]))),
        (vv.DecisionVariable, DecisionVariable(id=2, kind=DecisionVariable.KIND_BINARY, bound=Bound(upper=1.0), name="x", subscripts=[2])),
        (vv.Constraint, Constraint(id=1, name="c", function=Function(constant=0.0))),
        (vv.Instance, _instance(InstanceHints())),
    ],
)
@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview])
def test_from_bytes_keeps_the_exact_bytes(cls, message, wrap):
    data = message.SerializeToString()
    view = cls.from_bytes(wrap(data))
    assert type(view) is cls
    assert type(view.to_bytes()) is bytes and view.to_bytes() == data
    assert view.SerializeToString() == data
    assert view.ListFields() == message.ListFields()


def test_to_bytes_is_not_a_reencoding():
    # unknown fields and a non-canonical field order survive unchanged
    data = b"\x10\x01\x08\x05" + b"\xf8\x01\x07"
    view = vv.DecisionVariable.from_bytes(data)
    assert (view.id, view.kind) == (5, DecisionVariable.KIND_BINARY)
    assert view.SerializeToString() == b"\x08\x05\x10\x01\xf8\x01\x07"
    assert view.to_bytes() == data


def test_absent_explicit_presence_fields():
    view = vv.DecisionVariable.from_bytes(b"\x08\x01")
    assert not view.HasField("name") and not view.HasField("bound")
    assert view.name == "" and list(view.subscripts) == []


@pytest.mark.parametrize("cls", [vv.Instance, vv.DecisionVariable, vv.Constraint, vv.Function])
def test_views_are_made_only_from_bytes(cls):
    with pytest.raises(TypeError, match=rf"^{cls.__name__} objects are made with {cls.__name__}\.from_bytes\(data\)$"):
        cls()
    view = cls.from_bytes(b"")
    with pytest.raises(AttributeError):
        view.something = 1
    with pytest.raises(AttributeError):
        view._message_missing


@pytest.mark.parametrize("data", ["text", 3, None])
def test_from_bytes_refuses_non_bytes(data):
    with pytest.raises(TypeError):
        vv.Function.from_bytes(data)


@pytest.mark.parametrize("data", [b"\x0a\x05", b"\x09\x00", b"\x12\x05\x0a"])
def test_from_bytes_refuses_malformed_input(data):
    with pytest.raises(DecodeError):
        vv.Function.from_bytes(data)


def test_view_pickles_round_trip():
    data = Function(constant=2.5).SerializeToString()
    view = pickle.loads(pickle.dumps(vv.Function.from_bytes(data)))
    assert view.to_bytes() == data and view.constant == 2.5
