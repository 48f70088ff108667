import pytest

import orvalis as ov
from _tree_shape import shape

# class, operator words, symbol, builder, text separator, LaTeX separator
TABLE = [
    (ov.EqualOp, "equal", "==", lambda l, r: l == r, " == ", " = "),
    (ov.NotEqualOp, "not equal", "!=", lambda l, r: l != r, " != ", " \\neq "),
    (ov.LessThanOp, "less than", "<", lambda l, r: l < r, " < ", " < "),
    (ov.LessThanEqualOp, "less than equal", "<=", lambda l, r: l <= r, " <= ", " \\leq "),
    (ov.GreaterThanOp, "greater than", ">", lambda l, r: l > r, " > ", " > "),
    (ov.GreaterThanEqualOp, "greater than equal", ">=", lambda l, r: l >= r, " >= ", " \\geq "),
]
IDS = [t[0].__name__ for t in TABLE]
X = ("Placeholder", "x")
Y = ("Placeholder", "y")
ONE = ("NumberLit", 1, "int")
TWO = ("NumberLit", 2, "int")


@pytest.fixture
def x():
    return ov.Placeholder("x")


@pytest.fixture
def y():
    return ov.Placeholder("y")


@pytest.fixture
def e(x):
    return x == 1


@pytest.fixture
def f(y):
    return y <= 2


@pytest.mark.parametrize("cls, words, symbol, build, text, latex", TABLE, ids=IDS)
def test_docstring(cls, words, symbol, build, text, latex):
    n = cls.__name__
    assert cls.__doc__ == "\n".join(
        [
            f"A class for representing the {words} operator",
            "",
            f"The `{n}` class is used to represent the {words} operator (`{symbol}`).",
            "The number of dimensions of each operand is zero.",
            "",
            "Attributes",
            "-----------",
            "- `left`: The left-hand operand.",
            "- `right`: The right-hand operand.",
            "",
            "Note",
            "-----",
            f"The `{n}` class does not have a constructor.",
        ]
    )
    assert cls.__text_signature__ is None
    assert cls.__module__ == "orvalis"


@pytest.mark.parametrize("cls, words, symbol, build, text, latex", TABLE, ids=IDS)
def test_built_by_operator_with_sides(cls, words, symbol, build, text, latex, x):
    node = build(x, 1)
    assert type(node) is cls
    assert shape(node.left) == X
    assert shape(node.right) == ONE


@pytest.mark.parametrize("cls", [t[0] for t in TABLE], ids=IDS)
def test_no_constructor(cls):
    with pytest.raises(TypeError) as err:
        cls()
    assert str(err.value) == "No constructor defined"


def test_sides_are_new_objects_on_every_read(e):
    assert e.left is not e.left
    side = e.left
    side.set_latex("X")
    assert e.left._repr_latex_() != "$$\\displaystyle X$$"
    for name in ("left", "right"):
        with pytest.raises(AttributeError):
            setattr(e, name, 1)


@pytest.mark.parametrize(
    "op, cls",
    [(lambda p, q: p & q, "AndOp"), (lambda p, q: p | q, "OrOp"), (lambda p, q: p ^ q, "XorOp")],
)
def test_connectives_hold_two_terms_in_written_order(op, cls, e, f):
    assert shape(op(e, f)) == (cls, (("EqualOp", X, ONE), ("LessThanEqualOp", Y, TWO)))
    assert shape(op(f, e)) == (cls, (("LessThanEqualOp", Y, TWO), ("EqualOp", X, ONE)))


def test_nested_and_duplicate_terms(e, f):
    E = ("EqualOp", X, ONE)
    F = ("LessThanEqualOp", Y, TWO)
    assert shape(e & (f | e)) == ("AndOp", (E, ("OrOp", (F, E))))
    assert shape(e & e) == ("AndOp", (E, E))


@pytest.mark.parametrize(
    "op",
    [
        lambda e, x: e & True,
        lambda e, x: e & 1,
        lambda e, x: e | None,
        lambda e, x: e ^ "c",
        lambda e, x: True & e,
        lambda e, x: 1 ^ e,
        lambda e, x: None | e,
        lambda e, x: e & x,
        lambda e, x: x & e,
        lambda e, x: e & ov.sum(ov.Element("i", belong_to=2), x),
        lambda e, x: e.__and__(1),
        lambda e, x: e.__ror__(1),
    ],
)
def test_connective_with_non_condition_raises(op, e, x):
    with pytest.raises(TypeError) as err:
        op(e, x)
    assert str(err.value) == "failed to convert into a conditional expression."


def test_connective_copies_keep_latex(e, f):
    e.set_latex("E")
    g = e & f
    assert g.terms[0]._repr_latex_() == "$$\\displaystyle E$$"
    assert g._repr_latex_() != "$$\\displaystyle E$$"
    e.set_latex("changed")
    assert g.terms[0]._repr_latex_() == "$$\\displaystyle E$$"


def test_connective_leaves_operands_and_rebinds(e, f):
    before = e
    e &= f
    assert type(e) is ov.AndOp
    assert shape(before) == ("EqualOp", X, ONE)
    assert shape(f) == ("LessThanEqualOp", Y, TWO)


def test_identity_equality_and_hashing(e, f, x):
    assert e == e
    assert not (e == (x == 1))
    assert e != (x == 1)
    assert not (e == 1)
    assert e != 1
    assert len({e, e}) == 1
    assert len({e, x == 1}) == 2
    assert {e: 1}[e] == 1
    assert hash(e) == hash(e)
    with pytest.raises(TypeError, match="not supported"):
        e < f  # noqa: B015
    with pytest.raises(TypeError, match="not supported"):
        e >= 1  # noqa: B015


@pytest.mark.parametrize(
    "op", [lambda e, x: e == x, lambda e, x: x == e, lambda e, x: x + e, lambda e, x: x < e], ids=["eq", "req", "add", "lt"]
)
def test_arithmetic_side_refuses_a_comparison(op, e, x):
    with pytest.raises(TypeError) as err:
        op(e, x)
    assert str(err.value) == "failed to convert into expression."


@pytest.mark.parametrize("op", [lambda e: -e, lambda e: ~e, abs, lambda e: e + 1, lambda e: 1 * e, lambda e: +e])
def test_no_arithmetic(op, e):
    with pytest.raises(TypeError, match="unsupported operand|bad operand"):
        op(e)


@pytest.mark.parametrize("cls, words, symbol, build, text, latex", TABLE, ids=IDS)
@pytest.mark.parametrize("probe", [bool, lambda c: not c, lambda c: 1 if c else 0, lambda c: c and 1])
def test_truth_value_refused(cls, words, symbol, build, text, latex, probe, x):
    with pytest.raises(TypeError) as err:
        probe(build(x, 1))
    assert str(err.value) == f"Converting {cls.__name__} to boolean is unsupported to avoid ambiguity and unexpected behavior."


def test_chained_comparison_asks_for_truth(x):
    with pytest.raises(TypeError) as err:
        0 <= x <= 5  # noqa: B015
    assert str(err.value) == (
        "Converting GreaterThanEqualOp to boolean is unsupported to avoid ambiguity and unexpected behavior."
    )


def test_set_latex(e):
    default = e._repr_latex_()
    assert e.set_latex("x = 1") is None
    assert e._repr_latex_() == "$$\\displaystyle x = 1$$"
    e.set_latex()
    assert e._repr_latex_() == default
    with pytest.raises(TypeError, match="^argument 'latex': "):
        e.set_latex(2)
    with pytest.raises(TypeError) as err:
        e.set_latex("a", "b")
    assert str(err.value) == "EqualOp.set_latex() takes from 0 to 1 positional arguments but 2 were given"


def test_comparison_is_accepted_as_condition_and_copied(e, x):
    i = ov.Element("i", belong_to=3)
    e.set_latex("E")
    s = ov.sum((i, e), x)
    assert type(s.condition) is ov.EqualOp
    assert s.condition is not s.condition
    assert s.condition._repr_latex_() == "$$\\displaystyle E$$"


@pytest.mark.parametrize("cls, words, symbol, build, text, latex", TABLE, ids=IDS)
def test_printed_forms(cls, words, symbol, build, text, latex, x):
    node = build(x, 1)
    assert str(node) == "x" + text + "1"
    assert repr(node) == "Placeholder(name='x', ndim=0)" + text + "NumberLit(value=1)"
    assert node._repr_latex_() == "$$\\displaystyle x" + latex + "1$$"
