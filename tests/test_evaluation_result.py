import pytest

import orvalis as ov

ex = ov.experimental
Violation = ex.Violation
EvaluationResult = ex.EvaluationResult

EMPTY = "EvaluationResult(objective=0, constraints={}, penalties={})"


def test_violation_getters():
    v = Violation("c1", 2, {(0,): 1.0, (1,): 1})
    assert v.name == "c1"
    assert v.total_violation == 2.0 and type(v.total_violation) is float
    assert v.expr_values == {(0,): 1.0, (1,): 1.0}
    assert v.expr_values is not v.expr_values


@pytest.mark.parametrize(
    "v, short, full",
    [
        (Violation("c1", 2.0, {(0,): 1.0, (1,): 1.0}), 'Violation(name="c1", total_violation=2, ... )',
         'Violation(name="c1", total_violation=2, expr_values={(0,): 1, (1,): 1})'),
        (Violation("c", 0.0, {}), 'Violation(name="c", total_violation=0, ... )',
         'Violation(name="c", total_violation=0, expr_values={})'),
        (Violation("c", 0.5, {(10,): 1.0, (2,): 2.0}), 'Violation(name="c", total_violation=0.5, ... )',
         'Violation(name="c", total_violation=0.5, expr_values={(2,): 2, (10,): 1})'),
        (Violation("c", -1.0, {(2,): 1.0, (1, 0): 2.0, (1,): 3.0, (): 4.0}),
         'Violation(name="c", total_violation=-1, ... )',
         'Violation(name="c", total_violation=-1, expr_values={(): 4, (1,): 3, (1, 0): 2, (2,): 1})'),
        (Violation('q"uote', float("nan"), {(0, 1): 2.0}), 'Violation(name="q"uote", total_violation=NaN, ... )',
         'Violation(name="q"uote", total_violation=NaN, expr_values={(0, 1): 2})'),
    ],
)
def test_violation_texts(v, short, full):
    assert str(v) == short
    assert repr(v) == full


@pytest.mark.parametrize(
    "args, message",
    [
        ((1, 0.0, {}), "argument 'name': 'int' object cannot be converted to 'PyString'"),
        (("c", None, {}), "argument 'total_violation': must be real number, not NoneType"),
        (("c", "1", {}), "argument 'total_violation': must be real number, not str"),
        (("c", 0.0, None), "argument 'expr_values': failed to extract field TupleMap.0"),
        (("c", 0.0, {(-1,): 1.0}), "argument 'expr_values': failed to extract field TupleMap.0"),
    ],
)
def test_violation_refuses(args, message):
    with pytest.raises(TypeError) as e:
        Violation(*args)
    assert str(e.value) == message


def test_violation_missing_arguments():
    with pytest.raises(TypeError) as e:
        Violation("c")
    assert str(e.value) == "Violation.__new__() missing 2 required positional arguments: 'total_violation' and 'expr_values'"


def test_evaluation_defaults():
    e = EvaluationResult()
    assert e.objective == 0.0
    assert e.constraints == {} and e.penalties == {}
    assert str(e) == repr(e) == EMPTY


def test_evaluation_texts_sort_names_bytewise():
    c = {"b": Violation("b", 1.0, {(0,): 1.0}), "a": Violation("a", 0.0, {}), "B": Violation("B", 2.0, {})}
    e = EvaluationResult(1.5, c, {"p": Violation("p", 3.0, {})})
    assert str(e) == (
        'EvaluationResult(objective=1.5, constraints={"B": Violation(name="B", total_violation=2, ... ), '
        '"a": Violation(name="a", total_violation=0, ... ), "b": Violation(name="b", total_violation=1, ... )}, '
        'penalties={"p": Violation(name="p", total_violation=3, ... )})'
    )
    assert repr(e) == (
        'EvaluationResult(objective=1.5, constraints={"B": Violation(name="B", total_violation=2, expr_values={}), '
        '"a": Violation(name="a", total_violation=0, expr_values={}), '
        '"b": Violation(name="b", total_violation=1, expr_values={(0,): 1})}, '
        'penalties={"p": Violation(name="p", total_violation=3, expr_values={})})'
    )


def test_key_and_name_may_differ():
    e = EvaluationResult(constraints={"x": Violation("y", 0.0, {})})
    assert repr(e) == ('EvaluationResult(objective=0, constraints={"x": Violation(name="y", total_violation=0, '
                       'expr_values={})}, penalties={})')
    assert e.constraints["x"].name == "y"


def test_getters_are_copies():
    v = Violation("c", 1.0, {})
    e = EvaluationResult(constraints={"c": v})
    got = e.constraints
    assert got is not e.constraints and got["c"] is not v
    del got["c"]
    assert list(e.constraints) == ["c"]


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"objective": None}, "argument 'objective': must be real number, not NoneType"),
        ({"constraints": None}, "argument 'constraints': 'NoneType' object cannot be converted to 'PyDict'"),
        ({"penalties": []}, "argument 'penalties': 'list' object cannot be converted to 'PyDict'"),
        ({"constraints": {1: Violation("c", 0.0, {})}},
         "argument 'constraints': 'int' object cannot be converted to 'PyString'"),
        ({"constraints": {"c": 1}}, "argument 'constraints': 'int' object cannot be converted to 'Violation'"),
        ({"objective": "x", "constraints": None}, "argument 'objective': must be real number, not str"),
    ],
)
def test_evaluation_refuses(kwargs, message):
    with pytest.raises(TypeError) as e:
        EvaluationResult(**kwargs)
    assert str(e.value) == message


def test_no_equality_and_read_only():
    assert EvaluationResult() != EvaluationResult()
    with pytest.raises(AttributeError):
        EvaluationResult().objective = 1.0
    with pytest.raises(AttributeError):
        Violation("c", 0.0, {}).name = "d"
