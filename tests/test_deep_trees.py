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


# The elements of a chain of sets are free, which a constraint without forall refuses.
MODERATE = [
    (shape, walk)
    for shape in CHAINS
    for walk in WALKS
    if not (shape == "element_sets" and walk == "constraint")
]


@pytest.mark.parametrize("shape, walk", MODERATE)
def test_trees_thousands_of_levels_deep_are_walked(shape, walk):
    WALKS[walk](chain(shape, 2000))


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
    c = conditions(300_000)
    yield c
    del c


CONDITION_WALKS = ["str", "repr", "latex", "is_same", "extract_nodes", "extract_variables", "to_protobuf"]


@pytest.mark.parametrize("walk", CONDITION_WALKS)
def test_deep_conditions_are_walked_or_raise_recursion_error(walk, deep_condition):
    try:
        WALKS[walk](deep_condition)
    except RecursionError:
        pass


def test_a_sum_over_a_condition_too_deep_to_check_raises_recursion_error(deep_condition):
    with pytest.raises(RecursionError):
        ov.sum((i, deep_condition), a[i])
