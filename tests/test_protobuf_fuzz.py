"""from_protobuf on random and mutated bytes: it returns an object or raises, and nothing else.

The run is a fixed number of seeded cases, the same on a build of any speed;
ORVALIS_FUZZ_CASES and ORVALIS_FUZZ_SEED change their number and seed.
"""

import os
import random

import _wire as w
import orvalis as ov

CASES = int(os.environ.get("ORVALIS_FUZZ_CASES", "200000"))
SEED = int(os.environ.get("ORVALIS_FUZZ_SEED", "20240611"))

# The errors that reading may raise: its own, and those of the constructors it calls.
EXPECTED = (ov.ProtobufDeserializationError, ov.ModelingError, ValueError)


def corpus():
    N = ov.Placeholder("N")
    M = ov.Placeholder("M")
    d = ov.Placeholder("d", ndim=1)
    E = ov.Placeholder("E", ndim=2)
    i = ov.Element("i", belong_to=(0, N))
    j = ov.Element("j", belong_to=(i, N))
    e = ov.Element("e", belong_to=E)
    k = ov.Element("k", belong_to=e)
    s = ov.Element("s", belong_to=E[i])
    x = ov.BinaryVar("x", shape=(N,))
    y = ov.IntegerVar("y", shape=(N, M), lower_bound=E, upper_bound=d.len_at(0))
    z = ov.SemiContinuousVar("z", shape=(M,), lower_bound=0, upper_bound=E[i])
    objects = [
        5,
        -2.5,
        N,
        ov.sum(i, d[i] * x[i]),
        ov.prod((j, (j != i) & (i < 3)), E[i, j] + y[i, j]),
        ov.sum(k, k) + ov.sum(s, s),
        ov.abs(N) + ov.ceil(M) * ov.floor(N) - ov.ln(N) / ov.log10(M) + ov.log2(N),
        N**2 % M + ov.min(N, M, 1) + ov.max(M, 2.0),
        e.len_at(0) + E[i].len_at(0) + d.len_at(0),
        z[0] + y[0, 1] * 3,
        (x[0] <= 1) | ((N == 2) ^ (M > 1)),
        x[1] >= N,
    ]
    c = ov.Constraint("c", x[j] + y[i, j] <= d[i], forall=[i, (j, j != i)])
    t = ov.CustomPenaltyTerm("t", (x[i] - 1) ** 2, forall=[(i, i > 0)])
    p = ov.Problem("p", sense=ov.ProblemSense.MAXIMIZE)
    p += ov.sum(i, x[i])
    p += c
    p += t
    p += ov.Constraint("", x[0] == 1)
    objects += [c, t, p]
    return [ov.to_protobuf(o) for o in objects]


def mutate(rng, data, pool):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        op = rng.randrange(7)
        pos = rng.randrange(len(data) + 1)
        if op == 0 and data:  # flip a bit
            p = rng.randrange(len(data))
            data[p] ^= 1 << rng.randrange(8)
        elif op == 1 and data:  # a small value, as ids, kinds and lengths are
            data[rng.randrange(len(data))] = rng.randrange(16)
        elif op == 2:  # insert random bytes
            data[pos:pos] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 6)))
        elif op == 3 and data:  # delete a slice
            del data[pos : pos + rng.randint(1, 8)]
        elif op == 4:  # truncate
            del data[pos:]
        elif op == 5:  # splice in a slice of another encoding
            other = rng.choice(pool)
            a = rng.randrange(len(other))
            data[pos:pos] = other[a : a + rng.randint(1, 24)]
        elif data:  # duplicate a slice
            a = rng.randrange(len(data))
            data[pos:pos] = data[a : a + rng.randint(1, 24)]
    return bytes(data)


def random_node(rng, n):
    """One node of any kind whose ids, kinds and counts are small, so that they often make sense."""

    def ref():
        return rng.randrange(n + 2)

    def refs():
        return [ref() for _ in range(rng.randrange(4))]

    def small():
        return rng.randrange(10)

    def name():
        return rng.choice("abijxyN")

    def bound():
        return (small(), ref()) if rng.random() < 0.8 else None

    kind = rng.randrange(12)
    if kind == 0:
        return w.number_lit(rng.randrange(4), rng.choice([0, 1, 2, 7, 2**64 - 1, 4607182418800017408]))
    if kind == 1:
        return w.placeholder(name(), rng.randrange(4))
    if kind == 2:
        return w.decision_var(rng.randrange(7), name(), refs(), bound(), bound())
    if kind == 3:
        return w.array_length(small(), ref(), rng.randrange(3))
    if kind == 4:
        return w.unary(rng.randrange(8), ref())
    if kind == 5:
        return w.binary(small(), ref(), ref())
    if kind == 6:
        return w.commutative(small(), refs())
    if kind == 7:
        if rng.random() < 0.5:
            return w.element_range(name(), ref(), ref(), rng.randrange(3))
        return w.element_bound(name(), small(), ref(), rng.randrange(3))
    if kind == 8:
        return w.subscript(rng.randrange(3), rng.randrange(5), ref(), refs())
    if kind == 9:
        condition = ref() if rng.random() < 0.5 else None
        return w.reduction(rng.randrange(4), ref(), ref(), condition, rng.random() < 0.9)
    if kind == 10:
        return w.element_no_set(name())
    return w.EMPTY_NODE


def random_nodes(rng):
    n = rng.randint(1, 12)
    nodes = [random_node(rng, k) for k in range(n)]
    root = rng.randrange(n + 1) if rng.random() < 0.1 else n - 1
    if rng.random() < 0.8:
        return w.expr_header(nodes, root)
    # a constraint or a penalty term whose forall list indexes the nodes
    indices = b"".join(
        w.fb(1, w.fv(1, rng.randrange(n + 1)) + (w.fv(2, rng.randrange(n + 1)) if rng.random() < 0.4 else b""))
        for _ in range(rng.randrange(3))
    )
    forall = w.fb(6 if rng.random() < 0.5 else 4, indices + b"".join(w.fb(2, node) for node in nodes))
    side = w.expr([w.decision_var(1, "x")])
    if forall[0] == w.key(6, 2)[0]:
        body = w.fb(4, w.fb(2, "c") + w.fv(3, rng.randrange(5)) + w.fb(4, side) + w.fb(5, w.expr(nodes, root)) + forall)
    else:
        body = w.fb(5, w.fb(2, "t") + w.fb(3, side) + forall)
    return w.header(body)


def exercise(obj):
    # What came back is a well-formed object: it prints and writes again.
    str(obj)
    repr(obj)
    obj._repr_latex_()
    again = ov.from_protobuf(ov.to_protobuf(obj))
    assert type(again) is type(obj)
    if isinstance(obj, ov.Problem):
        assert again._repr_latex_() == obj._repr_latex_()
        assert list(again.constraints) == list(obj.constraints)
    else:
        assert repr(again) == repr(obj)


def test_random_and_mutated_bytes():
    rng = random.Random(SEED)
    pool = corpus()
    for data in pool:
        exercise(ov.from_protobuf(data))
    accepted = 0
    for _ in range(CASES):
        r = rng.random()
        if r < 0.1:
            data = bytes(rng.randrange(256) for _ in range(rng.randrange(64)))
        elif r < 0.55:
            data = random_nodes(rng)
        else:
            data = mutate(rng, rng.choice(pool), pool)
        try:
            obj = ov.from_protobuf(data)
        except EXPECTED:
            continue
        accepted += 1
        exercise(obj)
    # Both outcomes are well represented.
    assert CASES // 50 < accepted < CASES // 2
