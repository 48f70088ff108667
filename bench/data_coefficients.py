"""Coefficients read from instance data: the compiled way against the step-by-step way (run by
hand, not a test).

    PYTHONPATH=build/dev:python python3 bench/data_coefficients.py

Each model is converted twice into the same bytes: as written, which compiles its sums over
ranges and its constraints over grids, and with a condition that keeps every value (i >= 0),
which converts every step and every instance on its own. The instance is returned as bytes
(vantor.v1.Instance.from_bytes replaced), so the times are the native part's.
"""

import time

import numpy as np

import orvalis as ov


def best_of(fn, repeat=5):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
        del result
    return best


def weighted_sum(n, keep):
    # max sum(v[i] x[i]) s.t. sum(w[i] x[i]) <= C: one long sum in the objective and one in a constraint.
    rng = np.random.default_rng(0)
    v, w = rng.integers(1, 100, n).astype(float), rng.integers(1, 100, n).astype(float)
    V, W, C = ov.Placeholder("v", ndim=1), ov.Placeholder("w", ndim=1), ov.Placeholder("C")
    i = ov.Element("i", belong_to=(0, V.len_at(0)))
    x = ov.BinaryVar("x", shape=[V.len_at(0)])
    index = (i, i >= 0) if keep else i
    p = ov.Problem("knapsack", sense=ov.ProblemSense.MAXIMIZE)
    p += ov.sum(index, V[i] * x[i])
    p += ov.Constraint("capacity", ov.sum(index, W[i] * x[i]) <= C)
    return p, {"v": v, "w": w, "C": 25.0 * n}


def matrix_model(name, n, seed):
    # A matrix and a vector of random data, an element over the matrix's rows and one over its
    # columns, and a variable per column.
    rng = np.random.default_rng(seed)
    M, v = ov.Placeholder("M", ndim=2), ov.Placeholder("v", ndim=1)
    i = ov.Element("i", belong_to=(0, M.len_at(0)))
    j = ov.Element("j", belong_to=(0, M.len_at(1)))
    return ov.Problem(name), M, v, i, j, {"M": rng.random((n, n)), "v": rng.random(n)}


def matrix_rows(n, keep):
    # sum(j, M[i, j] x[j]) <= v[i] for every i: a sum over a range in every instance.
    p, M, v, i, j, data = matrix_model("rows", n, 1)
    x = ov.ContinuousVar("x", shape=[M.len_at(1)], lower_bound=0, upper_bound=1)
    p += ov.sum(j, x[j])
    p += ov.Constraint("row", ov.sum((j, j >= 0) if keep else j, M[i, j] * x[j]) <= v[i], forall=[i])
    return p, data


def cells(n, keep):
    # M[i, j] x[i, j] - x[j, i] <= v[i] for every (i, j): a constraint over a grid.
    p, M, v, i, j, data = matrix_model("cells", n, 2)
    x = ov.ContinuousVar("x", shape=[M.len_at(0), M.len_at(1)], lower_bound=-1, upper_bound=1)
    p += x[0, 0]
    p += ov.Constraint("cell", M[i, j] * x[i, j] - x[j, i] <= v[i], forall=[(i, i >= 0) if keep else i, j])
    return p, data


def main():
    import vantor.v1

    vantor.v1.Instance.from_bytes = classmethod(lambda cls, data: data)
    print(f"{'model':<36}{'compiled':>12}{'step by step':>14}")
    for label, build, n in [
        ("w[i] x[i], 10^6 items", weighted_sum, 10**6),
        ("M[i, j] x[j], 1000 x 1000", matrix_rows, 1000),
        ("M[i, j] x[i, j] - x[j, i], 1000^2", cells, 1000),
    ]:
        times = []
        for keep in (False, True):
            problem, data = build(n, keep)
            times.append(best_of(lambda: ov.Interpreter(data).eval_problem(problem)))
        same = [ov.Interpreter(data).eval_problem(build(n, keep)[0]) for keep in (False, True)]
        assert same[0] == same[1], label
        print(f"{label:<36}{times[0]:>11.3f}s{times[1]:>13.3f}s")


if __name__ == "__main__":
    main()
