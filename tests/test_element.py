import math

import pytest

import orvalis as ov
from structural import same


class Index:
    def __init__(self, n):
        self.n = n

    def __index__(self):
        return self.n


def ends(r):
    return (r.start.value, r.end.value)


@pytest.mark.parametrize(
    "belong_to, expected",
    [
        (10, (0, 10)),
        ((3, 7), (3, 7)),
        ((-2, 0), (-2, 0)),
        (True, (0, 1)),
        (Index(4), (0, 4)),
        ((Index(1), 4), (1, 4)),
        (2.5, (0, 2.5)),
        ((0, 2.5), (0, 2.5)),
        ((0.5, 1), (0.5, 1)),
        (ov.NumberLit(5), (0, 5)),
        ((ov.NumberLit(1), ov.NumberLit(2.0)), (1, 2.0)),
        (2**63, (0, 9223372036854775808.0)),
    ],
)
def test_literal_ranges(belong_to, expected):
    i = ov.Element("i", belong_to)
    assert i.ndim == 0
    assert i.shape == ()
    r = i.belong_to
    assert type(r) is ov.Range
    assert type(r.start) is ov.NumberLit and type(r.end) is ov.NumberLit
    assert ends(r) == expected
    assert [type(v) for v in ends(r)] == [type(v) for v in expected]


def test_nan_end_is_let_through():
    r = ov.Element("i", (0, float("nan"))).belong_to
    assert math.isnan(r.end.value)


def test_range_text_forms():
    r = ov.Element("i", 10).belong_to
    assert str(r) == "[0..10)"
    assert repr(r) == "(NumberLit(value=0), NumberLit(value=10))"
    assert str(ov.Element("i", (-1.5, 2)).belong_to) == "[-1.5..2)"


def test_symbolic_range_text_forms():
    n = ov.Placeholder("N")
    r = ov.Element("i", n).belong_to
    assert str(r) == "[0..N)"
    assert repr(r) == "(NumberLit(value=0), Placeholder(name='N', ndim=0))"


def test_symbolic_ranges():
    n = ov.Placeholder("N")
    by_scalar = ov.Element("i", n)
    by_pair = ov.Element("i", (0, n))
    assert type(by_scalar.belong_to.end) is ov.Placeholder
    assert same(by_scalar, by_pair)
    assert not same(by_scalar, ov.Element("i", (1, n)))
    same_ends = ov.Element("i", (n, n)).belong_to
    assert same(same_ends.start, n) and same(same_ends.end, n)
    shifted = ov.Element("k", (n, n + 3)).belong_to
    assert type(shifted.end) is ov.AddOp


def test_range_over_scalar_element_and_subscript():
    i = ov.Element("i", 10)
    j = ov.Element("j", i)
    assert j.ndim == 0
    assert j.belong_to.start.value == 0
    assert type(j.belong_to.end) is ov.Element and same(j.belong_to.end, i)
    x = ov.Placeholder("x", ndim=2)
    k = ov.Element("k", x[i, i])
    assert type(k.belong_to) is ov.Range
    assert same(k.belong_to.end, x[i, i])
    length = ov.Element("l", x.len_at(1))
    assert same(length.belong_to.end, x.len_at(1))


@pytest.mark.parametrize(
    "belong_to, message",
    [
        (0, "`Range.start` (= 0) is equal to `Range.end` (= 0)"),
        (False, "`Range.start` (= 0) is equal to `Range.end` (= 0)"),
        (-3, "`Range.start` (= 0) is larger than `Range.end` (= -3)"),
        ((2.5, 1), "`Range.start` (= 2.5) is larger than `Range.end` (= 1)"),
        ((2.0, 2), "`Range.start` (= 2) is equal to `Range.end` (= 2)"),
        ((5, 5), "`Range.start` (= 5) is equal to `Range.end` (= 5)"),
        ((-0.0, 0), "`Range.start` (= -0) is equal to `Range.end` (= 0)"),
        ((float("inf"), 1), "`Range.start` (= inf) is larger than `Range.end` (= 1)"),
        ((1e20, 1), "`Range.start` (= 100000000000000000000) is larger than `Range.end` (= 1)"),
        (-0.5, "`Range.start` (= 0) is larger than `Range.end` (= -0.5)"),
        ((2**62 + 1, 2**62), "`Range.start` (= 4611686018427387905) is larger than `Range.end` (= 4611686018427387904)"),
    ],
)
def test_literal_range_errors(belong_to, message):
    with pytest.raises(ValueError) as e:
        ov.Element("i", belong_to)
    assert str(e.value) == message


def test_failed_to_convert_into_a_set():
    a = ov.Placeholder("A", ndim=1)
    i = ov.Element("i", 10)
    for bad in ([0, 10], (0, 10, 1), (0,), (0, a), (a, 1), i.belong_to, "abc", None, {}, (0, "x"), ov.DataType.FLOAT):
        with pytest.raises(TypeError) as e:
            ov.Element("j", bad)
        assert str(e.value) == "failed to convert into a set"


def test_range_ends_can_be_reused():
    r = ov.Element("i", (2, ov.Placeholder("N"))).belong_to
    j = ov.Element("j", (r.start, r.end))
    assert same(ov.Element("i", (2, ov.Placeholder("N"))), ov.Element("i", (j.belong_to.start, j.belong_to.end)))


def test_array_sets():
    big = ov.Placeholder("E", ndim=2)
    e = ov.Element("e", big)
    assert e.ndim == 1
    assert type(e.belong_to) is ov.Placeholder and e.belong_to.ndim == 2
    (length,) = e.shape
    assert type(length) is ov.ArrayLength and length.axis == 0
    assert type(length.array) is ov.Element and length.array.name == "e"
    s = e[0]
    assert type(s) is ov.Subscript and s.ndim == 0
    assert type(s.variable) is ov.Element
    f = ov.Element("f", e)
    assert f.ndim == 0
    assert type(f.belong_to) is ov.Element
    assert same(f.belong_to[0], e[0])
    g = ov.Element("g", big[ov.Element("i", 3)])
    assert g.ndim == 0 and type(g.belong_to) is ov.Subscript
    three = ov.Element("t", ov.Placeholder("T", ndim=3))
    assert three.ndim == 2
    assert [l.axis for l in three.shape] == [0, 1]
    assert ov.Element("u", three).ndim == 1


def test_too_many_subscripts():
    e = ov.Element("e", ov.Placeholder("E", ndim=2))
    with pytest.raises(IndexError) as err:
        e[0, 0]
    assert str(err.value) == (
        "ModelingError: the number of subscripts (= 2) is greater than the dimensionality of the variable `e` (= 1)"
    )


@pytest.mark.parametrize("key", [0, "a", None, (0, 0)])
def test_scalar_element_is_not_subscriptable(key):
    with pytest.raises(TypeError) as e:
        ov.Element("i", 10)[key]
    assert str(e.value) == "ModelingError: the scalar `Element { name: i }` is not subscriptable"


def test_len_at():
    e = ov.Element("e", ov.Placeholder("E", ndim=2))
    length = e.len_at(0, latex="n", description="d")
    assert type(length) is ov.ArrayLength
    assert length.axis == 0 and length.description == "d"
    assert length._repr_latex_() == "$$\\displaystyle n$$"
    assert same(e.len_at(axis=0), e.shape[0])


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda i, e: i.len_at(0), ov.ModelingError, "the element i is a scalar"),
        (lambda i, e: e.len_at(1), ov.ModelingError, "axis 1 is out of bounds for the axis of the array e"),
        (lambda i, e: e.len_at(-1), OverflowError, None),
        (lambda i, e: e.len_at("0"), TypeError, "argument 'axis': "),
        (lambda i, e: i.len_at(0.0), TypeError, "argument 'axis': "),
        (lambda i, e: e.len_at(0, latex=1), TypeError, "argument 'latex': "),
        (lambda i, e: e.len_at(0, description=1), TypeError, "argument 'description': "),
    ],
)
def test_len_at_errors(call, exc, message):
    i = ov.Element("i", 10)
    e = ov.Element("e", ov.Placeholder("E", ndim=2))
    with pytest.raises(exc) as err:
        call(i, e)
    if message is not None:
        assert str(err.value).startswith(message)


def test_scalar_operators():
    i = ov.Element("i", 10)
    assert type(i + 1) is ov.AddOp and same((i + 1).terms[0], i)
    assert type(1 + i) is ov.AddOp
    assert type(i - 1) is ov.AddOp
    assert type(i * 2) is ov.MulOp
    assert type(i / 2) is ov.MulOp
    assert type(i % 2) is ov.ModOp
    assert type(i**2) is ov.PowOp
    assert type(pow(i, 2, 3)) is ov.ModOp
    neg = -i
    assert type(neg) is ov.MulOp and neg.terms[0].value == -1 and same(neg.terms[1], i)
    assert type(i < 1) is ov.LessThanOp
    assert type(i == 1) is ov.EqualOp
    assert type(1 <= i) is ov.GreaterThanEqualOp


@pytest.mark.parametrize(
    "op",
    [lambda e: -e, lambda e: e + 1, lambda e: e < 1, lambda e: 1 + e, lambda e: e**2, lambda e: 2 % e, lambda e: e == 0],
)
def test_operators_refuse_dimensions(op):
    e = ov.Element("e", ov.Placeholder("E", ndim=2))
    with pytest.raises(ov.ModelingError) as err:
        op(e)
    assert str(err.value) == "the dimensionality of the Element { name: e } must be zero, but is actually 1"


def test_reflected_form_converts_the_left_operand_first():
    e = ov.Element("e", ov.Placeholder("E", ndim=2))
    with pytest.raises(TypeError) as err:
        "a" + e
    assert str(err.value) == "failed to convert into expression."


def test_truth_value_and_iteration():
    i = ov.Element("i", 10)
    with pytest.raises(TypeError) as e:
        bool(i)
    assert str(e.value) == "Converting Element to boolean is unsupported to avoid ambiguity and unexpected behavior."
    e1 = ov.Element("e", ov.Placeholder("E", ndim=2))
    for op in (lambda: list(e1), lambda: iter(e1), lambda: hash(i)):
        with pytest.raises(TypeError):
            op()


@pytest.mark.parametrize(
    "args, kwargs, param",
    [
        ((1, 10), {}, "name"),
        ((1, [0]), {}, "name"),
        (("i", 10), {"latex": 1}, "latex"),
        (("i", [0]), {"latex": 1}, "latex"),
        (("i", 0), {"description": 1}, "description"),
    ],
)
def test_argument_errors_come_before_the_set(args, kwargs, param):
    with pytest.raises(TypeError) as e:
        ov.Element(*args, **kwargs)
    assert str(e.value).startswith("argument '" + param + "': ")


@pytest.mark.parametrize(
    "call",
    [
        lambda: ov.Element("i"),
        lambda: ov.Element("i", 10, "x"),
        lambda: ov.Element("i", 10, size=2),
    ],
)
def test_argument_binding_errors(call):
    with pytest.raises(TypeError):
        call()


def test_keywords_and_getters():
    i = ov.Element(name="i", belong_to=5, latex="x", description="d")
    assert i.name == "i"
    assert i.description == "d"
    assert ov.Element("j", 5).description is None
    assert i._repr_latex_() == "$$\\displaystyle x$$"
    assert str(i) == "i"


def test_repr():
    i = ov.Element("i", 10, latex="x", description="d")
    assert repr(i) == "Element(name='i', belong_to=(NumberLit(value=0), NumberLit(value=10)), latex='x', description='d')"
    assert repr(ov.Element("i", 10)) == "Element(name='i', belong_to=(NumberLit(value=0), NumberLit(value=10)))"
    e = ov.Element("e", ov.Placeholder("a", ndim=2))
    assert repr(e) == "Element(name='e', belong_to=Placeholder(name='a', ndim=2))"
    assert repr(e[123]) == "Element(name='e', belong_to=Placeholder(name='a', ndim=2))[NumberLit(value=123)]"


def test_set_latex_does_not_reach_earlier_copies():
    big = ov.Placeholder("E", ndim=2)
    e = ov.Element("e", big)
    i = ov.Element("i", 10)
    f = ov.Element("f", e)
    s = big[i, i]
    t = i + 1
    length = e.len_at(0)
    e.set_latex("y")
    i.set_latex("y")
    assert e._repr_latex_() == "$$\\displaystyle y$$"
    assert i._repr_latex_() == "$$\\displaystyle y$$"
    assert f.belong_to._repr_latex_() == "$$\\displaystyle e$$"
    assert s.subscripts[0]._repr_latex_() == "$$\\displaystyle i$$"
    assert t.terms[0]._repr_latex_() == "$$\\displaystyle i$$"
    assert length.array._repr_latex_() == "$$\\displaystyle e$$"
    # LaTeX and description take no part in equality
    assert same(i, ov.Element("i", 10, description="other"))
    i.set_latex()
    assert i._repr_latex_() == "$$\\displaystyle i$$"


def test_getters_hand_out_independent_copies():
    e = ov.Element("e", ov.Placeholder("E", ndim=2))
    b = e.belong_to
    b.set_latex("Z")
    assert e.belong_to._repr_latex_() == "$$\\displaystyle E$$"
    assert e.belong_to is not e.belong_to


def test_structural_equality_of_sets():
    assert same(ov.Element("i", 5), ov.Element("i", (0, 5)))
    assert not same(ov.Element("i", 5), ov.Element("i", 6))
    assert not same(ov.Element("i", 5), ov.Element("j", 5))
    assert same(ov.Element("i", 5.0), ov.Element("i", 5))


def test_range_class():
    with pytest.raises(TypeError) as e:
        ov.Range()
    assert str(e.value) == "No constructor defined"
    i = ov.Element("i", 10)
    r1, r2 = i.belong_to, i.belong_to
    assert r1 is not r2
    assert not (r1 == r2)
    assert r1 != r2
    assert r1 == r1
    hash(r1)
    assert ov.Range.__doc__.startswith("A class representing a half-open interval.")
    assert ov.Range.__text_signature__ is None
    for name in ("__add__", "__neg__", "__getitem__", "set_latex", "_repr_latex_", "__bool__"):
        assert not hasattr(r1, name)
    assert ov.Range.__eq__ is object.__eq__


def test_range_getters_are_copies():
    r = ov.Element("i", (ov.Placeholder("N"), ov.Placeholder("M"))).belong_to
    r.start.set_latex("Q")
    assert r.start._repr_latex_() == "$$\\displaystyle N$$"


def test_documentation():
    assert ov.Element.__text_signature__ == "(name, belong_to, *, latex=None, description=None)"
    assert ov.Element.__doc__.startswith("A class for creating an element")
    assert "Element(name='e', belong_to=Placeholder(name='a', ndim=2))[NumberLit(value=123)]" in ov.Element.__doc__
    assert ov.Element.len_at.__text_signature__ == "($self, axis, *, latex=None, description=None)"


LOWER = "the lower bound contains a decision variable"
UPPER = "the upper bound contains a decision variable"


@pytest.mark.parametrize(
    "belong_to, message",
    [
        (lambda x: x, UPPER),
        (lambda x: x * 2, UPPER),
        (lambda x: (0, x + 1), UPPER),
        (lambda x: (x, 5), LOWER),
        (lambda x: (x, x), LOWER),
    ],
)
def test_decision_variables_in_range_ends(belong_to, message):
    with pytest.raises(ov.ModelingError) as e:
        ov.Element("i", belong_to(ov.BinaryVar("x")))
    assert str(e.value) == message


def test_literal_comparison_comes_before_the_decision_variable_checks():
    # both ends literal: only the comparison applies
    with pytest.raises(ValueError):
        ov.Element("i", (3, 1))


def test_decision_variable_with_a_shape_is_not_a_set():
    v = ov.BinaryVar("v", shape=[3])
    for bad in (v, (0, v)):
        with pytest.raises(TypeError) as e:
            ov.Element("i", bad)
        assert str(e.value) == "failed to convert into a set"


def test_set_over_a_subscripted_decision_variable():
    v = ov.BinaryVar("v", shape=[3, 4])
    i = ov.Element("i", 3)
    e = ov.Element("e", v[i])
    assert e.ndim == 0
    assert type(e.belong_to) is ov.Subscript
    assert type(e.belong_to.variable) is ov.BinaryVar
    with pytest.raises(ov.ModelingError) as err:
        ov.Element("f", v[i, i])
    assert str(err.value) == UPPER


def test_sliced_decision_variable_is_not_a_set():
    x = ov.BinaryVar("x", shape=[3])
    with pytest.raises(TypeError) as e:
        ov.Element("i", x[:])
    assert str(e.value) == "failed to convert into a set"
