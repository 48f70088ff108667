"""Timings of instance-data conversion and scalar evaluation (run by hand, not a test).

    PYTHONPATH=build/dev:python python3 bench/interpreter_scalar.py
"""

import time

import numpy as np

import orvalis as ov

N = 1000


def best_of(fn, repeat=5):
    best = float("inf")
    result = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def report(label, seconds, note=""):
    print(f"{label:<58} {seconds * 1e3:9.2f} ms  {note}")


def main():
    rng = np.random.default_rng(0)
    dense = rng.random((N, N))
    dense_int = rng.integers(0, 100, (N, N), dtype=np.int64)
    ragged = [list(range(k % 997)) for k in range(N)]

    t, _ = best_of(lambda: ov.Interpreter({"A": dense}))
    report(f"Interpreter from float64 array {N}x{N}", t)
    t, _ = best_of(lambda: ov.Interpreter({"A": dense_int}))
    report(f"Interpreter from int64 array {N}x{N}", t)
    t, _ = best_of(lambda: ov.Interpreter({"A": dense[:, ::2]}))
    report(f"Interpreter from strided float64 view {N}x{N // 2}", t)
    lists = dense.tolist()
    t, _ = best_of(lambda: ov.Interpreter({"A": lists}), repeat=3)
    report(f"Interpreter from nested lists {N}x{N}", t)
    t, _ = best_of(lambda: ov.Interpreter({"J": ragged}), repeat=3)
    report(f"Interpreter from ragged lists ({sum(map(len, ragged))} numbers)", t)

    interp = ov.Interpreter({"A": dense, "J": ragged, "w": dense[0]})
    A = ov.Placeholder("A", ndim=2)
    J = ov.Placeholder("J", ndim=2)
    i = ov.Element("i", A.len_at(0))
    j = ov.Element("j", A.len_at(1))

    expr = ov.sum(i, ov.sum(j, A[i, j]))
    t, got = best_of(lambda: interp.eval_scalar(expr))
    report(f"eval_scalar(sum(i, sum(j, A[i, j]))) {N}x{N}", t, f"(error {abs(got - dense.sum()):.1e})")

    r = ov.Element("r", A)
    c = ov.Element("c", r)
    expr = ov.sum(r, ov.sum(c, c))
    t, got = best_of(lambda: interp.eval_scalar(expr))
    report(f"eval_scalar(sum(r in A, sum(c in r, c))) {N}x{N}", t, f"(error {abs(got - dense.sum()):.1e})")

    expr = ov.sum(i, ov.sum((j, j != i), A[i, j] * 2 + 1))
    t, _ = best_of(lambda: interp.eval_scalar(expr))
    report(f"eval_scalar(sum(i, sum((j, j != i), A[i, j] * 2 + 1)))", t)

    w = ov.Placeholder("w", ndim=1)
    expr = ov.sum(i, ov.sum(j, A[i, j] * w[j]))
    t, _ = best_of(lambda: interp.eval_scalar(expr))
    report(f"eval_scalar(sum(i, sum(j, A[i, j] * w[j])))", t)

    e = ov.Element("e", J)
    f = ov.Element("f", e)
    expr = ov.sum(e, ov.sum(f, f))
    t, _ = best_of(lambda: interp.eval_scalar(expr))
    report(f"eval_scalar(sum(e in J, sum(f in e, f))) ragged", t)

    k = ov.Element("k", J.len_at(0))
    m = ov.Element("m", ov.ArrayLength(J[k], 0))
    expr = ov.sum(k, ov.sum(m, J[k, m]))
    t, _ = best_of(lambda: interp.eval_scalar(expr))
    report(f"eval_scalar(sum(k, sum(m < len(J[k]), J[k, m]))) ragged", t)

    big = ov.Element("b", 10_000_000)
    expr = ov.sum(big, big % 7)
    t, _ = best_of(lambda: interp.eval_scalar(expr), repeat=3)
    report("eval_scalar(sum(b < 10^7, b % 7))", t)


if __name__ == "__main__":
    main()
