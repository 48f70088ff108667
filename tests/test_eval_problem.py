"""Interpreter.eval_problem: problems into exchange-format instances."""

import math

import numpy as np
import pytest

import orvalis as ov
import vantor.v1 as vv


def variables(inst):
    return {dv.id: (dv.name, dv.kind, list(dv.subscripts), dv.bound.lower, dv.bound.upper) for dv in inst.decision_variables}


def hints(inst):
    return [(h.constraint_id, list(h.variable_ids)) for h in inst.hints.one_hot]


def linear(f):
    assert f.WhichOneof("form") == "linear"
    return [(t.id, t.coefficient) for t in f.linear.terms], f.linear.constant


@pytest.fixture
def n():
    return ov.Placeholder("N")


def test_empty_problem():
    inst = ov.Interpreter({}).eval_problem(ov.Problem("empty"))
    assert type(inst) is vv.Instance
    assert inst.objective.WhichOneof("form") == "constant" and inst.objective.constant == 0.0
    assert len(inst.decision_variables) == 0 and len(inst.constraints) == 0
    assert inst.HasField("hints") and len(inst.hints.one_hot) == 0
    assert inst.sense == 1
    assert (inst.description.name, inst.description.creator) == ("empty", "orvalis-" + ov.__version__)
    assert inst.description.creator == "orvalis-1.10.1"


def test_knapsack():
    v = ov.Placeholder("v", ndim=1)
    w = ov.Placeholder("w", ndim=1)
    cap = ov.Placeholder("C")
    i = ov.Element("i", belong_to=(0, v.len_at(0)))
    x = ov.BinaryVar("x", shape=[v.len_at(0)])
    problem = ov.Problem("knapsack", sense=ov.ProblemSense.MAXIMIZE)
    problem += ov.sum(i, v[i] * x[i])
    problem += ov.Constraint("capacity", ov.sum(i, w[i] * x[i]) <= cap)
    interp = ov.Interpreter({"v": [10, 13, 7], "w": [3, 4, 2], "C": 6})
    inst = interp.eval_problem(problem)
    assert inst.sense == 2
    assert linear(inst.objective) == ([(0, 10.0), (1, 13.0), (2, 7.0)], 0.0)
    (c,) = inst.constraints
    assert (c.id, c.equality, c.name, dict(c.parameters), list(c.subscripts)) == (0, 2, "capacity", {}, [])
    assert linear(c.function) == ([(0, 3.0), (1, 4.0), (2, 2.0)], -6.0)
    assert variables(inst) == {k: ("x", 1, [k], 0.0, 1.0) for k in range(3)}
    assert hints(inst) == []
    assert inst.to_bytes().endswith(b"\x28\x02\x3a\x00")


def test_assignment_with_one_hot_hints(n):
    i = ov.Element("i", belong_to=n)
    j = ov.Element("j", belong_to=n)
    cost = ov.Placeholder("cost", ndim=2)
    x = ov.BinaryVar("x", shape=[n, n])
    problem = ov.Problem("assignment")
    problem += ov.sum([i, j], cost[i, j] * x[i, j])
    problem += ov.Constraint("one_task", ov.sum(j, x[i, j]) == 1, forall=[i])
    problem += ov.Constraint("one_agent", ov.sum(i, x[i, j]) == 1, forall=[j])
    inst = ov.Interpreter({"N": 3, "cost": np.arange(9.0).reshape(3, 3)}).eval_problem(problem)
    # constraints in name order: one_agent (ids 0-2), then one_task (ids 3-5)
    assert [(c.id, c.name, list(c.subscripts), c.equality) for c in inst.constraints] == [
        (0, "one_agent", [0], 1), (1, "one_agent", [1], 1), (2, "one_agent", [2], 1),
        (3, "one_task", [0], 1), (4, "one_task", [1], 1), (5, "one_task", [2], 1),
    ]
    assert hints(inst) == [
        (0, [0, 3, 6]), (1, [1, 4, 7]), (2, [2, 5, 8]),
        (3, [0, 1, 2]), (4, [3, 4, 5]), (5, [6, 7, 8]),
    ]
    assert linear(inst.objective) == ([(k, float(k)) for k in range(1, 9)], 0.0)  # cost 0 is removed
    assert len(inst.decision_variables) == 9


def test_quadratic_model(n):
    i = ov.Element("i", belong_to=n)
    j = ov.Element("j", belong_to=n)
    q = ov.Placeholder("Q", ndim=2)
    x = ov.ContinuousVar("x", shape=[n], lower_bound=-1, upper_bound=ov.Placeholder("ub"))
    problem = ov.Problem("qp")
    problem += ov.sum([i, j], q[i, j] * x[i] * x[j]) + ov.sum(i, x[i]) + 5
    problem += ov.Constraint("ball", ov.sum(i, x[i] * x[i]) <= 4)
    inst = ov.Interpreter({"N": 2, "Q": [[1, 2], [3, 4]], "ub": 2.5}).eval_problem(problem)
    quad = inst.objective.quadratic
    assert list(zip(quad.rows, quad.columns, quad.values)) == [(0, 0, 1.0), (0, 1, 5.0), (1, 1, 4.0)]
    assert [(t.id, t.coefficient) for t in quad.linear.terms] == [(0, 1.0), (1, 1.0)] and quad.linear.constant == 5.0
    (c,) = inst.constraints
    cq = c.function.quadratic
    assert list(zip(cq.rows, cq.columns, cq.values)) == [(0, 0, 1.0), (1, 1, 1.0)]
    assert cq.linear.constant == -4.0
    assert variables(inst) == {0: ("x", 3, [0], -1.0, 2.5), 1: ("x", 3, [1], -1.0, 2.5)}


def test_polynomial_objective():
    x = ov.BinaryVar("x", shape=[3])
    problem = ov.Problem("cubic")
    problem += x[0] * x[1] * x[2] + x[0]
    inst = ov.Interpreter({}).eval_problem(problem)
    assert [(list(m.ids), m.coefficient) for m in inst.objective.polynomial.terms] == [([0], 1.0), ([0, 1, 2], 1.0)]


def test_one_hot_over_a_forall_list(n):
    i = ov.Element("i", belong_to=n)
    j = ov.Element("j", belong_to=(0, 2))
    x = ov.BinaryVar("x", shape=[n, 2])
    problem = ov.Problem("p")
    problem += ov.Constraint("c", ov.sum(i, x[i, j]) == 1.0, forall=[j])
    inst = ov.Interpreter({"N": 3}).eval_problem(problem)
    assert hints(inst) == [(0, [0, 2, 4]), (1, [1, 3, 5])]


def test_one_hot_with_a_condition(n):
    i = ov.Element("i", belong_to=n)
    x = ov.BinaryVar("x", shape=[n])
    problem = ov.Problem("p")
    problem += ov.Constraint("c", ov.sum((i, i != 1), x[i]) == 1)
    assert hints(ov.Interpreter({"N": 3}).eval_problem(problem)) == [(0, [0, 2])]


@pytest.mark.parametrize(
    "make",
    [
        lambda i, x, y: ov.sum(i, x[i]) <= 1,
        lambda i, x, y: ov.sum(i, x[i]) == 2,
        lambda i, x, y: ov.sum(i, 2 * x[i]) == 1,
        lambda i, x, y: ov.sum(i, y[i]) == 1,
        lambda i, x, y: ov.prod(i, x[i]) == 1,
        # the same variable three times can never be exactly one of three
        lambda i, x, y: ov.sum(i, x[0]) == 1,
    ],
)
def test_constraints_that_are_not_one_hot(n, make):
    i = ov.Element("i", belong_to=n)
    x = ov.BinaryVar("x", shape=[n])
    y = ov.IntegerVar("y", shape=[n], lower_bound=0, upper_bound=1)
    problem = ov.Problem("p")
    problem += ov.Constraint("c", make(i, x, y))
    inst = ov.Interpreter({"N": 3}).eval_problem(problem)
    assert len(inst.constraints) == 1 and hints(inst) == []


def test_a_one_hot_sum_over_nothing_gives_no_hint(n):
    i = ov.Element("i", belong_to=n)
    x = ov.BinaryVar("x", shape=[3])
    problem = ov.Problem("p")
    problem += ov.Constraint("c", ov.sum(i, x[i]) == 1)
    inst = ov.Interpreter({"N": 0}).eval_problem(problem)
    assert len(inst.constraints) == 1 and hints(inst) == []


def test_unused_elements_get_default_bounds():
    z = ov.IntegerVar("z", shape=[4], lower_bound=0, upper_bound=10)
    problem = ov.Problem("p")
    problem += z[0]
    inst = ov.Interpreter({}).eval_problem(problem)
    assert variables(inst) == {
        0: ("z", 2, [0], 0.0, 10.0),
        1: ("z", 2, [1], -math.inf, math.inf),
        2: ("z", 2, [2], -math.inf, math.inf),
        3: ("z", 2, [3], -math.inf, math.inf),
    }


def test_penalty_terms_are_refused_after_registration():
    x = ov.BinaryVar("x", shape=[2])
    y = ov.BinaryVar("y")
    problem = ov.Problem("p")
    problem += x[0]
    problem += ov.Constraint("c", x[1] + y <= 1)
    problem += ov.CustomPenaltyTerm("t", x[0])
    interp = ov.Interpreter({})
    with pytest.raises(ov.InterpreterError) as err:
        interp.eval_problem(problem)
    assert str(err.value) == "Custom penalty term is not supported yet"
    # the objective and the constraint were converted before the refusal, and stay
    assert interp.num_decision_variables == 3
    assert interp.num_constraints == 1
    assert interp.get_decision_variable_by_name("y").id == 2
    with pytest.raises(ov.InterpreterError) as err:
        interp.eval_constraints(problem.constraints["c"])
    assert str(err.value) == "Constraint 'c' is already registered"


def test_a_failing_constraint_is_reported_before_the_penalty_terms():
    x = ov.BinaryVar("x", shape=[2])
    problem = ov.Problem("p")
    problem += ov.Constraint("c", x[5] <= 1)
    problem += ov.CustomPenaltyTerm("t", x[0])
    with pytest.raises(ov.InterpreterError) as err:
        ov.Interpreter({}).eval_problem(problem)
    assert str(err.value) == "Subscript for decision variable 'x' out of range: Subscript([5]) not in Shape([2])"


def test_second_evaluation_on_one_interpreter():
    x = ov.BinaryVar("x")
    problem = ov.Problem("p")
    problem += ov.Constraint("c", x <= 1)
    interp = ov.Interpreter({})
    interp.eval_problem(problem)
    with pytest.raises(ov.InterpreterError) as err:
        interp.eval_problem(problem)
    assert str(err.value) == "Constraint 'c' is already registered"
    # a problem without constraints can be evaluated again
    objective_only = ov.Problem("q")
    objective_only += x
    assert linear(interp.eval_problem(objective_only).objective) == ([(0, 1.0)], 0.0)
    assert linear(interp.eval_problem(objective_only).objective) == ([(0, 1.0)], 0.0)


def test_instances_list_every_variable_registered_before():
    x = ov.BinaryVar("x")
    y = ov.ContinuousVar("y", shape=[2], lower_bound=-3, upper_bound=3)
    interp = ov.Interpreter({})
    interp.eval_expr(y[1])
    problem = ov.Problem("p")
    problem += x
    inst = interp.eval_problem(problem)
    assert variables(inst) == {
        0: ("y", 3, [0], -math.inf, math.inf),
        1: ("y", 3, [1], -3.0, 3.0),
        2: ("x", 1, [], 0.0, 1.0),
    }


def test_arguments():
    assert ov.Interpreter.eval_problem.__text_signature__ == "($self, problem)"
    with pytest.raises(TypeError) as err:
        ov.Interpreter({}).eval_problem(ov.BinaryVar("x"))
    assert str(err.value).startswith("argument 'problem': ")
    inst = ov.Interpreter({}).eval_problem(problem=ov.Problem(""))
    assert inst.description.HasField("name") and inst.description.name == ""


def test_the_problem_is_not_changed():
    x = ov.BinaryVar("x")
    problem = ov.Problem("p")
    problem += ov.Constraint("c", x <= 1)
    before = str(problem)
    ov.Interpreter({}).eval_problem(problem)
    assert str(problem) == before


@pytest.mark.parametrize("fn, value", [(ov.min, 2.0), (ov.max, 3.0)])
def test_min_and_max_of_placeholders_in_a_constraint(fn, value):
    a, b = ov.Placeholder("a"), ov.Placeholder("b")
    x = ov.ContinuousVar("x", lower_bound=0, upper_bound=10)
    problem = ov.Problem("p")
    problem += x
    problem += ov.Constraint("c", x >= fn(a, b))
    inst = ov.Interpreter({"a": 3, "b": 2}).eval_problem(problem)
    (c,) = inst.constraints
    assert linear(c.function) == ([(0, -1.0)], value)
    same = ov.Problem("p")
    same += x
    same += ov.Constraint("c", x >= value)
    assert inst.to_bytes() == ov.Interpreter({}).eval_problem(same).to_bytes()


def test_min_and_max_of_data_in_sums_and_coefficients():
    # The same instance as with the extrema computed beforehand and given as data.
    n, u = ov.Placeholder("N"), ov.Placeholder("u")
    c = ov.Placeholder("c", ndim=1)
    i = ov.Element("i", belong_to=(0, n))
    x = ov.ContinuousVar("x", shape=[n], lower_bound=-5, upper_bound=5)
    problem = ov.Problem("extrema")
    problem += ov.sum(i, ov.max(c[i], 0) * x[i]) + ov.sum(i, ov.min(c[i], u, 2 * c[i]))
    problem += ov.Constraint("cap", x[i] - 2 * ov.max(c[i] - 1, -u) * x[(i + 1) % n] <= ov.min(u, c[i] + 1), forall=[i])
    cv = np.array([(-1.0) ** k * (k % 7) / 2 for k in range(20)])
    inst = ov.Interpreter({"N": 20, "u": 1.5, "c": cv}).eval_problem(problem)

    up, down, low, cap = (ov.Placeholder(name, ndim=1) for name in ("up", "down", "low", "cap"))
    reference = ov.Problem("extrema")
    reference += ov.sum(i, up[i] * x[i]) + ov.sum(i, low[i])
    reference += ov.Constraint("cap", x[i] - 2 * down[i] * x[(i + 1) % n] <= cap[i], forall=[i])
    data = {
        "N": 20,
        "up": [max(v, 0.0) for v in cv],
        "low": [min(v, 1.5, 2 * v) for v in cv],
        "down": [max(v - 1, -1.5) for v in cv],
        "cap": [min(1.5, v + 1) for v in cv],
    }
    assert inst.to_bytes() == ov.Interpreter(data).eval_problem(reference).to_bytes()
    terms, constant = linear(inst.objective)
    assert terms == [(k, max(v, 0.0)) for k, v in enumerate(cv) if v > 0]
    assert constant == sum(min(v, 1.5, 2 * v) for v in cv)


def test_min_with_a_decision_variable_made_by_replace_is_refused():
    a, b = ov.Placeholder("a"), ov.Placeholder("b")
    x = ov.BinaryVar("x")
    y = ov.ContinuousVar("y", lower_bound=0, upper_bound=1)
    m = ov.replace(ov.min(a, b), lambda node: x if isinstance(node, ov.Placeholder) and node.name == "b" else node)
    problem = ov.Problem("p")
    problem += ov.Constraint("c", y >= m)
    with pytest.raises(ov.InterpreterError) as err:
        ov.Interpreter({"a": 1}).eval_problem(problem)
    assert str(err.value) == "min and max operations are not supported for decision variables"
