"""Timings of the walks over expression trees: printing, structural equality and hashing,
the degree and extraction queries, the name and forall checks of Problem += and replace
(run by hand, not a test).

    PYTHONPATH=build/dev:python python3 bench/expression_walks.py

Each line is the best of a few runs over one large tree; a line that grows out of proportion
with the tree points at a walk gone quadratic or at a slower step per node.
"""

import timeit

import orvalis as ov

TERMS = 200_000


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
    nested = x[0]
    for n in range(2_000):
        nested = ov.sum(i, c[i] * nested + n)

    def add_constraint():
        p = ov.Problem("p")
        p += linear
        p += ov.Constraint("c", linear <= 1)
        p += ov.Constraint("d", ov.sum(i, x[i] * c[i]) <= N, forall=[])

    big = f"a sum of {2 * TERMS} terms"
    cases = [
        (f"str of {big}", lambda: str(linear), 5),
        (f"repr of {big}", lambda: repr(linear), 5),
        (f"_repr_latex_ of {big}", lambda: linear._repr_latex_(), 5),
        (f"is_same of two equal sums of {2 * TERMS} terms", lambda: ov.is_same(linear, linear), 5),
        (f"extract_variables of {big}", lambda: ov.extract_variables(linear), 5),
        (f"extract_nodes (Element) of {big}", lambda: ov.extract_nodes(linear, ov.Element), 5),
        (f"is_linear of {big}", lambda: ov.is_linear(linear), 5),
        (f"Problem += objective and constraint of {2 * TERMS} terms", add_constraint, 3),
        (f"replace (identity) on {big}", lambda: ov.replace(linear, identity), 3),
        ("str of 2000 nested sums", lambda: str(nested), 5),
        ("is_same of 2000 nested sums", lambda: ov.is_same(nested, nested), 5),
        ("extract_variables of 2000 nested sums", lambda: ov.extract_variables(nested), 5),
    ]
    for label, fn, repeat in cases:
        seconds = min(timeit.repeat(fn, number=1, repeat=repeat))
        print(f"{label:<62} {seconds * 1e3:9.2f} ms")


if __name__ == "__main__":
    main()
