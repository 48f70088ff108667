"""Timings of Problem += with many constraints, penalty terms and objective terms (run by
hand, not a test).

    PYTHONPATH=build/dev:python python3 bench/problem_add_constraints.py [count]

An addition costs time in the size of the added item, not of the problem, so the time per
item stays flat as the count grows (compare counts of 10^3, 10^4 and 10^5).
"""

import sys
import time

import orvalis as ov


def best_of(make, run, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        state = make()
        start = time.perf_counter()
        run(state)
        best = min(best, time.perf_counter() - start)
    return best


def report(label, seconds, count):
    print(f"{label:<46} {seconds * 1e3:9.1f} ms  {seconds / count * 1e6:7.2f} us/item")


def add_all(p, items):
    for item in items:
        p += item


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

    def fresh():
        return ov.Problem("bench")

    def full():
        p = ov.Problem("bench")
        add_all(p, constraints)
        return p

    print(f"{count} items each, best of 3")
    report("+= constraint, new names", best_of(fresh, lambda p: add_all(p, constraints)), count)
    report("+= constraint, replacing every one", best_of(full, lambda p: add_all(p, constraints)), count)
    report("+= penalty term, new names", best_of(fresh, lambda p: add_all(p, terms)), count)
    report("+= objective term", best_of(fresh, lambda p: add_all(p, objective_terms)), count)
    report("+= objective term into the full problem", best_of(full, lambda p: add_all(p, objective_terms)), count)


if __name__ == "__main__":
    main()
