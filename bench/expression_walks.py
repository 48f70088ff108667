"""Timings of the walks over expression trees: printing, structural equality and hashing,
the degree and extraction queries, the name and forall checks of Problem += and replace
(run by hand, not a test).

    PYTHONPATH=build/dev:python python3 bench/expression_walks.py

Each line is the best of a few runs over one large tree; a line that grows out of proportion
with the tree points at a walk gone quadratic or at a slower step per node.
"""

import time

import orvalis as ov

TERMS = 200_000


def best_of(fn, repeat=5):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def report(label, seconds):
    print(f"{label:<62} {seconds * 1e3:9.2f} ms")


def identity(node):
    return node


def main():
    N = ov.Placeholder("N")
    c = ov.Placeholder("c", ndim=1)
    x = ov.BinaryVar("x", shape=(N,))
    y = ov.IntegerVar("y", shape=(N,), lower_bound=0, upper_bound=c)
    i = ov.Element("i", belong_to=(0, N))

    linear = 0
    for n in range(TERMS):
        linear = linear + x[n] * (n + 1) - y[n]
    report(f"str of a sum of {2 * TERMS} terms", best_of(lambda: str(linear)))
    report(f"repr of a sum of {2 * TERMS} terms", best_of(lambda: repr(linear)))
    report(f"_repr_latex_ of a sum of {2 * TERMS} terms", best_of(lambda: linear._repr_latex_()))
    report(f"is_same of two equal sums of {2 * TERMS} terms", best_of(lambda: ov.is_same(linear, linear)))
    report(f"extract_variables of a sum of {2 * TERMS} terms", best_of(lambda: ov.extract_variables(linear)))
    report(
        f"extract_nodes (Element) of a sum of {2 * TERMS} terms", best_of(lambda: ov.extract_nodes(linear, ov.Element))
    )
    report(f"is_linear of a sum of {2 * TERMS} terms", best_of(lambda: ov.is_linear(linear)))

    def add_constraint():
        p = ov.Problem("p")
        p += linear
        p += ov.Constraint("c", linear <= 1)
        p += ov.Constraint("d", ov.sum(i, x[i] * c[i]) <= N, forall=[])

    report(f"Problem += objective and constraint of {2 * TERMS} terms", best_of(add_constraint, repeat=3))
    report(f"replace (identity) on a sum of {2 * TERMS} terms", best_of(lambda: ov.replace(linear, identity), repeat=3))

    nested = x[0]
    for n in range(2_000):
        nested = ov.sum(i, c[i] * nested + n)
    report("str of 2000 nested sums", best_of(lambda: str(nested)))
    report("is_same of 2000 nested sums", best_of(lambda: ov.is_same(nested, nested)))
    report("extract_variables of 2000 nested sums", best_of(lambda: ov.extract_variables(nested)))


if __name__ == "__main__":
    main()
