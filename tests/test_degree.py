import pytest

import orvalis as ov

import _nested_elements as nested

QUERIES = [ov.is_linear, ov.is_quadratic, ov.is_higher_order, ov.is_dynamic_degree]

CONSTANT = (False, False, False, False)
LINEAR = (True, False, False, False)
QUADRATIC = (False, True, False, False)
HIGHER = (False, False, True, False)
DYNAMIC = (False, False, False, True)

x = ov.BinaryVar("x")
y = ov.BinaryVar("y")
z = ov.IntegerVar("z", lower_bound=0, upper_bound=5)
v = ov.BinaryVar("v", shape=[10])
n = ov.Placeholder("n")
a = ov.Placeholder("a")
b = ov.Placeholder("b")
S = ov.Placeholder("S", ndim=1)
i = ov.Element("i", belong_to=(0, 10))
k = ov.Element("k", belong_to=(0, n))
s = ov.Element("s", belong_to=S)


def with_x(expr):
    """The expression with the placeholders `a` and `b` turned into the variables `x` and `y`.

    Powers, remainders, minima and maxima of decision variables, which the operators refuse,
    are built this way: replacement rebuilds them without checks.
    """
    return ov.replace(expr, lambda node: x if ov.is_same(node, a) else y if ov.is_same(node, b) else node)


def r(lo, hi):
    return ov.Element("r", belong_to=(lo, hi))


CASES = [
    ("int", lambda: 5, CONSTANT),
    ("float", lambda: 2.5, CONSTANT),
    ("placeholder", lambda: n, CONSTANT),
    ("element", lambda: i, CONSTANT),
    ("array length", lambda: S.len_at(0), CONSTANT),
    ("unary of placeholder", lambda: ov.abs(n) + ov.ln(n), CONSTANT),
    ("x", lambda: x, LINEAR),
    ("integer var", lambda: 3 * z + 1, LINEAR),
    ("x[i]", lambda: v[i], LINEAR),
    ("placeholder subscript", lambda: S[i], CONSTANT),
    ("x + y", lambda: x + y + n, LINEAR),
    ("x * y", lambda: x * y, QUADRATIC),
    ("x * x", lambda: x * x, QUADRATIC),
    ("x * y * z", lambda: x * y * z, HIGHER),
    ("x ** 3", lambda: x**3, HIGHER),
    ("x ** 2 + y", lambda: x**2 + y, QUADRATIC),
    ("x ** 0.5", lambda: x**0.5, LINEAR),
    # The power's own degree is 0.5; inside a sum only the term's degree counts.
    ("x ** 0.5 + 1", lambda: x**0.5 + 1, CONSTANT),
    ("x ** n", lambda: with_x(a**n), DYNAMIC),
    ("x ** n + 1", lambda: with_x(a**n + 1), DYNAMIC),
    ("2 * x ** n", lambda: with_x(2 * a**n), DYNAMIC),
    ("(x * y) ** n", lambda: with_x((a * b) ** n), DYNAMIC),
    ("x ** -1", lambda: with_x(a**-1), LINEAR),
    ("x % 2", lambda: with_x(a % 2), LINEAR),
    ("2 % x", lambda: with_x(2 % a), LINEAR),
    ("(x * y) % 2", lambda: with_x((a * b) % 2), QUADRATIC),
    ("min", lambda: with_x(ov.min(a, a * b)), QUADRATIC),
    ("max", lambda: with_x(ov.max(a, 1)), LINEAR),
    ("max of constants", lambda: ov.max(n, 1), CONSTANT),
    ("sum over range", lambda: ov.sum(i, v[i]), LINEAR),
    ("sum over placeholder", lambda: ov.sum(s, v[s]), LINEAR),
    ("sum of products", lambda: ov.sum(i, v[i] * y), QUADRATIC),
    ("prod over [0, 3)", lambda: ov.prod(r(0, 3), v[r(0, 3)]), HIGHER),
    ("prod over [0, 2)", lambda: ov.prod(r(0, 2), v[r(0, 2)]), QUADRATIC),
    ("prod over [1, 2)", lambda: ov.prod(r(1, 2), v[r(1, 2)]), LINEAR),
    ("prod over [0.5, 2.5)", lambda: ov.prod(r(0.5, 2.5), v[r(0.5, 2.5)]), QUADRATIC),
    ("prod over [0, n)", lambda: ov.prod(k, v[k]), DYNAMIC),
    ("prod over a placeholder set", lambda: ov.prod(s, v[s]), DYNAMIC),
    ("conditional prod", lambda: ov.prod((r(0, 3), r(0, 3) != 1), v[r(0, 3)]), HIGHER),
    ("prod of constants", lambda: ov.prod(k, S[k]), DYNAMIC),
    ("sum of a dynamic prod", lambda: ov.sum(i, ov.prod(k, v[k])), DYNAMIC),
]


@pytest.mark.parametrize("make, expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_degree_classes(make, expected):
    expr = make()
    assert tuple(q(expr) for q in QUERIES) == expected


def test_expr_by_keyword():
    assert ov.is_linear(expr=x) is True
    assert ov.is_dynamic_degree(expr=x) is False


def test_argument_is_not_changed():
    expr = x * y
    ov.is_quadratic(expr)
    assert ov.is_same(expr, x * y)


@pytest.mark.parametrize("query", QUERIES, ids=lambda q: q.__name__)
@pytest.mark.parametrize(
    "value",
    ["x", None, [x], x <= 1, ov.Placeholder("P", ndim=1), ov.Problem("p")],
    ids=["str", "None", "list", "condition", "array placeholder", "problem"],
)
def test_unconvertible_argument(query, value):
    with pytest.raises(TypeError) as e:
        query(value)
    assert str(e.value) == "argument 'expr': failed to convert into expression."
    assert type(e.value) is TypeError


def test_modeling_error_of_conversion_passes_unchanged():
    with pytest.raises(ov.ModelingError) as e:
        ov.is_linear(v[:])
    assert str(e.value) == (
        "dummy indexed BinaryVar with name 'v' must be called the `sum` or `prod` method to be converted into an expression."
    )


@pytest.mark.parametrize("query", QUERIES, ids=lambda q: q.__name__)
def test_argument_count(query):
    with pytest.raises(TypeError, match=query.__name__ + r"\(\) missing 1 required positional argument: 'expr'"):
        query()
    with pytest.raises(TypeError, match="takes 1 positional argument but 2 were given"):
        query(x, y)


def test_surface():
    for q, head in [
        (ov.is_linear, "Return true if the given expression is linear."),
        (ov.is_quadratic, "Return true if the given expression is quadratic."),
        (ov.is_higher_order, "Return true if the degree of the given expression is higher than 2."),
        (ov.is_dynamic_degree, "Return true if degree of the expression is not determined statically."),
    ]:
        assert q.__text_signature__ == "(expr)"
        assert q.__doc__.startswith(head + "\n")
        assert "Args\n" in q.__doc__ and "Returns\n" in q.__doc__
        assert q.__module__ is None
    assert "prod(i, x[i])" in ov.is_dynamic_degree.__doc__


@pytest.mark.parametrize("query", QUERIES, ids=lambda q: q.__name__)
def test_deep_tree_raises_recursion_error(query):
    e = ov.NumberLit(1)
    for _ in range(200_000):
        e = pow(e, 2, 3)
    with pytest.raises(RecursionError):
        query(e)


# Element sets that hold sums over other elements, level upon level (see _nested_elements).
@pytest.mark.parametrize("shape", nested.SHAPES)
def test_nested_element_sets(shape):
    (shallow, deep), = nested.run(["degree"], shape, [3, nested.DEEP]).values()
    assert deep == shallow == [True, True, True]
