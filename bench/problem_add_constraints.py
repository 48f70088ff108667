"""Times Problem += for many constraints, penalty terms and objective terms.

Run by hand against a build, e.g.
    PYTHONPATH=build/dev:python python3 bench/problem_add_constraints.py [count]
Each addition should cost time in the size of the item, not of the problem, so the time per
item must stay flat as the count grows.
"""

import sys
import time

import orvalis as ov


def timed(label, count, fn):
    start = time.perf_counter()
    fn()
    elapsed = time.perf_counter() - start
    print(f"{label:<48} {elapsed * 1e3:9.1f} ms  {elapsed / count * 1e6:8.2f} us/item")


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
    N = ov.Placeholder("N")
    a = ov.Placeholder("a", ndim=2)
    i = ov.Element("i", belong_to=N)
    x = ov.BinaryVar("x", shape=(N, N))
    y = ov.IntegerVar("y", shape=(N,), lower_bound=0, upper_bound=N)

    constraints = [ov.Constraint(f"c{k}", ov.sum(i, a[k, i] * x[k, i]) + y[k] <= 1) for k in range(count)]
    terms = [ov.CustomPenaltyTerm(f"t{k}", (x[k, 0] - y[k]) ** 2) for k in range(count)]
    objective_terms = [a[k, 0] * x[k, 0] for k in range(count)]

    p = ov.Problem("bench")

    def add(items):
        nonlocal p
        for item in items:
            p += item

    print(f"{count} items each")
    timed("+= constraint (new names)", count, lambda: add(constraints))
    timed("+= constraint (replacing each one)", count, lambda: add(constraints))
    timed("+= penalty term (new names)", count, lambda: add(terms))
    timed("+= objective term", count, lambda: add(objective_terms))
    half = constraints[: count // 2]
    timed(f"+= constraint into the full problem ({len(half)})", len(half), lambda: add(half))


if __name__ == "__main__":
    main()
