"""Timings of writing and reading model bytes (run by hand, not a test).

    PYTHONPATH=build/dev:python python3 bench/protobuf.py
"""

import time

import orvalis as ov

TERMS = 200_000


def best_of(fn, repeat=3):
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
    N = ov.Placeholder("N")
    x = ov.BinaryVar("x", shape=(N,))
    explicit = 0
    for n in range(TERMS):
        explicit = explicit + x[n] * (n + 1)
    t, data = best_of(lambda: ov.to_protobuf(explicit))
    report(f"to_protobuf of a sum of {TERMS} explicit terms", t, f"{len(data)} bytes")
    t, _ = best_of(lambda: ov.from_protobuf(data))
    report(f"from_protobuf of a sum of {TERMS} explicit terms", t)

    i = ov.Element("i", belong_to=(0, N))
    j = ov.Element("j", belong_to=(0, N))
    Q = ov.Placeholder("Q", ndim=2)
    quadratic = ov.sum([i, j], Q[i, j] * x[i] * x[j])
    t, _ = best_of(lambda: [ov.from_protobuf(ov.to_protobuf(quadratic)) for _ in range(10_000)])
    report("10000 round trips of a small quadratic sum", t)

    shared = N
    for _ in range(40):
        shared = ov.min(shared, shared)
    t, data = best_of(lambda: ov.to_protobuf(shared))
    report("to_protobuf of min(t, t) nested 40 times (2^40 leaves)", t, f"{len(data)} bytes")


if __name__ == "__main__":
    main()
