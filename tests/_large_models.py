"""Models whose instances are megabytes: their bytes, for the tests of large inputs."""

import numpy as np

import orvalis as ov


def knapsack(n):
    rng = np.random.default_rng(0)
    v, w = rng.integers(1, 1000, n), rng.uniform(size=n) * 100
    V = ov.Placeholder("v", ndim=1)
    W = ov.Placeholder("w", ndim=1)
    C = ov.Placeholder("C")
    i = ov.Element("i", belong_to=(0, V.len_at(0)))
    x = ov.BinaryVar("x", shape=[V.len_at(0)])
    problem = ov.Problem("knapsack", sense=ov.ProblemSense.MAXIMIZE)
    problem += ov.sum(i, V[i] * x[i])
    problem += ov.Constraint("capacity", ov.sum(i, W[i] * x[i]) <= C)
    return ov.Interpreter({"v": v, "w": w, "C": 10 * n}).eval_problem(problem).to_bytes()


def dense_lp_problem():
    N = ov.Placeholder("N")
    i = ov.Element("i", belong_to=(0, N))
    j = ov.Element("j", belong_to=(0, N))
    x = ov.ContinuousVar("x", shape=[N, N], lower_bound=0, upper_bound=np.inf)
    y = ov.ContinuousVar("y", shape=[N, N], lower_bound=0, upper_bound=np.inf)
    problem = ov.Problem("dense_lp")
    problem += ov.sum(i, ov.sum(j, 2 * x[i, j] + y[i, j]))
    problem += ov.Constraint("c1", x[i, j] - y[i, j] >= i, forall=[i, j])
    problem += ov.Constraint("c2", x[i, j] + y[i, j] >= 0, forall=[i, j])
    return problem


def dense_lp(n):
    return ov.Interpreter({"N": n}).eval_problem(dense_lp_problem()).to_bytes()


def quadratic(n):
    q = ov.Placeholder("q", ndim=2)
    i = ov.Element("i", belong_to=(0, n))
    j = ov.Element("j", belong_to=(0, n))
    x = ov.ContinuousVar("x", shape=[n], lower_bound=-1, upper_bound=1)
    problem = ov.Problem("quadratic")
    problem += ov.sum(i, ov.sum(j, q[i, j] * x[i] * x[j])) + ov.sum(i, x[i])
    problem += ov.Constraint("row", ov.sum(j, q[i, j] * x[j]) <= 1, forall=[i])
    data = {"q": np.random.default_rng(1).uniform(0.5, 1.5, size=(n, n))}
    return ov.Interpreter(data).eval_problem(problem).to_bytes()
