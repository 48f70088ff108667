"""Every walk over expression trees, on deep trees: trees a few thousand levels deep are walked,
and trees too deep for the stack raise RecursionError instead of ending the process."""

import functools

import pytest

import orvalis as ov

N = ov.Placeholder("N")
a = ov.Placeholder("a", ndim=1)
x = ov.BinaryVar("x", shape=(N,))
i = ov.Element("i", belong_to=(0, N))


def identity(node):
    return node


def objective(e):
    p = ov.Problem("p")
    p += e
    return p


# Each walk, as an operation on an expression.
WALKS = {
    "str": str,
    "repr": repr,
    "latex": lambda e: e._repr_latex_(),
    "is_same": lambda e: ov.is_same(e, e),
    "extract_nodes": lambda e: ov.extract_nodes(e, ov.NumberLit),
    "extract_variables": ov.extract_variables,
    "is_linear": ov.is_linear,
    "to_protobuf": ov.to_protobuf,
    "replace": lambda e: ov.replace(e, identity),
    "objective": objective,
    "constraint": lambda e: ov.Constraint("c", x[0] + e <= 1),
}


def remainders_of_powers(depth):
    e = ov.NumberLit(1)
    for _ in range(depth):
        e = pow(e, 2, 3)
    return e


def exponents(depth):
    e = ov.min(1)
    for _ in range(depth):
        e = 2**e
    return e


def absolute_values(depth):
    e = N
    for _ in range(depth):
        e = ov.abs(e)
    return e


def sums(depth):
    e = N + 1
    for _ in range(depth):
        e = ov.sum(i, e)
    return e


def conditions(depth):
    c = i == 0
    for k in range(depth):
        c = (c & (i == k)) if k % 2 else (c | (i == k))
    return c


def condition_of_a_sum(depth):
    return ov.sum((i, conditions(depth)), a[i])


def element_sets(depth):
    """The length of an element whose set is an element whose set is ... a placeholder."""
    e = ov.Element("e0", belong_to=ov.Placeholder("E", ndim=depth + 2))
    for k in range(depth):
        e = ov.Element(f"e{k + 1}", belong_to=e)
    return e.len_at(0)


CHAINS = {
    f.__name__: f for f in (remainders_of_powers, exponents, absolute_values, sums, condition_of_a_sum, element_sets)
}


@functools.cache
def chain(name, depth):
    return CHAINS[name](depth)


# The texts of each chain at a depth, built here: (str, repr, LaTeX without its $$ frame).
I_REPR = "Element(name='i', belong_to=(NumberLit(value=0), Placeholder(name='N', ndim=0)))"
N_REPR = "Placeholder(name='N', ndim=0)"


def condition_texts(depth):
    """str, repr and LaTeX of conditions(depth): each level wraps the one below in parentheses."""
    ops = [(" or ", " | ", " \\lor "), (" and ", " & ", " \\land ")]
    s, r, t = "i == 0", f"{I_REPR} == NumberLit(value=0)", "i = 0"
    opens = depth - 1
    s_rest = "".join(f"){ops[k % 2][0]}i == {k}" for k in range(1, depth))
    r_rest = "".join(f"){ops[k % 2][1]}{I_REPR} == NumberLit(value={k})" for k in range(1, depth))
    t_rest = "".join(f"\\right){ops[k % 2][2]}i = {k}" for k in range(1, depth))
    return (
        "(" * opens + s + ops[0][0] + s + s_rest,
        "(" * opens + r + ops[0][1] + r + r_rest,
        "\\left(" * opens + t + ops[0][2] + t + t_rest,
    )


def texts(shape, d):
    if shape == "remainders_of_powers":
        return (
            "(" * (d - 1) + "1 ** 2 % 3" + ") ** 2 % 3" * (d - 1),
            "(" * (d - 1) + "NumberLit(value=1)" + " ** NumberLit(value=2) % NumberLit(value=3))" * (d - 1)
            + " ** NumberLit(value=2) % NumberLit(value=3)",
            "\\left(" * (d - 1) + "1^{2} \\bmod 3" + "\\right)^{2} \\bmod 3" * (d - 1),
        )
    if shape == "exponents":
        return (
            "2 ** (" * (d - 1) + "2 ** min(1)" + ")" * (d - 1),
            "NumberLit(value=2) ** (" * (d - 1) + "NumberLit(value=2) ** min(NumberLit(value=1))" + ")" * (d - 1),
            "2^{" * d + "\\min\\left(1\\right)" + "}" * d,
        )
    if shape == "absolute_values":
        return "|" * d + "N" + "|" * d, "abs(" * d + N_REPR + ")" * d, "\\left| " * d + "N" + " \\right|" * d
    if shape == "sums":
        return (
            "sum(i in [0..N), " * d + "(N + 1)" + ")" * d,
            f"sum({I_REPR}, " * d + f"({N_REPR} + NumberLit(value=1))" + ")" * d,
            "\\sum_{i = 0}^{N - 1} " * d + "\\left(N + 1\\right)",
        )
    if shape == "condition_of_a_sum":
        s, r, t = condition_texts(d)
        return (
            f"sum(i in [0..N) s.t. {s}, a[i])",
            f"sum({I_REPR}, {r}, Placeholder(name='a', ndim=1)[{I_REPR}])",
            f"\\sum_{{\\substack{{i = 0\\\\{t}}}}}^{{N - 1}} a_{{i}}",
        )
    assert shape == "element_sets"
    inner = f"Placeholder(name='E', ndim={d + 2})"
    for k in range(d + 1):
        inner = f"Element(name='e{k}', belong_to={inner})"
    return f"len(e{d}, 0)", f"ArrayLength(array={inner}, axis=0)", f"\\mathrm{{len}}\\left(e{d}, 0\\right)"


# The nodes of each chain at a depth: how many of its repeated class, and of number literals.
REPEATED = {
    "remainders_of_powers": (ov.ModOp, lambda d: d, lambda d: 2 * d + 1),
    "exponents": (ov.PowOp, lambda d: d, lambda d: d + 1),
    "absolute_values": (ov.AbsOp, lambda d: d, lambda d: 0),
    "sums": (ov.SumOp, lambda d: d, lambda d: d + 1),
    "condition_of_a_sum": (ov.EqualOp, lambda d: d + 1, lambda d: 2 * d + 4),
    "element_sets": (ov.Element, lambda d: d + 1, lambda d: 0),
}

# What extract_variables finds, as (class, name) in the order found.
VARIABLES = {
    "remainders_of_powers": lambda d: [],
    "exponents": lambda d: [],
    "absolute_values": lambda d: [("Placeholder", "N")],
    "sums": lambda d: [("Element", "i"), ("Placeholder", "N")],
    "condition_of_a_sum": lambda d: [("Element", "i"), ("Placeholder", "N"), ("Placeholder", "a")],
    "element_sets": lambda d: [("ArrayLength", None)] + [("Element", f"e{k}") for k in range(d, -1, -1)]
    + [("Placeholder", "E")],
}


def named(nodes):
    return [(type(n).__name__, getattr(n, "name", None)) for n in nodes]


def check_walk(walk, shape, e, depth):
    """Runs the walk on the chain e of `shape` and depth `depth`, and checks its result."""
    text, rep, latex = texts(shape, depth)
    got = WALKS[walk](e)
    if walk == "str":
        assert got == text
    elif walk == "repr":
        assert got == rep
    elif walk == "latex":
        assert got == f"$$\\displaystyle {latex}$$"
    elif walk == "is_same":
        assert got is True
        assert ov.is_same(e, CHAINS[shape](depth))  # the same tree, built again
        assert not ov.is_same(e, CHAINS[shape](depth - 1))
    elif walk == "extract_nodes":
        cls, repeated, literals = REPEATED[shape]
        assert len(got) == literals(depth)
        assert len(ov.extract_nodes(e, cls)) == repeated(depth)
    elif walk == "extract_variables":
        assert named(got) == VARIABLES[shape](depth)
    elif walk == "is_linear":
        assert got is False  # placeholders and numbers only, none of them a decision variable
    elif walk == "to_protobuf":
        back = ov.from_protobuf(got)
        assert ov.is_same(back, e) and str(back) == text
    elif walk == "replace":
        assert got is not e and ov.is_same(got, e) and str(got) == text
    elif walk == "objective":
        assert ov.is_same(got.objective, e)
    else:
        assert walk == "constraint"
        assert ov.is_same(got.left, x[0] + e) and str(got.right) == "1"


@pytest.mark.parametrize("shape", CHAINS)
@pytest.mark.parametrize("depth", [1, 2, 3])
def test_texts_built_here_match_shallow_chains(shape, depth):
    # The texts that the deep chains are checked against, on chains short enough to read.
    e = CHAINS[shape](depth)
    text, rep, latex = texts(shape, depth)
    assert (str(e), repr(e), e._repr_latex_()) == (text, rep, f"$$\\displaystyle {latex}$$")


# The elements of a chain of sets are free, which a constraint without forall refuses.
MODERATE = [
    (shape, walk)
    for shape in CHAINS
    for walk in WALKS
    if not (shape == "element_sets" and walk == "constraint")
]


@pytest.mark.parametrize("shape, walk", MODERATE)
def test_trees_thousands_of_levels_deep_are_walked(shape, walk):
    check_walk(walk, shape, chain(shape, 2000), 2000)


@pytest.fixture(scope="module")
def too_deep():
    """Nested on the side that every walk takes first, so no walk can finish it in constant stack."""
    e = remainders_of_powers(200_000)
    yield e
    del e


@pytest.mark.parametrize("walk", WALKS)
def test_a_tree_too_deep_raises_recursion_error(walk, too_deep):
    with pytest.raises(RecursionError):
        WALKS[walk](too_deep)
    assert str(pow(N, 2, 3)) == "N ** 2 % 3"


@pytest.fixture(scope="module")
def deep_condition():
    """Or and and in turn, 600,000 levels over two shared comparisons: each level takes stack
    in every walk of a condition, at several times the depth that a 16 MiB stack holds."""
    first, second = i == 0, i == 1
    c = first
    for k in range(600_000):
        c = (c & second) if k % 2 else (c | first)
    yield c
    del c


CONDITION_WALKS = ["str", "repr", "latex", "is_same", "extract_nodes", "extract_variables", "to_protobuf"]


@pytest.mark.parametrize("walk", CONDITION_WALKS)
def test_conditions_thousands_of_levels_deep_are_walked(walk):
    c = conditions(2000)
    text, rep, latex = condition_texts(2000)
    got = WALKS[walk](c)
    if walk == "str":
        assert got == text
    elif walk == "repr":
        assert got == rep
    elif walk == "latex":
        assert got == f"$$\\displaystyle {latex}$$"
    elif walk == "is_same":
        assert got is True and ov.is_same(c, conditions(2000)) and not ov.is_same(c, conditions(1999))
    elif walk == "extract_nodes":
        # a number in each comparison and the 0 of the range of i in each
        assert len(got) == 2 * 2001 and len(ov.extract_nodes(c, ov.EqualOp)) == 2001
        assert len(ov.extract_nodes(c, (ov.AndOp, ov.OrOp))) == 2000
    elif walk == "extract_variables":
        assert named(got) == [("Element", "i"), ("Placeholder", "N")]
    else:
        back = ov.from_protobuf(got)
        assert ov.is_same(back, c) and str(back) == text


@pytest.mark.parametrize("walk", CONDITION_WALKS)
def test_conditions_too_deep_raise_recursion_error(walk, deep_condition):
    with pytest.raises(RecursionError):
        WALKS[walk](deep_condition)
    assert str((i == 0) | (i == 1)) == "i == 0 or i == 1"


def test_a_sum_over_a_condition_too_deep_to_check_raises_recursion_error(deep_condition):
    with pytest.raises(RecursionError):
        ov.sum((i, deep_condition), a[i])
