import math

import pytest

import orvalis as ov



def test_fresh_interpreter_has_empty_namespaces():
    interp = ov.Interpreter({})
    assert interp.num_decision_variables == 0
    assert interp.num_constraints == 0
    with pytest.raises(AttributeError):
        interp.num_decision_variables = 1
    with pytest.raises(ov.InterpreterError) as e:
        interp.get_decision_variable_by_id(0)
    assert str(e.value) == "Unknown decision variable ID 0"
    for subscript in ([], None, [0, 1], (2,)):
        with pytest.raises(ov.InterpreterError) as e:
            interp.get_decision_variable_by_name("x", subscript)
        assert str(e.value) == "Unknown decision variable name 'x'"
    with pytest.raises(ov.InterpreterError) as e:
        interp.get_decision_variable_by_name(name="y")
    assert str(e.value) == "Unknown decision variable name 'y'"
    with pytest.raises(ov.InterpreterError) as e:
        interp.get_decision_variable_by_id(id=2**64 - 1)
    assert str(e.value) == "Unknown decision variable ID 18446744073709551615"


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda i: i.get_decision_variable_by_id("a"), TypeError, "argument 'id': 'str' object cannot be interpreted as an integer"),
        (lambda i: i.get_decision_variable_by_id(1.0), TypeError, "argument 'id': 'float' object cannot be interpreted as an integer"),
        (lambda i: i.get_decision_variable_by_id(-1), OverflowError, None),
        (lambda i: i.get_decision_variable_by_id(2**64), OverflowError, None),
        (lambda i: i.get_decision_variable_by_name(1), TypeError, "argument 'name': 'int' object cannot be converted to 'PyString'"),
        (lambda i: i.get_decision_variable_by_name("x", "01"), TypeError, "argument 'subscript': Can't extract `str` to `Vec`"),
        (lambda i: i.get_decision_variable_by_name("x", 5), TypeError, "argument 'subscript': 'int' object cannot be converted to 'Sequence'"),
        (lambda i: i.get_decision_variable_by_name("x", [0.5]), TypeError, "argument 'subscript': 'float' object cannot be interpreted as an integer"),
        (lambda i: i.get_decision_variable_by_name("x", [-1]), OverflowError, None),
    ],
)
def test_argument_errors(call, exc, message):
    with pytest.raises(exc) as e:
        call(ov.Interpreter({}))
    assert type(e.value) is exc
    if message is not None:
        assert str(e.value) == message


# ---------------------------------------------------------------------------------------------
# Registered decision variables (registration happens while functions are converted)


def test_variables_get_contiguous_row_major_ids():
    interp = ov.Interpreter({})
    x = ov.BinaryVar("x", shape=[3])
    interp.eval_expr(x[0] + x[1])
    assert interp.num_decision_variables == 3  # the whole variable is registered
    dv = interp.get_decision_variable_by_id(2)
    assert type(dv).__name__ == "DecisionVariable"
    assert (dv.id, dv.kind, dv.name, list(dv.subscripts)) == (2, 1, "x", [2])
    assert (dv.bound.lower, dv.bound.upper) == (0.0, 1.0)
    with pytest.raises(ov.InterpreterError) as e:
        interp.get_decision_variable_by_id(3)
    assert str(e.value) == "Unknown decision variable ID 3"
    with pytest.raises(ov.InterpreterError) as e:
        interp.get_decision_variable_by_name("x", [3])
    assert str(e.value) == "Subscript for decision variable 'x' out of range: Subscript([3]) not in Shape([3])"
    with pytest.raises(ov.InterpreterError) as e:
        interp.get_decision_variable_by_name("y")
    assert str(e.value) == "Unknown decision variable name 'y'"
    assert interp.get_decision_variable_by_name("x", [1]).id == 1


def test_two_dimensional_ids_and_subscripts():
    interp = ov.Interpreter({})
    x = ov.BinaryVar("x", shape=[2, 3])
    interp.eval_expr(x[0, 0])
    assert interp.num_decision_variables == 6
    assert list(interp.get_decision_variable_by_id(5).subscripts) == [1, 2]
    assert list(interp.get_decision_variable_by_id(4).subscripts) == [1, 1]
    assert interp.get_decision_variable_by_name("x", [1, 2]).id == 5
    for subscript, text in [([2, 0], "Subscript([2, 0])"), ([1], "Subscript([1])"), ([0, 0, 0], "Subscript([0, 0, 0])")]:
        with pytest.raises(ov.InterpreterError) as e:
            interp.get_decision_variable_by_name("x", subscript)
        assert str(e.value) == f"Subscript for decision variable 'x' out of range: {text} not in Shape([2, 3])"
    assert "IdRange { range: 0..6, kind: Binary, shape: Shape([2, 3]) }" in str(interp)


def test_scalar_and_empty_variables():
    interp = ov.Interpreter({})
    z = ov.BinaryVar("z")
    e = ov.BinaryVar("e", shape=[0])
    interp.eval_expr(z + ov.sum(ov.Element("i", 1), z))
    dv = interp.get_decision_variable_by_name("z")
    assert (dv.id, list(dv.subscripts)) == (0, [])
    assert interp.get_decision_variable_by_name("z", []).id == 0
    i = ov.Element("i", ov.Placeholder("n"))
    interp.insert_instance_data("n", 0)
    # a sum over no values meets no instance of e, so e is not registered
    interp.eval_expr(ov.sum(i, e[i]))
    with pytest.raises(ov.InterpreterError) as err:
        interp.get_decision_variable_by_name("e", [])
    assert str(err.value) == "Unknown decision variable name 'e'"
    # any element of e is out of range, but e is registered all the same, with no id
    message = "Subscript for decision variable 'e' out of range: Subscript([0]) not in Shape([0])"
    with pytest.raises(ov.InterpreterError) as err:
        interp.eval_expr(e[0])
    assert str(err.value) == message
    assert interp.num_decision_variables == 1
    with pytest.raises(ov.InterpreterError) as err:
        interp.get_decision_variable_by_name("e", [0])
    assert str(err.value) == message


def test_ids_stay_unique_across_calls():
    interp = ov.Interpreter({})
    x = ov.BinaryVar("x", shape=[2])
    y = ov.ContinuousVar("y", shape=[3], lower_bound=-1, upper_bound=1)
    interp.eval_expr(x[0])
    interp.eval_expr(y[2] + x[1])
    assert interp.num_decision_variables == 5
    dv = interp.get_decision_variable_by_id(4)
    assert (dv.name, dv.kind, list(dv.subscripts)) == ("y", 3, [2])
    assert (dv.bound.lower, dv.bound.upper) == (-1.0, 1.0)


def test_continuous_bound_defaults_to_infinite():
    interp = ov.Interpreter({})
    y = ov.ContinuousVar("y", shape=[2], lower_bound=0, upper_bound=1)
    interp.eval_expr(y[0])
    dv = interp.get_decision_variable_by_id(1)  # never resolved, so no recorded bound
    assert (dv.bound.lower, dv.bound.upper) == (-math.inf, math.inf)


def test_shapes_whose_size_overflows_are_refused():
    interp = ov.Interpreter({})
    x = ov.BinaryVar("x", shape=[2**32, 2**32])
    with pytest.raises(ov.InterpreterError) as e:
        interp.eval_expr(x[0, 0])
    assert str(e.value) == (
        "Decision variable 'x' has too many elements: the product of Shape([4294967296, 4294967296]) does not fit in 64 bits"
    )
    assert interp.num_decision_variables == 0
