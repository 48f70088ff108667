"""Timings of Problem.generate_random_dataset (run by hand, not a test).

    PYTHONPATH=build/dev:python python3 bench/random_data.py [count]

A drawn value costs a few nanoseconds whatever the range; the time per value stays flat as
the count grows, for dense and jagged arrays alike, and many small placeholders cost time in
their number only.
"""

import sys
import time

import orvalis as ov


def best_of(run, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def report(label, seconds, count):
    print(f"{label:<46} {seconds * 1e3:9.1f} ms  {seconds / count * 1e9:7.2f} ns/value")


def problem_of(*items):
    p = ov.Problem("bench")
    for item in items:
        p += item
    return p


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    rows = 1000
    dense = ov.Placeholder("a", shape=(rows, count // rows))
    jagged = ov.Placeholder("j", shape=(rows, None), jagged=True)
    p_dense = problem_of(dense[0, 0])
    p_jagged = problem_of(jagged[0, 0])
    per_row = count // rows

    for label, hint in [
        ("dense, closed [-1, 1]", {}),
        ("dense, half-open [0, 1)", {"value": (0.0, 1.0)}),
        ("dense, open (0, 1)", {"value": ov.range.value.open(0.0, 1.0)}),
        ("dense, unbounded", {"value": (None, None)}),
        ("dense, integer values [0, 100)", {"value": range(0, 100)}),
    ]:
        report(label, best_of(lambda: p_dense.generate_random_dataset(seed=1, default=hint)), count)
    hint = {"size": per_row}
    report("jagged, rows of fixed length", best_of(lambda: p_jagged.generate_random_dataset(seed=1, default=hint)), count)

    names = [ov.Placeholder(f"s{k}") for k in range(count // 100)]
    p_many = problem_of(*names)
    report("scalars (count / 100 placeholders)", best_of(lambda: p_many.generate_random_dataset(seed=1)), len(names))

    N = ov.Placeholder("N", dtype=ov.DataType.INTEGER)
    chained = [ov.Placeholder(f"c{k}", shape=(N,)) for k in range(count // 1000)]
    p_chained = problem_of(*(c[0] for c in chained))
    options = {"N": {"value": 10}}
    report(
        "arrays sharing one length placeholder",
        best_of(lambda: p_chained.generate_random_dataset(seed=1, options=options)),
        len(chained) * 10,
    )


if __name__ == "__main__":
    main()
