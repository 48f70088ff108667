"""Timings of replace on deep trees (run by hand, not a test).

    PYTHONPATH=build/dev:python python3 bench/replace.py

Every node is offered to an identity replacer, which hands it back unchanged; the walk then
rebuilds the node from its children. The time should grow in proportion to the depth.
"""

import timeit

import orvalis as ov

DEPTHS = (4_000, 8_000, 16_000)


def best_of(fn, repeat=3):
    return min(timeit.repeat(fn, number=1, repeat=repeat))


def report(label, seconds):
    print(f"{label:<58} {seconds * 1e3:9.2f} ms")


def identity(node):
    return node


def logical_chain(n, combine):
    N = ov.Placeholder("N")
    xs = ov.Placeholder("xs", ndim=1)
    r = ov.Element("r", belong_to=(0, N))
    c = r < 5
    for _ in range(n):
        c = combine(c, r < 5)
    return ov.sum((r, c), xs[r])


def power_chain(n):
    x = ov.Placeholder("x")
    e = x
    for _ in range(n):
        e = e**x
    return e


def main():
    for n in DEPTHS:
        target = logical_chain(n, lambda a, b: a & b)
        report(f"replace sum((r, c), xs[r]), c = c & (r < 5) x {n}", best_of(lambda: ov.replace(target, identity)))
    for n in DEPTHS:
        target = logical_chain(n, lambda a, b: a | b)
        report(f"replace sum((r, c), xs[r]), c = c | (r < 5) x {n}", best_of(lambda: ov.replace(target, identity)))
    for n in DEPTHS:
        target = power_chain(n)
        report(f"replace power chain x ** x ... of depth {n}", best_of(lambda: ov.replace(target, identity)))


if __name__ == "__main__":
    main()
