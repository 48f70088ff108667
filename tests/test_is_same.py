import pytest

import orvalis as ov

import _nested_elements as nested

x = ov.BinaryVar("x")
y = ov.BinaryVar("y")
n = ov.Placeholder("n")
i = ov.Element("i", belong_to=(0, n))
v = ov.BinaryVar("v", shape=[n])


def problem(constraint_name="c", sense=ov.ProblemSense.MINIMIZE):
    p = ov.Problem("p", sense=sense)
    p += ov.sum(i, v[i])
    p += ov.Constraint(constraint_name, v[i] <= 1, forall=i)
    p += ov.CustomPenaltyTerm("q", (x + y - 1) ** 2)
    return p


SAME = [
    ("int and float", lambda: 1, lambda: 1.0),
    ("literals", lambda: ov.NumberLit(2), lambda: 2),
    ("expressions", lambda: x + 2 * y, lambda: x + 2 * y),
    ("placeholder latex and description", lambda: ov.Placeholder("a", latex="A", description="d"), lambda: ov.Placeholder("a")),
    ("array placeholders", lambda: ov.Placeholder("a", ndim=2), lambda: ov.Placeholder("a", ndim=2, latex="A")),
    ("array elements", lambda: ov.Element("e", belong_to=ov.Placeholder("E", ndim=2)), lambda: ov.Element("e", belong_to=ov.Placeholder("E", ndim=2))),
    ("array decision vars", lambda: ov.IntegerVar("z", shape=[3], lower_bound=0, upper_bound=n), lambda: ov.IntegerVar("z", shape=[3], lower_bound=0, upper_bound=n, description="d")),
    ("array subscripts", lambda: ov.Placeholder("a", ndim=2)[i], lambda: ov.Placeholder("a", ndim=2)[i]),
    ("comparisons", lambda: x <= 1, lambda: x <= 1.0),
    ("logical", lambda: (i != 1) & (i != 2), lambda: (i != 1) & (i != 2)),
    ("constraints", lambda: ov.Constraint("c", v[i] <= 1, forall=i), lambda: ov.Constraint("c", v[i] <= 1, forall=i)),
    ("penalty terms", lambda: ov.CustomPenaltyTerm("q", x), lambda: ov.CustomPenaltyTerm("q", x)),
    ("problems", problem, problem),
    ("empty lists", lambda: [], lambda: []),
    ("lists", lambda: [x, y], lambda: [x, y]),
    ("list and tuple", lambda: [x, 1], lambda: (x, 1.0)),
    ("generators", lambda: (e for e in [x, n]), lambda: iter([x, n])),
]

DIFFERENT = [
    ("numbers", lambda: 1, lambda: 2),
    ("variable and number", lambda: x, lambda: 1),
    ("placeholder dimensions", lambda: ov.Placeholder("a"), lambda: ov.Placeholder("a", ndim=2)),
    ("placeholder names", lambda: ov.Placeholder("a", ndim=1), lambda: ov.Placeholder("b", ndim=1)),
    ("decision var kinds", lambda: x, lambda: ov.IntegerVar("x", lower_bound=0, upper_bound=1)),
    ("subscript latex", lambda: v[i], lambda: _with_latex(v[i], "v_i")),
    ("comparison kinds", lambda: x <= 1, lambda: x >= 1),
    ("comparison and logical", lambda: i <= 1, lambda: (i <= 1) | (i >= 3)),
    ("constraint names", lambda: ov.Constraint("c", x <= 1), lambda: ov.Constraint("d", x <= 1)),
    ("constraint forall", lambda: ov.Constraint("c", v[i] <= 1, forall=i), lambda: ov.Constraint("c", v[i] <= 1, forall=(i, i != 0))),
    ("problem constraint name", problem, lambda: problem("d")),
    ("problem sense", problem, lambda: problem(sense=ov.ProblemSense.MAXIMIZE)),
    ("lists", lambda: [x, 1], lambda: [x, 2]),
]


def _with_latex(obj, latex):
    obj.set_latex(latex)
    return obj


@pytest.mark.parametrize("src, dst", [c[1:] for c in SAME], ids=[c[0] for c in SAME])
def test_same(src, dst):
    assert ov.is_same(src(), dst()) is True
    assert ov.is_same(dst=dst(), src=src()) is True


@pytest.mark.parametrize("src, dst", [c[1:] for c in DIFFERENT], ids=[c[0] for c in DIFFERENT])
def test_different(src, dst):
    assert ov.is_same(src(), dst()) is False


def test_scalar_and_array_placeholder_are_compared_by_class():
    assert ov.is_same(ov.Placeholder("a"), ov.Placeholder("a", ndim=1)) is False
    assert ov.is_same(ov.Placeholder("a", ndim=1), ov.Placeholder("a")) is False


def test_different_kinds_that_are_not_iterable():
    with pytest.raises(TypeError) as e:
        ov.is_same(problem(), ov.Constraint("c", x <= 1))
    assert str(e.value) == "the type of src (= orvalis.Problem) is different from the type of dst (= orvalis.Constraint)"
    with pytest.raises(TypeError) as e:
        ov.is_same(ov.Placeholder("a", ndim=1), ov.Element("e", belong_to=ov.Placeholder("E", ndim=2)))
    assert str(e.value) == "the type of src (= orvalis.Placeholder) is different from the type of dst (= orvalis.Element)"


@pytest.mark.parametrize(
    "value, type_name",
    [(None, "NoneType"), (ov.ProblemSense.MINIMIZE, "orvalis.ProblemSense"), (v[:], "orvalis.DummyIndexedVar")],
)
def test_unsupported_equal_types(value, type_name):
    with pytest.raises(TypeError) as e:
        ov.is_same(value, value)
    assert str(e.value) == "Type of src (=" + type_name + ") and/or dst (=" + type_name + ") not supported"


def test_iterable_against_non_iterable():
    with pytest.raises(TypeError) as e:
        ov.is_same([x], x)
    assert str(e.value) == "the type of src (= list) is different from the type of dst (= orvalis.BinaryVar)"


@pytest.mark.parametrize(
    "src, dst, longer",
    [([x], [], "src"), ([], [x], "dst"), ([x, y], [x], "src"), ((x,), [x, y, 1], "dst")],
)
def test_sizes_differ(src, dst, longer):
    with pytest.raises(TypeError) as e:
        ov.is_same(src, dst)
    assert str(e.value) == "Iterables were not of the same size, " + longer + " is longer"


def test_first_difference_wins_over_size():
    assert ov.is_same([x, 1, y], [x, 2]) is False


@pytest.mark.parametrize(
    "src, dst, k, ta, tb",
    [
        ("ab", "ab", 0, "str", "str"),
        ([x, [x]], [x, [x]], 1, "list", "list"),
        ([x, None], [x, 1], 1, "NoneType", "int"),
        ([problem()], [ov.Constraint("c", x <= 1)], 0, "orvalis.Problem", "orvalis.Constraint"),
    ],
)
def test_unsupported_items(src, dst, k, ta, tb):
    with pytest.raises(TypeError) as e:
        ov.is_same(src, dst)
    assert str(e.value) == (
        "type at position " + str(k) + " of src, dst iterables (src[" + str(k) + "] = " + ta + ",  dst[i] = " + tb
        + ") differ or are unsupported"
    )


class Boom(Exception):
    pass


def failing_after(items, exc):
    yield from items
    raise exc


def test_iteration_errors():
    with pytest.raises(Boom, match="src"):
        ov.is_same(failing_after([x], Boom("src")), failing_after([x], Boom("dst")))
    with pytest.raises(Boom, match="dst"):
        ov.is_same([x, y], failing_after([x], Boom("dst")))
    # An error on one side where the other has ended counts as an item.
    with pytest.raises(TypeError, match="^Iterables were not of the same size, src is longer$"):
        ov.is_same(failing_after([x], Boom("src")), [x])
    with pytest.raises(TypeError, match="^Iterables were not of the same size, dst is longer$"):
        ov.is_same([x], failing_after([x], Boom("dst")))


def test_iterator_not_asked_after_the_answer():
    pulled = []

    def gen():
        for item in [x, 1, y, y]:
            pulled.append(item)
            yield item

    assert ov.is_same(gen(), [x, 2, y, y]) is False
    assert len(pulled) == 2


def test_type_comparison_error_passes_unchanged():
    class Meta(type):
        def __eq__(cls, other):
            raise Boom("eq")

        __hash__ = type.__hash__

    A = Meta("A", (), {})
    B = Meta("B", (), {})
    with pytest.raises(Boom, match="eq"):
        ov.is_same(A(), B())


def test_arguments_and_surface():
    with pytest.raises(TypeError, match=r"is_same\(\) missing 1 required positional argument: 'dst'"):
        ov.is_same(x)
    assert ov.is_same.__text_signature__ == "(src, dst)"
    doc = ov.is_same.__doc__
    assert doc.startswith("Return true if `src` and `dst` are the same object")
    assert "TypeError" in doc and "description" in doc



# Element sets that hold sums over other elements, level upon level (see _nested_elements): equal
# chains built apart, chains that differ at their foot only, and a problem against a copy.
@pytest.mark.parametrize("shape", nested.SHAPES)
def test_nested_element_sets(shape):
    (shallow, deep), = nested.run(["is_same"], shape, [3, nested.DEEP]).values()
    # A placeholder's shape takes no part in equality.
    assert deep == shallow == [True, shape == "shape", True]
