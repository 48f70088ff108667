"""Cost of one Python-level operation on model objects: subscripts, arithmetic, comparisons and
declarations, each a single native call (run by hand, not a test).

    PYTHONPATH=build/dev:python python3 bench/operator_calls.py

Prints the best of 5 runs of 20,000 calls, in nanoseconds per call.
"""

import timeit

import orvalis as ov

N = ov.Placeholder("N")
a = ov.Placeholder("a")
i = ov.Element("i", belong_to=(0, N))
x = ov.BinaryVar("x", shape=[N])
y = ov.BinaryVar("y", shape=[N])
x3 = ov.BinaryVar("x3", shape=[N, N, N])

CASES = [
    "a + 1",
    "a * 2 + 1",
    "a == 1",
    "x[1]",
    "x[i]",
    "x3[1, 2, 3]",
    "x3[i, i, i]",
    "x[i] + y[i]",
    "x3[:, 1, 2]",
    'ov.Element("j", belong_to=(0, N))',
    'ov.Placeholder("b", ndim=2)',
]


def main():
    calls = 20_000
    for stmt in CASES:
        best = min(timeit.repeat(stmt, globals=globals(), number=calls, repeat=5)) / calls
        print(f"{stmt:<40}{best * 1e9:>10.0f} ns")


if __name__ == "__main__":
    main()
