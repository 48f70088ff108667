"""Interpreter.eval_constraints: constraints expanded over their forall lists."""

import pytest

import orvalis as ov
import vantor.v1 as vv


def linear(f):
    assert f.WhichOneof("form") == "linear"
    return [(t.id, t.coefficient) for t in f.linear.terms], f.linear.constant


def summary(c):
    return (c.id, c.equality, c.name, dict(c.parameters), list(c.subscripts))


@pytest.fixture
def n():
    return ov.Placeholder("N")


def test_instances_over_a_scalar_placeholder(n):
    i = ov.Element("i", belong_to=n)
    x = ov.BinaryVar("x", shape=[n])
    interp = ov.Interpreter({"N": 3})
    got = interp.eval_constraints(ov.Constraint("c", x[i] <= 1, forall=[i]))
    assert all(type(c) is vv.Constraint for c in got)
    assert [summary(c) for c in got] == [
        (0, 2, "c", {"forall.i": "0"}, [0]),
        (1, 2, "c", {"forall.i": "1"}, [1]),
        (2, 2, "c", {"forall.i": "2"}, [2]),
    ]
    assert [linear(c.function) for c in got] == [([(k, 1.0)], -1.0) for k in range(3)]
    assert interp.num_constraints == 3


@pytest.mark.parametrize(
    "make, equality, function",
    [
        (lambda x: x >= 2, 2, ([(0, -1.0)], 2.0)),
        (lambda x: x <= 2, 2, ([(0, 1.0)], -2.0)),
        (lambda x: x == 2, 1, ([(0, 1.0)], -2.0)),
        (lambda x: 2 >= x, 2, ([(0, 1.0)], -2.0)),
    ],
)
def test_sense_and_function(make, equality, function):
    x = ov.IntegerVar("x", lower_bound=0, upper_bound=5)
    (c,) = ov.Interpreter({}).eval_constraints(ov.Constraint("c", make(x)))
    assert (c.equality, linear(c.function)) == (equality, function)
    # without a forall list: no parameters, no subscripts
    assert dict(c.parameters) == {} and list(c.subscripts) == []
    assert c.to_bytes().endswith(b"\x32\x01c")


def test_conditions_filter_in_lexicographic_order():
    i = ov.Element("i", belong_to=(0, 3))
    j = ov.Element("j", belong_to=(0, 3))
    x = ov.BinaryVar("x", shape=[3, 3])
    got = ov.Interpreter({}).eval_constraints(ov.Constraint("c", x[i, j] <= 1, forall=[i, (j, j != i)]))
    assert [list(c.subscripts) for c in got] == [[0, 1], [0, 2], [1, 0], [1, 2], [2, 0], [2, 1]]
    assert [c.id for c in got] == list(range(6))


def test_conditional_product_over_a_forall_list():
    a = ov.Placeholder("a", ndim=1)
    i = ov.Element("i", belong_to=(0, 3))
    j = ov.Element("j", belong_to=(0, 3))
    x = ov.BinaryVar("x", shape=[3])
    c = ov.Constraint("c", ov.prod((j, j != i), x[j]) <= a[i], forall=[i])
    # the product of the two variables other than x[i], less a[i]
    expected = [([0], [(1, 2, 1.0)], -2.0), ([1], [(0, 2, 1.0)], -3.0), ([2], [(0, 1, 1.0)], -5.0)]
    alone = ov.Interpreter({"a": [2, 3, 5]}).eval_constraints(c)
    p = ov.Problem("p")
    p += c
    compiled = ov.Interpreter({"a": [2, 3, 5]}).eval_problem(p).constraints
    for got in (alone, compiled):
        q = [(list(k.subscripts), k.function.quadratic) for k in got]
        assert [(s, list(zip(f.rows, f.columns, f.values)), f.linear.constant) for s, f in q] == expected
        assert all(list(f.linear.terms) == [] for _, f in q)
    # In the condition of a forall list: the products 15, 10 and 6 of the other two.
    d = ov.Constraint("d", x[i] <= 1, forall=[(i, ov.prod((j, j != i), a[j]) >= 10)])
    assert [list(k.subscripts) for k in ov.Interpreter({"a": [2, 3, 5]}).eval_constraints(d)] == [[0], [1]]


@pytest.mark.parametrize("data, forall", [({"N": 0}, "plain"), ({"N": 3}, "rejecting")])
def test_no_instance_still_registers_the_name(n, data, forall):
    i = ov.Element("i", belong_to=n)
    x = ov.BinaryVar("x", shape=[3])
    entry = i if forall == "plain" else (i, i > 5)
    constraint = ov.Constraint("c", x[i] <= 1, forall=[entry])
    interp = ov.Interpreter(data)
    assert interp.eval_constraints(constraint) == []
    assert interp.num_constraints == 0
    with pytest.raises(ov.InterpreterError) as err:
        interp.eval_constraints(constraint)
    assert str(err.value) == "Constraint 'c' is already registered"


def test_an_element_over_another_element_is_looped_inside_it():
    rows = ov.Placeholder("R", ndim=2)
    i = ov.Element("i", belong_to=rows)
    j = ov.Element("j", belong_to=i)
    x = ov.BinaryVar("x", shape=[10])
    interp = ov.Interpreter({"R": [[1, 2], [3, 4]]})
    got = interp.eval_constraints(ov.Constraint("c", x[j] <= i.len_at(0), forall=[j, i]))
    # i is the outer loop although listed second; values stay in list order
    assert [dict(c.parameters) for c in got] == [
        {"forall.j": "1", "forall.i": "[1,2]"},
        {"forall.j": "2", "forall.i": "[1,2]"},
        {"forall.j": "3", "forall.i": "[3,4]"},
        {"forall.j": "4", "forall.i": "[3,4]"},
    ]
    # a row is not a scalar: no subscripts
    assert all(list(c.subscripts) == [] for c in got)
    assert [linear(c.function)[0] for c in got] == [[(1, 1.0)], [(2, 1.0)], [(3, 1.0)], [(4, 1.0)]]


def test_rows_of_a_two_dimensional_placeholder(n):
    m = ov.Placeholder("M", ndim=2)
    e = ov.Element("e", belong_to=m)
    x = ov.BinaryVar("x")
    got = ov.Interpreter({"M": [[1, 2.5], [3, 4]]}).eval_constraints(ov.Constraint("c", x <= e[1], forall=[e]))
    assert [(dict(c.parameters), list(c.subscripts)) for c in got] == [
        ({"forall.e": "[1,2.5]"}, []),
        ({"forall.e": "[3,4]"}, []),
    ]
    assert [linear(c.function) for c in got] == [([(0, 1.0)], -2.5), ([(0, 1.0)], -4.0)]


def test_same_constraint_twice():
    x = ov.BinaryVar("x")
    c = ov.Constraint("c", x <= 1)
    interp = ov.Interpreter({})
    assert len(interp.eval_constraints(c)) == 1
    with pytest.raises(ov.InterpreterError) as err:
        interp.eval_constraints(constraints=c)
    assert str(err.value) == "Constraint 'c' is already registered"
    assert interp.num_constraints == 1


def test_ids_continue_across_constraints(n):
    i = ov.Element("i", belong_to=n)
    x = ov.BinaryVar("x", shape=[n])
    interp = ov.Interpreter({"N": 4})
    interp.eval_constraints(ov.Constraint("a", x[i] <= 1, forall=[i]))
    got = interp.eval_constraints(ov.Constraint("b", x[i] >= 0, forall=[(i, i < 3)]))
    assert [c.id for c in got] == [4, 5, 6]
    assert interp.num_constraints == 7


def test_a_failing_function_keeps_the_registration(n):
    i = ov.Element("i", belong_to=n)
    x = ov.BinaryVar("x", shape=[2])
    interp = ov.Interpreter({"N": 3})
    c = ov.Constraint("c", x[i] <= 1, forall=[i])
    with pytest.raises(ov.InterpreterError) as err:
        interp.eval_constraints(c)
    assert str(err.value) == "Subscript for decision variable 'x' out of range: Subscript([2]) not in Shape([2])"
    assert interp.num_constraints == 3
    with pytest.raises(ov.InterpreterError) as err:
        interp.eval_constraints(c)
    assert str(err.value) == "Constraint 'c' is already registered"


def test_arguments():
    assert ov.Interpreter.eval_constraints.__text_signature__ == "($self, constraints)"
    with pytest.raises(TypeError) as err:
        ov.Interpreter({}).eval_constraints(ov.BinaryVar("x") <= 1)
    assert str(err.value).startswith("argument 'constraints': ")
