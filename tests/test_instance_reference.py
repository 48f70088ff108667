"""eval_problem against independent evaluations of the same models.

Each model's instance is compared with the functions that eval_expr and eval_constraints give
for its objective and constraints on a fresh interpreter (byte for byte), and every function
with a plain Python evaluation of the model at a random point of its variables.
"""

import json
import math

import numpy as np
import pytest

import orvalis as ov
from _wire import field_values, fields


def value_of(f, point):
    """The value of a vantor Function where variable id k takes point[k]."""
    kind = f.WhichOneof("form")
    if kind == "constant":
        return f.constant
    if kind == "linear":
        return f.linear.constant + sum(t.coefficient * point[t.id] for t in f.linear.terms)
    if kind == "quadratic":
        q = f.quadratic
        total = sum(v * point[r] * point[c] for r, c, v in zip(q.rows, q.columns, q.values))
        if q.HasField("linear"):
            total += q.linear.constant + sum(t.coefficient * point[t.id] for t in q.linear.terms)
        return total
    assert kind == "polynomial"
    return sum(m.coefficient * math.prod(point[k] for k in m.ids) for m in f.polynomial.terms)


def dense_lp():
    n = ov.Placeholder("N")
    i = ov.Element("i", belong_to=(0, n))
    j = ov.Element("j", belong_to=(0, n))
    x = ov.ContinuousVar("x", shape=[n, n], lower_bound=0, upper_bound=np.inf)
    y = ov.ContinuousVar("y", shape=[n, n], lower_bound=0, upper_bound=np.inf)
    p = ov.Problem("dense")
    p += ov.sum(i, ov.sum(j, 2 * x[i, j] + y[i, j]))
    p += ov.Constraint("c1", x[i, j] - y[i, j] >= i, forall=[i, j])
    p += ov.Constraint("c2", x[i, j] + y[i, j] >= 0, forall=[i, j])
    data = {"N": 3}
    objective = lambda X: sum(2 * X["x"][a, b] + X["y"][a, b] for a in range(3) for b in range(3))
    constraints = {
        "c1": ([{"i": a, "j": b} for a in range(3) for b in range(3)],
               lambda v, X: v["i"] - (X["x"][v["i"], v["j"]] - X["y"][v["i"], v["j"]])),
        "c2": ([{"i": a, "j": b} for a in range(3) for b in range(3)],
               lambda v, X: 0 - (X["x"][v["i"], v["j"]] + X["y"][v["i"], v["j"]])),
    }
    return p, data, objective, constraints


def filtered_forall():
    a = ov.Placeholder("a", ndim=1)
    i = ov.Element("i", belong_to=(0, a.len_at(0)))
    j = ov.Element("j", belong_to=(0, a.len_at(0)))
    x = ov.IntegerVar("x", shape=[a.len_at(0), a.len_at(0)], lower_bound=-2, upper_bound=7)
    p = ov.Problem("filtered", sense=ov.ProblemSense.MAXIMIZE)
    p += ov.sum([i, (j, j > i)], a[i] * x[i, j] - a[j] * x[j, i])
    p += ov.Constraint("pair", x[i, j] + 2 * x[j, i] <= a[i], forall=[i, (j, j != i)])
    p += ov.Constraint("diag", 3 * x[i, i] - x[0, i] == a[i] - 1, forall=[(i, i >= 1)])
    av = [2.5, -1.0, 4.0, 0.5]
    data = {"a": av}
    r = range(4)
    objective = lambda X: sum(av[s] * X["x"][s, t] - av[t] * X["x"][t, s] for s in r for t in r if t > s)
    constraints = {
        "diag": ([{"i": s} for s in r if s >= 1],
                 lambda v, X: 3 * X["x"][v["i"], v["i"]] - X["x"][0, v["i"]] - (av[v["i"]] - 1)),
        "pair": ([{"i": s, "j": t} for s in r for t in r if t != s],
                 lambda v, X: X["x"][v["i"], v["j"]] + 2 * X["x"][v["j"], v["i"]] - av[v["i"]]),
    }
    return p, data, objective, constraints


def jagged_rows():
    jg = ov.Placeholder("J", ndim=2)
    i = ov.Element("i", belong_to=(0, jg.len_at(0)))
    j = ov.Element("j", belong_to=(0, jg[i].len_at(0)))
    x = ov.BinaryVar("x", shape=[3, 3])
    p = ov.Problem("jagged")
    p += ov.sum(i, ov.sum(j, jg[i, j] * x[i, j]))
    p += ov.Constraint("row", ov.sum(j, jg[i, j] * x[i, j]) <= 3, forall=[i])
    p += ov.Constraint("cell", jg[i, j] * x[i, j] - x[i, 0] >= j, forall=[i, j])
    rows = [[1, 2], [3], [4, 5, 6]]
    data = {"J": rows}
    objective = lambda X: sum(rows[s][t] * X["x"][s, t] for s in range(3) for t in range(len(rows[s])))
    constraints = {
        "cell": ([{"i": s, "j": t} for s in range(3) for t in range(len(rows[s]))],
                 lambda v, X: v["j"] - (rows[v["i"]][v["j"]] * X["x"][v["i"], v["j"]] - X["x"][v["i"], 0])),
        "row": ([{"i": s} for s in range(3)],
                lambda v, X: sum(rows[v["i"]][t] * X["x"][v["i"], t] for t in range(len(rows[v["i"]]))) - 3),
    }
    return p, data, objective, constraints


def element_sets():
    # Elements over the entries of data rather than a range, and over another element.
    s = ov.Placeholder("S", ndim=2)
    r = ov.Element("r", belong_to=s)
    e = ov.Element("e", belong_to=r)
    x = ov.ContinuousVar("x", shape=[10], lower_bound=-1, upper_bound=1)
    p = ov.Problem("sets")
    p += ov.sum(r, ov.sum(e, e * x[e]))
    p += ov.Constraint("member", 1.5 * x[e] - x[9 - e] <= e / 2, forall=[r, e])
    sets = [[1, 4], [0, 9, 3]]
    data = {"S": sets}
    objective = lambda X: sum(v * X["x"][v] for row in sets for v in row)
    constraints = {
        "member": ([{"r": row, "e": v} for row in sets for v in row],
                   lambda v, X: 1.5 * X["x"][v["e"]] - X["x"][9 - v["e"]] - v["e"] / 2),
    }
    return p, data, objective, constraints


def coefficients_from_data():
    n = ov.Placeholder("N")
    c = ov.Placeholder("c", ndim=2)
    lb = ov.Placeholder("lb", ndim=1)
    i = ov.Element("i", belong_to=(0, n))
    j = ov.Element("j", belong_to=(0, n))
    x = ov.ContinuousVar("x", shape=[n], lower_bound=lb, upper_bound=10)
    p = ov.Problem("coefficients")
    p += ov.sum(i, i * x[i]) + 7
    p += ov.Constraint("row", ov.sum(j, c[i, j] * x[j]) - i * x[i] <= c[i, i], forall=[i])
    p += ov.Constraint("twice", x[i] + x[i] - 2 * x[n - 1 - i] == 0, forall=[i])
    p += ov.Constraint("cancel", x[i] - x[i] + 3 <= i, forall=[i])
    cv = np.array([[1.0, 0.0, -2.0], [0.5, 3.0, 0.0], [0.0, -1.0, 1e-16]])
    data = {"N": 3, "c": cv, "lb": [-1.0, 0.0, 2.0]}
    objective = lambda X: sum(a * X["x"][a] for a in range(3)) + 7
    constraints = {
        "cancel": ([{"i": a} for a in range(3)], lambda v, X: 3 - v["i"]),
        "row": ([{"i": a} for a in range(3)],
                lambda v, X: sum(cv[v["i"], b] * X["x"][b] for b in range(3)) - v["i"] * X["x"][v["i"]] - cv[v["i"], v["i"]]),
        "twice": ([{"i": a} for a in range(3)],
                  lambda v, X: 2 * X["x"][v["i"]] - 2 * X["x"][2 - v["i"]]),
    }
    return p, data, objective, constraints


def quadratic_terms():
    n = ov.Placeholder("N")
    q = ov.Placeholder("q", ndim=1)
    i = ov.Element("i", belong_to=(0, n - 1))
    x = ov.IntegerVar("x", shape=[n], lower_bound=0, upper_bound=q)
    z = ov.BinaryVar("z")
    p = ov.Problem("quadratic")
    p += ov.sum(i, q[i] * x[i] * x[i + 1]) - x[0] ** 2 + z
    p += ov.Constraint("link", x[i + 1] * x[i] - 2 * x[i] + z * x[i] <= q[i], forall=[i])
    p += ov.Constraint("cube", x[i] ** 3 - z >= 1, forall=[(i, i < 2)])
    qv = [3.0, 1.0, 2.0, 5.0]
    data = {"N": 4, "q": qv}
    objective = lambda X: sum(qv[a] * X["x"][a] * X["x"][a + 1] for a in range(3)) - X["x"][0] ** 2 + X["z"]
    constraints = {
        "cube": ([{"i": a} for a in range(2)], lambda v, X: 1 - (X["x"][v["i"]] ** 3 - X["z"])),
        "link": ([{"i": a} for a in range(3)],
                 lambda v, X: X["x"][v["i"] + 1] * X["x"][v["i"]] - 2 * X["x"][v["i"]] + X["z"] * X["x"][v["i"]] - qv[v["i"]]),
    }
    return p, data, objective, constraints


def scalars_only():
    x = ov.ContinuousVar("x", lower_bound=-5, upper_bound=5)
    y = ov.IntegerVar("y", lower_bound=0, upper_bound=3)
    p = ov.Problem("scalars")
    p += 2.5
    p += ov.Constraint("a", x - y <= 1)
    p += ov.Constraint("b", 4 == x)
    objective = lambda X: 2.5
    constraints = {"a": ([{}], lambda v, X: X["x"] - X["y"] - 1), "b": ([{}], lambda v, X: X["x"] - 4)}
    return p, {}, objective, constraints


def many_variables():
    # Ids and subscripts past one and two bytes, bounds recorded for some elements only, and a
    # name long enough that an element's message takes more than 127 bytes.
    n = ov.Placeholder("N")
    i = ov.Element("i", belong_to=(0, n))
    x = ov.ContinuousVar("x", shape=[n, n], lower_bound=0, upper_bound=4)
    long_name = "w" * 120
    w = ov.IntegerVar(long_name, shape=[3], lower_bound=1, upper_bound=2)
    z = ov.SemiContinuousVar("z", shape=[n], lower_bound=2.5, upper_bound=9)
    p = ov.Problem("many")
    p += ov.sum(i, x[i, n - 1 - i])
    p += ov.Constraint("edge", x[0, i] + w[i % 3] - z[i] <= 1, forall=[(i, i % 7 == 0)])
    data = {"N": 130}
    objective = lambda X: sum(X["x"][a, 129 - a] for a in range(130))
    constraints = {
        "edge": ([{"i": a} for a in range(130) if a % 7 == 0],
                 lambda v, X: X["x"][0, v["i"]] + X[long_name][v["i"] % 3] - X["z"][v["i"]] - 1),
    }
    return p, data, objective, constraints


def bounds_recorded_late():
    # The objective registers the variable but uses one element: the constraints record the
    # bounds of the others, which then encode shorter than the default ones.
    n = ov.Placeholder("N")
    i = ov.Element("i", belong_to=(0, n))
    x = ov.ContinuousVar("x", shape=[n], lower_bound=0, upper_bound=4)
    p = ov.Problem("late")
    p += x[0]
    p += ov.Constraint("cap", x[i] <= 3, forall=[i])
    data = {"N": 200}
    objective = lambda X: X["x"][0]
    constraints = {"cap": ([{"i": a} for a in range(200)], lambda v, X: X["x"][v["i"]] - 3)}
    return p, data, objective, constraints


def affine_subscripts():
    # Subscripts that move by the same strides in every term of a variable, and ones that do not.
    n = ov.Placeholder("N")
    i = ov.Element("i", belong_to=(0, n))
    j = ov.Element("j", belong_to=(0, n))
    x = ov.ContinuousVar("x", shape=[n + 1, 2 * n], lower_bound=-1, upper_bound=1)
    y = ov.IntegerVar("y", shape=[n], lower_bound=0, upper_bound=5)
    p = ov.Problem("affine")
    p += y[0]
    p += ov.Constraint("shift", x[i + 1, 2 * j] - 3 * x[i, 2 * j + 1] + y[j] >= i, forall=[i, j])
    p += ov.Constraint("mirror", x[n - 1 - i, j] + x[i, j] <= 2, forall=[i, j])
    p += ov.Constraint("scaled", -(2 * (x[i, j] - 0.5 * y[j]) + y[j]) * 4 == 0, forall=[j, i])
    data = {"N": 3}
    r = range(3)
    objective = lambda X: X["y"][0]
    constraints = {
        "mirror": ([{"i": a, "j": b} for a in r for b in r],
                   lambda v, X: X["x"][2 - v["i"], v["j"]] + X["x"][v["i"], v["j"]] - 2),
        "scaled": ([{"j": b, "i": a} for b in r for a in r],
                   lambda v, X: -(2 * (X["x"][v["i"], v["j"]] - 0.5 * X["y"][v["j"]]) + X["y"][v["j"]]) * 4),
        "shift": ([{"i": a, "j": b} for a in r for b in r],
                  lambda v, X: v["i"] - (X["x"][v["i"] + 1, 2 * v["j"]] - 3 * X["x"][v["i"], 2 * v["j"] + 1] + X["y"][v["j"]])),
    }
    return p, data, objective, constraints


def repeated_and_vanishing_terms():
    # Terms of one id merged, cancelled or too small to keep; constants from data that are -0.0,
    # NaN and infinite; tiny coefficients left as they are where no sum is made.
    n = ov.Placeholder("N")
    a = ov.Placeholder("a", ndim=1)
    i = ov.Element("i", belong_to=(0, n))
    x = ov.ContinuousVar("x", shape=[n], lower_bound=0, upper_bound=1)
    y = ov.ContinuousVar("y", shape=[n], lower_bound=0, upper_bound=1)
    p = ov.Problem("repeated")
    p += x[0]
    p += ov.Constraint("twice", x[i] + x[i] + y[i] <= a[i], forall=[i])
    p += ov.Constraint("cancel", x[i] - x[i] + y[i] >= a[i], forall=[i])
    p += ov.Constraint("tiny", x[i] * 1e-300 * 1e-300 + y[i] == a[i] + 1, forall=[i])
    p += ov.Constraint("raw", 1e-300 * (y[i] * 1e-300) <= 0, forall=[i])
    p += ov.Constraint("negzero", -x[i] - a[i] <= -0.0, forall=[i])
    av = [-0.0, float("nan"), float("inf"), 2.5]
    data = {"N": 4, "a": av}
    r = range(4)
    objective = lambda X: X["x"][0]
    # NaN and infinite constants: compared byte for byte only.
    constraints = {
        "cancel": ([{"i": k} for k in r], None),
        "negzero": ([{"i": k} for k in r], None),
        "raw": ([{"i": k} for k in r], None),
        "tiny": ([{"i": k} for k in r], None),
        "twice": ([{"i": k} for k in r], None),
    }
    return p, data, objective, constraints


def data_coefficients_and_conditions():
    n = ov.Placeholder("N")
    c = ov.Placeholder("c", ndim=2)
    i = ov.Element("i", belong_to=(0, n))
    j = ov.Element("j", belong_to=(0, c.len_at(1)))
    x = ov.ContinuousVar("x", shape=[n, c.len_at(1)], lower_bound=0, upper_bound=3)
    p = ov.Problem("datacoef")
    p += ov.sum(i, x[i, 0])
    p += ov.Constraint("coef", c[i, j] * x[i, j] - x[j, i] <= 1, forall=[i, j])
    p += ov.Constraint("offdiag", x[i, j] + x[j, i] >= c[i, j], forall=[i, (j, j != i)])
    p += ov.Constraint("quad", x[i, j] * x[j, i] + x[i, j] <= 4, forall=[i, j])
    p += ov.Constraint("lengths", x[i, j] - 2 * x[i, 0] >= j * 0.5, forall=[i, j])
    cv = np.array([[1.0, 0.0, -2.0], [0.5, 0.0, 1e-17], [0.0, -1.0, 3.0]])
    data = {"N": 3, "c": cv}
    r = range(3)
    objective = lambda X: sum(X["x"][a, 0] for a in r)
    constraints = {
        "coef": ([{"i": a, "j": b} for a in r for b in r],
                 lambda v, X: cv[v["i"], v["j"]] * X["x"][v["i"], v["j"]] - X["x"][v["j"], v["i"]] - 1),
        "lengths": ([{"i": a, "j": b} for a in r for b in r],
                    lambda v, X: v["j"] * 0.5 - (X["x"][v["i"], v["j"]] - 2 * X["x"][v["i"], 0])),
        "offdiag": ([{"i": a, "j": b} for a in r for b in r if a != b],
                    lambda v, X: cv[v["i"], v["j"]] - (X["x"][v["i"], v["j"]] + X["x"][v["j"], v["i"]])),
        "quad": ([{"i": a, "j": b} for a in r for b in r],
                 lambda v, X: X["x"][v["i"], v["j"]] * X["x"][v["j"], v["i"]] + X["x"][v["i"], v["j"]] - 4),
    }
    return p, data, objective, constraints


def first_use_order():
    # Variables registered by the constraints, in the order they first meet them.
    n = ov.Placeholder("N")
    i = ov.Element("i", belong_to=(0, n))
    x = ov.BinaryVar("x", shape=[n])
    w = ov.IntegerVar("w", shape=[n], lower_bound=-3, upper_bound=3)
    z = ov.ContinuousVar("z", shape=[n + 2], lower_bound=0, upper_bound=9)
    p = ov.Problem("order")
    p += 1
    p += ov.Constraint("a", z[i + 2] + x[i] <= 1, forall=[i])
    p += ov.Constraint("b", w[n - 1 - i] - z[i] + x[i] >= 0, forall=[i])
    data = {"N": 4}
    r = range(4)
    objective = lambda X: 1
    constraints = {
        "a": ([{"i": k} for k in r], lambda v, X: X["z"][v["i"] + 2] + X["x"][v["i"]] - 1),
        "b": ([{"i": k} for k in r], lambda v, X: -(X["w"][3 - v["i"]] - X["z"][v["i"]] + X["x"][v["i"]])),
    }
    return p, data, objective, constraints


def constants_of_the_values():
    # Constants made of the forall values and numbers only, special numbers among them.
    n = ov.Placeholder("N")
    i = ov.Element("i", belong_to=(0, n))
    j = ov.Element("j", belong_to=(0, n))
    x = ov.ContinuousVar("x", shape=[n, n], lower_bound=0, upper_bound=1)
    p = ov.Problem("valueconstants")
    p += x[0, 0]
    p += ov.Constraint("half", x[i, j] + i * 0.5 - 1.5 >= j, forall=[i, j])
    p += ov.Constraint("nan", x[i, j] + float("nan") <= i - j, forall=[i, j])
    p += ov.Constraint("inf", 2 * (x[j, i] - float("inf") * i) + (i + j) * (j - 1) == -x[j, i], forall=[i, j])
    r = range(3)
    objective = lambda X: X["x"][0, 0]
    pairs = [{"i": a, "j": b} for a in r for b in r]
    # NaN and infinite constants: compared byte for byte only.
    constraints = {"half": (pairs, None), "inf": (pairs, None), "nan": (pairs, None)}
    return p, {"N": 3}, objective, constraints


def extrema_of_data():
    # min and max without decision variables are numbers: as coefficients, as constants of a
    # sum long enough to be compiled once for all its steps, and beside variables over a grid.
    n = ov.Placeholder("N")
    c = ov.Placeholder("c", ndim=1)
    i = ov.Element("i", belong_to=(0, n))
    k = ov.Element("k", belong_to=(0, 4))
    j = ov.Element("j", belong_to=(0, 4))
    x = ov.ContinuousVar("x", shape=[n], lower_bound=-2, upper_bound=2)
    y = ov.IntegerVar("y", shape=[4, 4], lower_bound=0, upper_bound=3)
    p = ov.Problem("extrema")
    p += ov.sum(i, ov.max(c[i], 0) * x[i] + ov.min(c[i], 1))
    p += ov.Constraint("grid", y[k, j] + ov.max(c[k], c[j]) * y[j, k] - ov.min(k, j) >= ov.max(c[k] - j, -1), forall=[k, j])
    p += ov.Constraint("shift", x[i] - x[ov.min(i + 1, n - 1)] * ov.min(2, c[i]) <= 1, forall=[i])
    cv = [(-1.0) ** a * (a % 5) / 2 for a in range(20)]
    data = {"N": 20, "c": cv}
    r = range(4)
    objective = lambda X: sum(max(cv[a], 0) * X["x"][a] + min(cv[a], 1) for a in range(20))
    constraints = {
        "grid": ([{"k": a, "j": b} for a in r for b in r],
                 lambda v, X: max(cv[v["k"]] - v["j"], -1)
                 - (X["y"][v["k"], v["j"]] + max(cv[v["k"]], cv[v["j"]]) * X["y"][v["j"], v["k"]] - min(v["k"], v["j"]))),
        "shift": ([{"i": a} for a in range(20)],
                  lambda v, X: X["x"][v["i"]] - X["x"][min(v["i"] + 1, 19)] * min(2, cv[v["i"]]) - 1),
    }
    return p, data, objective, constraints


MODELS = [constants_of_the_values, affine_subscripts, repeated_and_vanishing_terms, data_coefficients_and_conditions, first_use_order,
          many_variables, bounds_recorded_late, dense_lp, filtered_forall, jagged_rows, element_sets, coefficients_from_data, quadratic_terms, scalars_only,
          extrema_of_data]


def variable_bytes(interp):
    """The bytes of every decision variable the interpreter has registered, in id order."""
    return [interp.get_decision_variable_by_id(k).to_bytes() for k in range(interp.num_decision_variables)]


def forall_values(c):
    return {key[len("forall."):]: json.loads(text) for key, text in c.parameters.items()}


@pytest.mark.parametrize("model", MODELS, ids=[m.__name__ for m in MODELS])
def test_instance_matches_independent_evaluations(model):
    problem, data, objective, constraints = model()
    inst = ov.Interpreter(data).eval_problem(problem)

    # The same pieces one by one on a fresh interpreter, in the order the problem takes them,
    # against the instance's top-level fields.
    top = {}
    for number, _, value in fields(inst.to_bytes()):
        top.setdefault(number, []).append(value)
    ref = ov.Interpreter(data)
    assert top[3] == [ref.eval_expr(problem.objective).to_bytes()]
    pieces = [m for name in sorted(problem.constraints) for m in ref.eval_constraints(problem.constraints[name])]
    assert top.get(4, []) == [m.to_bytes() for m in pieces]
    assert top[2] == variable_bytes(ref)

    # Plain Python at a random point of the variables.
    rng = np.random.default_rng(7)
    point = {dv.id: float(rng.uniform(-3, 3)) for dv in inst.decision_variables}
    arrays = {}
    for dv in inst.decision_variables:
        arrays.setdefault(dv.name, {})[tuple(dv.subscripts)] = point[dv.id]
    X = {}
    for name, cells in arrays.items():
        shape = tuple(max(k[axis] for k in cells) + 1 for axis in range(len(next(iter(cells)))))
        X[name] = np.full(shape, np.nan)
        for k, v in cells.items():
            X[name][k] = v
    assert value_of(inst.objective, point) == pytest.approx(objective(X), rel=1e-12, abs=1e-12)
    got = {}
    for c in inst.constraints:
        got.setdefault(c.name, []).append(c)
    assert sorted(got) == sorted(constraints)
    for name, (instances, function) in constraints.items():
        assert [forall_values(c) for c in got[name]] == instances
        for c, vals in zip(got[name], instances):
            numbers = all(not isinstance(v, list) for v in vals.values())
            assert list(c.subscripts) == ([int(v) for v in vals.values()] if numbers else [])
            if function is not None:
                assert value_of(c.function, point) == pytest.approx(function(vals, X), rel=1e-12, abs=1e-12)
    assert [c.id for c in inst.constraints] == list(range(len(inst.constraints)))


def out_of_range_cases():
    n = ov.Placeholder("N")
    a = ov.Placeholder("a", ndim=1)
    i = ov.Element("i", belong_to=(0, n))
    j = ov.Element("j", belong_to=(0, n))
    x = ov.ContinuousVar("x", shape=[n, n], lower_bound=0, upper_bound=1)
    y = ov.ContinuousVar("y", shape=[n], lower_bound=0, upper_bound=1)
    return {
        "past_end_late": ov.Constraint("c", x[i, j] + y[i + 1] <= 1, forall=[i, j]),
        "negative_late": ov.Constraint("c", x[i, j] - y[n - 2 - j] >= a[i], forall=[i, j]),
        "past_end_first": ov.Constraint("c", y[i + n] <= 1, forall=[i]),
        "second_axis": ov.Constraint("c", x[i, 2 * j] + x[i, 2 * j + 1] >= 0, forall=[i, j]),
        "data_after_subscript": ov.Constraint("c", x[i, j] + y[j] <= a[i + j], forall=[i, j]),
    }


@pytest.mark.parametrize("case", sorted(out_of_range_cases()))
def test_subscript_errors_match_constraint_by_constraint(case):
    # The instance fails at the same instance, with the same error, as the constraint alone.
    constraint = out_of_range_cases()[case]
    p = ov.Problem("errors")
    p += 0
    p += constraint
    data = {"N": 3, "a": [1.0, 2.0, 3.0]}
    first, second = ov.Interpreter(data), ov.Interpreter(data)
    with pytest.raises(Exception) as whole:
        first.eval_problem(p)
    with pytest.raises(Exception) as alone:
        second.eval_constraints(constraint)
    assert type(whole.value) is type(alone.value)
    assert str(whole.value) == str(alone.value)
    # The bounds recorded up to the failure show how far each got.
    assert variable_bytes(first) == variable_bytes(second)


def sum_cases():
    # Each case builds its sums with S(element, operand).
    n = ov.Placeholder("N")
    a = ov.Placeholder("a", ndim=1)
    i = ov.Element("i", belong_to=(0, n))
    j = ov.Element("j", belong_to=(0, n))
    k = ov.Element("k", belong_to=(0, a.len_at(0)))
    x = ov.ContinuousVar("x", shape=[n + 1, n], lower_bound=0, upper_bound=1)
    y = ov.IntegerVar("y", shape=[n + 1], lower_bound=-2, upper_bound=2)
    z = ov.BinaryVar("z", shape=[a.len_at(0)])
    return {
        "nested": lambda S: S(i, S(j, 2 * x[i, j] + y[j] - i)),
        "shifted": lambda S: S(i, x[i + 1, n - 1 - i] - 3 * y[i + 1] + 0.5),
        "repeated": lambda S: S(i, y[i] + y[i] - x[i, 0] + x[i, 0]),
        "data_constant": lambda S: S(k, z[k] - a[k] * 2 - (-0.0)),
        "data_coefficient": lambda S: S(k, a[k] * z[k] + z[k]),
        "tiny": lambda S: S(i, (y[i] * 1e-300) * 1e-300 + x[i, i]),
        "quadratic": lambda S: S(i, x[i, i] * y[i] + y[i]),
        "past_end": lambda S: S(i, y[i + 2] + x[i, 0]),
        "negative": lambda S: S(i, y[n - 3 - i] - x[i, i]),
    }


@pytest.mark.parametrize("case", sorted(sum_cases()))
def test_sum_over_a_range_matches_the_filtered_sum(case):
    # A sum whose condition keeps every value is converted step by step: the same bytes, or the
    # same error after the same steps.
    build = sum_cases()[case]
    # Long enough for the sums to be compiled; special numbers among the data.
    data = {"N": 20, "a": [1.0, -0.0, float("nan"), 2.5, 1e-320] * 4}
    plain = build(lambda e, operand: ov.sum(e, operand))
    filtered = build(lambda e, operand: ov.sum((e, e >= 0), operand))
    first, second = ov.Interpreter(data), ov.Interpreter(data)
    try:
        got = first.eval_expr(plain).to_bytes()
    except Exception as e:
        with pytest.raises(type(e)) as alone:
            second.eval_expr(filtered)
        assert str(alone.value) == str(e)
    else:
        assert got == second.eval_expr(filtered).to_bytes()
    assert variable_bytes(first) == variable_bytes(second)


# ---------------------------------------------------------------------------------------------
# Seeded random sums and constraints: the compiled way against the step-by-step way.

SPECIAL = [2.0, -1.5, 0.0, -0.0, 1e-300, 1e300, float("nan"), float("inf"), 3.0, 1e-17, -7.0, 1e-320]


def random_model(rng):
    """A sum over i in 0..N-1 (N at least 16) of a random operand, in a constraint over k or on
    its own, with data whose numbers include special ones; returns (build, data) where
    build(S) makes the expression or constraint with S(element, operand) for every sum."""
    n = rng.randrange(16, 40)
    N = ov.Placeholder("N")
    a = ov.Placeholder("a", ndim=1)
    A = ov.Placeholder("A", ndim=2)
    c = ov.Placeholder("c")
    lb = ov.Placeholder("lb", ndim=1)
    i = ov.Element("i", belong_to=(0, N))
    k = ov.Element("k", belong_to=(0, 3))
    x = ov.BinaryVar("x", shape=[N + 2])
    y = ov.ContinuousVar("y", shape=[N, 4], lower_bound=-1, upper_bound=2)
    z = ov.IntegerVar("z", shape=[N], lower_bound=lb, upper_bound=5)
    w = ov.IntegerVar("w", shape=[N + 1], lower_bound=c, upper_bound=9)
    s = ov.SemiContinuousVar("s", lower_bound=1, upper_bound=4)
    in_constraint = rng.random() < 0.4

    def affine(reach):
        # Mostly in range; sometimes past either end, which is an error at some step.
        forms = [lambda: i, lambda: i + 1, lambda: i + rng.randrange(0, 3), lambda: N - 1 - i,
                 lambda: rng.randrange(0, 3), lambda: 2 * i if rng.random() < 0.3 else i]
        if in_constraint:
            forms.append(lambda: i + k if rng.random() < 0.5 else k)
        if rng.random() < 0.05:
            forms.append(lambda: i + reach)
            forms.append(lambda: i - 1)
        return rng.choice(forms)()

    def small():
        return rng.randrange(0, 4 if rng.random() < 0.9 else 7)

    def factor():
        kind = rng.choice(["number", "number", "index", "data", "data", "matrix", "scalar", "outer"])
        if kind == "number":
            return rng.choice(SPECIAL + [2, -1, 0])
        if kind == "index":
            return i
        if kind == "data":
            return a[affine(5)]
        if kind == "matrix":
            return A[affine(5), small()]
        if kind == "scalar":
            return c
        return k if in_constraint else 0.5

    def variable():
        kind = rng.choice("xxyzws")
        if kind == "x":
            return x[affine(3)]
        if kind == "y":
            return y[affine(1), small()]
        if kind == "z":
            return z[affine(1)]
        if kind == "w":
            return w[affine(2)]
        return s

    def product():
        factors = [factor() for _ in range(rng.randrange(0, 4))]
        factors.insert(rng.randrange(0, len(factors) + 1), variable())
        if all(isinstance(f, (int, float)) for f in factors[:2]) and len(factors) > 1:
            factors = factors[1:]
        out = factors[0]
        for f in factors[1:]:
            out = out * f
        return out

    def operand():
        if rng.random() < 0.65:
            return product()
        # A sum of products and constants: the other compiled way.
        out = product()
        for _ in range(rng.randrange(1, 3)):
            out = out + (product() if rng.random() < 0.7 else rng.choice(SPECIAL))
        return out

    body = operand()

    def build(S):
        total = S(i, body)
        if in_constraint:
            # (s as well: a product with 0 may leave no variable in the sum.)
            return ov.Constraint("c", total - s <= k * 1.5, forall=[k])
        return total

    pool = SPECIAL + [1.0, -2.0, 0.5, 4.0, 6.0]
    data = {
        "N": n,
        "a": [rng.choice(pool) for _ in range(n + 3)],
        "A": [[rng.choice(pool) for _ in range(5)] for _ in range(n + 1)],
        "c": rng.choice([-1.0, 0.0, 2.0]),
        "lb": [rng.choice([-2.0, 0.0, 1.0]) for _ in range(n)],
    }
    return build, data


def outcome(interp, thing):
    """The bytes of an expression's function or a constraint's instances, or the error."""
    try:
        if isinstance(thing, ov.Constraint):
            return [m.to_bytes() for m in interp.eval_constraints(thing)]
        return interp.eval_expr(thing).to_bytes()
    except (ov.InterpreterError, ov.ModelingError) as e:
        return (type(e).__name__, str(e))


@pytest.mark.parametrize("seed", range(60))
def test_random_sums_compiled_match_step_by_step(seed):
    import random

    rng = random.Random(seed)
    for _ in range(5):
        build, data = random_model(rng)
        compiled = build(lambda e, operand: ov.sum(e, operand))
        # A condition that keeps every value: each step converted the general way.
        general = build(lambda e, operand: ov.sum((e, e >= 0), operand))
        first, second = ov.Interpreter(data), ov.Interpreter(data)
        assert outcome(first, compiled) == outcome(second, general)
        assert variable_bytes(first) == variable_bytes(second)


def random_grid_constraint(rng):
    """A constraint over a grid of i and j whose function is a sum of products of one variable
    and numbers (given, values of i and j, read from data) and of numbers; returns (constraint,
    data)."""
    n, m = rng.randrange(1, 6), rng.randrange(1, 5)
    N, M = ov.Placeholder("N"), ov.Placeholder("M")
    a = ov.Placeholder("a", ndim=1)
    A = ov.Placeholder("A", ndim=2)
    i = ov.Element("i", belong_to=(0, N))
    j = ov.Element("j", belong_to=(0, M))
    x = ov.BinaryVar("x", shape=[N + 1, M])
    y = ov.ContinuousVar("y", shape=[N * M + 2], lower_bound=-1, upper_bound=2)
    z = ov.IntegerVar("z", shape=[M], lower_bound=a, upper_bound=5)

    def sub(limit):
        forms = [lambda: i, lambda: j, lambda: i + 1, lambda: M - 1 - j, lambda: rng.randrange(0, 2),
                 lambda: i * M + j]
        if rng.random() < 0.05:
            forms.append(lambda: i + limit)
        return rng.choice(forms)()

    def number():
        return rng.choice([lambda: rng.choice(SPECIAL + [2, -1]), lambda: i, lambda: j, lambda: a[sub(4)],
                           lambda: A[sub(6), sub(4)]])()

    def variable():
        return rng.choice([lambda: x[sub(1), rng.choice([j, 0, M - 1 - j])], lambda: y[sub(2)], lambda: z[j]])()

    def term():
        if rng.random() < 0.2:
            return number()
        factors = [number() for _ in range(rng.randrange(0, 3))]
        factors.insert(rng.randrange(0, len(factors) + 1), variable())
        out = factors[0]
        for f in factors[1:]:
            out = out * f
        return out

    # Both elements appear in the constraint, as forall lists require.
    # (A product with the number 0 may leave no variable: the data's numbers vary instead.)
    left = (x[i, j] if rng.random() < 0.5 else A[i, j] * x[i, j]) + term()
    for _ in range(rng.randrange(0, 3)):
        left = left + term() if rng.random() < 0.7 else left - term()
    right = term() if rng.random() < 0.5 else number()
    compare = rng.choice([lambda l, r: l <= r, lambda l, r: l == r, lambda l, r: l >= r])
    forall = rng.choice([[i, j], [j, i]])
    pool = SPECIAL + [1.0, -2.0, 0.5, 4.0]
    data = {
        "N": n, "M": m,
        "a": [rng.choice(pool) for _ in range(m + 5)],
        "A": [[rng.choice(pool) for _ in range(m + 4)] for _ in range(n + 6)],
    }
    return ov.Constraint("g", compare(left, right), forall=forall), data


@pytest.mark.parametrize("seed", range(60))
def test_random_constraints_over_grids_match_one_by_one(seed):
    # eval_problem compiles a constraint over a grid from its first instance; eval_constraints
    # converts every instance the general way.
    import random

    rng = random.Random(1000 + seed)
    for _ in range(5):
        constraint, data = random_grid_constraint(rng)
        p = ov.Problem("grid")
        p += constraint
        first, second = ov.Interpreter(data), ov.Interpreter(data)
        try:
            inst = first.eval_problem(p)
        except ov.InterpreterError as e:
            with pytest.raises(ov.InterpreterError) as alone:
                second.eval_constraints(constraint)
            assert str(alone.value) == str(e)
        else:
            top = field_values(inst.to_bytes(), 4)
            assert top == [c.to_bytes() for c in second.eval_constraints(constraint)]
        assert variable_bytes(first) == variable_bytes(second)


@pytest.mark.parametrize(
    "name, start, count, inner",
    [
        ("i", 0, 12, 3),
        ("i", 7, 130, 2),
        ("i", 2**53 - 5, 4, 3),  # the largest whole numbers a float holds
        ("élément", 120, 20, 2),
        ("n" * 3000, 3, 1500, 1),  # too many long entries to encode every value up front
    ],
)
def test_forall_fields_over_grids_match_one_by_one(name, start, count, inner):
    e = ov.Element(name, belong_to=(start, start + count))
    k = ov.Element("k", belong_to=(0, inner))
    x = ov.BinaryVar("x", shape=[3])
    p = ov.Problem("grid")
    p += ov.Constraint("c", x[k] + 2 <= e, forall=[e, k])
    inst = ov.Interpreter({}).eval_problem(p)
    top = field_values(inst.to_bytes(), 4)
    alone = ov.Interpreter({}).eval_constraints(p.constraints["c"])
    assert top == [c.to_bytes() for c in alone]
    assert len(top) == count * inner
    last = inst.constraints[-1]
    assert dict(last.parameters) == {"forall." + name: str(start + count - 1), "forall.k": str(inner - 1)}
    assert list(last.subscripts) == [start + count - 1, inner - 1]


def removing_table(contributions):
    """Coefficients of terms added one by one to a removing table (near-zero sums removed,
    a later term starting again from 0.0), in ascending id order."""
    table = {}
    for k, c in contributions:
        v = table.pop(k, 0.0) + c
        if abs(v) > 2.0**-52 or v != v:
            table[k] = v
    return sorted(table.items())


@pytest.mark.parametrize("n", [16, 40])
@pytest.mark.parametrize("coefficients", [(-1e16, 1e16, 1.0), (1.0, 1e16, -1e16), (2.0, -1.0, 0.5)])
def test_sum_of_terms_moving_with_the_index_adds_them_in_arrival_order(n, coefficients):
    # Every step adds terms on the elements j, j + 1 and j + 2: an element's terms come from
    # three steps, and with numbers this far apart their order decides what is left.
    N = ov.Placeholder("N")
    j = ov.Element("j", belong_to=(0, N))
    x = ov.ContinuousVar("x", shape=[N + 2], lower_bound=0, upper_bound=1)
    a, b, c = coefficients
    f = ov.Interpreter({"N": n}).eval_expr(ov.sum(j, a * x[j] + b * x[j + 1] + c * x[j + 2]))
    arrivals = [(s + d, coef) for s in range(n) for d, coef in enumerate(coefficients)]
    assert [(t.id, t.coefficient) for t in f.linear.terms] == removing_table(arrivals)


@pytest.mark.parametrize("second", ["another variable", "the same variable further on"])
@pytest.mark.parametrize("given", [False, True])
def test_sum_of_interleaved_runs_of_terms_adds_them_in_arrival_order(second, given):
    # Each step adds a term on x[j] and one on y[j] (runs that follow each other once sorted)
    # or on x[j + n / 2] (runs that overlap); some coefficients are near zero, one is NaN.
    n = 40
    coefficients = [1e-20 if k % 7 == 3 else float("nan") if k == 11 else 0.5 * k - 4 for k in range(n)]
    N = ov.Placeholder("N")
    a = ov.Placeholder("a", ndim=1)
    j = ov.Element("j", belong_to=(0, N))
    x = ov.ContinuousVar("x", shape=[2 * N], lower_bound=0, upper_bound=1)
    y = ov.ContinuousVar("y", shape=[N], lower_bound=0, upper_bound=1)
    other = y[j] if second == "another variable" else x[j + n // 2]
    first = (2 * x[j]) if given else a[j] * x[j]
    interp = ov.Interpreter({"N": n, "a": coefficients})
    f = interp.eval_expr(ov.sum(j, first + 3 * other))
    y_start = 2 * n
    arrivals = []
    for k in range(n):
        arrivals.append((k, 2.0 if given else coefficients[k]))
        arrivals.append((y_start + k if second == "another variable" else k + n // 2, 3.0))
    got = [(t.id, t.coefficient) for t in f.linear.terms]
    expected = removing_table(arrivals)
    assert [k for k, _ in got] == [k for k, _ in expected]
    assert np.array_equal([c for _, c in got], [c for _, c in expected], equal_nan=True)


def added(terms):
    """The terms added up from left to right."""
    terms = iter(terms)
    total = next(terms)
    for t in terms:
        total = total + t
    return total


def repeating(ids, at):
    """The ids with the one at position `at` given twice, the last one dropped."""
    return ids[:at] + [ids[at]] + ids[at:-1]


# Interleaved runs at the edges of the ways of merging them: (the ids of each run, one per step;
# the coefficients of each run, or None for 1, 2, ... by run plus a step's eighth).
RUNS = {
    "two runs meeting at an id": ([list(range(0, 20)), list(range(19, 39))], None),
    "two runs meeting, the terms of the id cancelling": (
        [list(range(0, 20)), list(range(19, 39))], [[1.5] * 20, [-1.5] + [2.0] * 19]),
    "three runs, the first two meeting": ([list(range(0, 12)), list(range(11, 23)), list(range(23, 35))], None),
    "three runs, the last two meeting": ([list(range(0, 12)), list(range(12, 24)), list(range(23, 35))], None),
    "two runs one after the other": ([list(range(0, 20)), list(range(20, 40))], None),
    "a repeated id in the first run": ([repeating(list(range(0, 20)), 9), list(range(30, 50))], None),
    "a repeated id first in a run": ([repeating(list(range(0, 20)), 0), list(range(30, 50))], None),
    "a repeated id last in a run": ([list(range(0, 20)), repeating(list(range(30, 50)), 18)], None),
    "a repeated id in each of three runs": (
        [repeating(list(range(0, 12)), 3), repeating(list(range(20, 32)), 5), repeating(list(range(40, 52)), 11)], None),
    "a repeated id, the terms cancelling": (
        [repeating(list(range(0, 20)), 4), list(range(30, 50))], [[1.0] * 4 + [0.75, -0.75] + [1.0] * 14, [2.0] * 20]),
    "a repeated id in overlapping runs": ([repeating(list(range(0, 20)), 7), list(range(10, 30))], None),
}


@pytest.mark.parametrize("written", ["as a sum over j", "term by term"])
@pytest.mark.parametrize("case", RUNS)
def test_interleaved_runs_at_their_edges_add_terms_in_arrival_order(case, written):
    # Each step adds one term of each run: the runs interleave, longer than a sort by insertion takes.
    runs, coefficients = RUNS[case]
    steps = len(runs[0])
    if coefficients is None:
        coefficients = [[r + 1 + k / 8 for k in range(steps)] for r in range(len(runs))]
    R, C = ov.Placeholder("R", ndim=2), ov.Placeholder("C", ndim=2)
    j = ov.Element("j", belong_to=(0, steps))
    x = ov.ContinuousVar("x", shape=[60], lower_bound=0, upper_bound=1)
    if written == "as a sum over j":
        expr = ov.sum(j, added(C[r, j] * x[R[r, j]] for r in range(len(runs))))
    else:
        expr = added(coefficients[r][k] * x[runs[r][k]] for k in range(steps) for r in range(len(runs)))
    f = ov.Interpreter({"R": runs, "C": coefficients}).eval_expr(expr)
    arrivals = [(runs[r][k], coefficients[r][k]) for k in range(steps) for r in range(len(runs))]
    assert len(arrivals) > 32 and len(arrivals) % len(runs) == 0
    assert [(t.id, t.coefficient) for t in f.linear.terms] == removing_table(arrivals)


def rounds(*runs, width=5):
    """Each step's ids: `width` ids of each run in turn, the runs' chunks one after another."""
    return [[r[k] for r in runs for k in range(t, t + width)] for t in range(0, len(runs[0]), width)]


# Sums of sums: each outer step adds the canonical terms of an inner sum, a chunk of each run
# (more than eight terms a step, which are not taken for interleaved runs).
CHUNKS = {
    "two runs meeting at an id": rounds(list(range(0, 40)), list(range(39, 79))),
    "three runs, the last two meeting": rounds(list(range(0, 24)), list(range(24, 48)), list(range(47, 71)), width=3),
    "an id repeated from one step to the next": rounds(repeating(list(range(0, 40)), 9), list(range(50, 90))),
    "an id repeated in the last run": rounds(list(range(0, 40)), repeating(list(range(50, 90)), 24)),
    "two runs one after the other": rounds(list(range(0, 40)), list(range(40, 80))),
}


@pytest.mark.parametrize("written", ["as sums over i of sums over j", "term by term"])
@pytest.mark.parametrize("case", CHUNKS)
def test_chunked_runs_at_their_edges_add_terms_in_arrival_order(case, written):
    steps = CHUNKS[case]
    width = len(steps[0])
    coefficients = [[1 + k % 3 + t / 16 for k in range(width)] for t in range(len(steps))]
    R, C = ov.Placeholder("R", ndim=2), ov.Placeholder("C", ndim=2)
    i = ov.Element("i", belong_to=(0, len(steps)))
    j = ov.Element("j", belong_to=(0, width))
    x = ov.ContinuousVar("x", shape=[100], lower_bound=0, upper_bound=1)
    if written == "as sums over i of sums over j":
        expr = ov.sum(i, ov.sum(j, C[i, j] * x[R[i, j]]))
    else:
        expr = added(coefficients[t][k] * x[steps[t][k]] for t in range(len(steps)) for k in range(width))
    f = ov.Interpreter({"R": steps, "C": coefficients}).eval_expr(expr)
    arrivals = [(steps[t][k], coefficients[t][k]) for t in range(len(steps)) for k in range(width)]
    # Each inner sum is canonical as it is.
    assert all(step == sorted(set(step)) for step in steps) and width > 8
    assert [(t.id, t.coefficient) for t in f.linear.terms] == removing_table(arrivals)


@pytest.mark.parametrize("special", [False, True])
@pytest.mark.parametrize("second", ["another variable", "the same variable further on", "the same variable before"])
def test_sum_of_sums_over_a_grid_adds_terms_in_arrival_order(second, special):
    # Each outer step adds the canonical terms of an inner sum: a chunk of x[i, j] and a chunk
    # of y[i, j] (runs that follow each other once sorted), or of x shifted (runs that overlap).
    n, m = 12, 20
    N, M = ov.Placeholder("N"), ov.Placeholder("M")
    a = ov.Placeholder("a", ndim=2)
    i = ov.Element("i", belong_to=(0, N))
    j = ov.Element("j", belong_to=(0, M))
    x = ov.ContinuousVar("x", shape=[N + 2, M], lower_bound=0, upper_bound=1)
    y = ov.ContinuousVar("y", shape=[N, M], lower_bound=0, upper_bound=1)
    # (Without special numbers every inner sum keeps both chunks whole.)
    coefficients = [[1e-20 if special and (r * m + c) % 11 == 5 else float("nan") if special and (r, c) == (3, 4)
                     else 0.25 * (r - c) + 0.125 for c in range(m)] for r in range(n)]
    other = {"another variable": y[i, j], "the same variable further on": x[i + 2, j], "the same variable before": x[i, j]}[second]
    f = ov.Interpreter({"N": n, "M": m, "a": coefficients}).eval_expr(ov.sum(i, ov.sum(j, a[i, j] * x[i, j] + 3 * other)))
    y_start = (n + 2) * m
    arrivals = []
    for r in range(n):
        step = []
        for c in range(m):
            step.append((r * m + c, coefficients[r][c]))
            shifted = {"another variable": y_start + r * m + c, "the same variable further on": (r + 2) * m + c,
                       "the same variable before": r * m + c}[second]
            step.append((shifted, 3.0))
        arrivals.extend(removing_table(step))  # each inner sum is made canonical before it joins
    got = [(t.id, t.coefficient) for t in f.linear.terms]
    expected = removing_table(arrivals)
    assert [k for k, _ in got] == [k for k, _ in expected]
    assert np.array_equal([c for _, c in got], [c for _, c in expected], equal_nan=True)
