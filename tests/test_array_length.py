import pytest

import orvalis as ov
from structural import same


@pytest.fixture
def a():
    return ov.Placeholder("a", ndim=2)


def test_construct_and_getters(a):
    length = ov.ArrayLength(a, 1)
    assert length.axis == 1
    assert length.description is None
    assert type(length.array) is ov.Placeholder
    assert length.array.name == "a" and length.array.ndim == 2
    assert not hasattr(length, "latex")
    full = ov.ArrayLength(array=a, axis=0, latex="N", description="d")
    assert full.axis == 0 and full.description == "d"
    assert full._repr_latex_() == "$$\\displaystyle N$$"


@pytest.mark.parametrize(
    "make",
    [
        lambda: ov.Element("e", ov.Placeholder("E", ndim=2)),
        lambda: ov.Placeholder("x", ndim=3)[ov.Element("i", 3)],
        lambda: ov.Placeholder("j", ndim=2, jagged=True),
    ],
    ids=["element", "subscript", "jagged"],
)
def test_array_kinds(make):
    arr = make()
    length = ov.ArrayLength(arr, 0)
    assert type(length.array) is type(arr)
    if arr.ndim > 1:
        assert ov.ArrayLength(arr, 1).axis == 1


def test_axis_out_of_bounds(a):
    with pytest.raises(ov.ModelingError) as e:
        ov.ArrayLength(a, 2)
    assert str(e.value) == "axis 2 is out of bounds for the axis of the array a"
    x = ov.Placeholder("x", ndim=3)
    with pytest.raises(ov.ModelingError) as e:
        ov.ArrayLength(x[ov.Element("i", 3)], 2)
    assert str(e.value) == "axis 2 is out of bounds for the axis of the array x[i]"
    e1 = ov.Element("e", x)
    with pytest.raises(ov.ModelingError) as e:
        ov.ArrayLength(e1, 2)
    assert str(e.value) == "axis 2 is out of bounds for the axis of the array e"


@pytest.mark.parametrize(
    "array",
    [
        lambda: ov.Placeholder("s"),
        lambda: ov.Element("i", 5),
        lambda: ov.Placeholder("x", ndim=2)[0, 0],
        lambda: 3,
        lambda: "a",
        lambda: None,
        lambda: ov.Placeholder("x", ndim=2).len_at(0),
        lambda: ov.Placeholder("x", ndim=2)[0][1],
        lambda: ov.Element("i", 5).belong_to,
    ],
)
def test_unsupported_arrays(array):
    with pytest.raises(TypeError) as e:
        ov.ArrayLength(array(), 0)
    assert str(e.value) == "argument 'array': unsupported type"


def test_array_is_checked_before_axis():
    with pytest.raises(TypeError) as e:
        ov.ArrayLength(ov.Placeholder("s"), -1)
    assert str(e.value) == "argument 'array': unsupported type"


@pytest.mark.parametrize(
    "kwargs, exc, prefix",
    [
        ({"axis": -1}, OverflowError, None),
        ({"axis": 2**64}, OverflowError, None),
        ({"axis": 1.0}, TypeError, "argument 'axis': "),
        ({"axis": "0"}, TypeError, "argument 'axis': "),
        ({"axis": 0, "latex": 1}, TypeError, "argument 'latex': "),
        ({"axis": 0, "description": 1}, TypeError, "argument 'description': "),
        ({"axis": 5, "latex": 1}, TypeError, "argument 'latex': "),
    ],
)
def test_argument_errors(a, kwargs, exc, prefix):
    with pytest.raises(exc) as e:
        ov.ArrayLength(a, **kwargs)
    if prefix is not None:
        assert str(e.value).startswith(prefix)


@pytest.mark.parametrize(
    "call",
    [lambda a: ov.ArrayLength(a), lambda a: ov.ArrayLength(a, 0, "N"), lambda a: ov.ArrayLength(a, 0, size=1)],
)
def test_argument_binding_errors(a, call):
    with pytest.raises(TypeError):
        call(a)


def test_getters_are_fresh_copies(a):
    length = ov.ArrayLength(a, 0)
    first, second = length.array, length.array
    assert first is not second
    first.set_latex("Z")
    assert length.array._repr_latex_() == "$$\\displaystyle a$$"
    copy = length + 0
    assert type(copy) is ov.ArrayLength
    copy.set_latex("Q")
    assert length._repr_latex_() != "$$\\displaystyle Q$$"


@pytest.mark.parametrize(
    "op, cls",
    [
        (lambda n: n + 1, ov.AddOp),
        (lambda n: 1 + n, ov.AddOp),
        (lambda n: n - 1, ov.AddOp),
        (lambda n: 2 * n, ov.MulOp),
        (lambda n: n / 2, ov.MulOp),
        (lambda n: n % 2, ov.ModOp),
        (lambda n: n**2, ov.PowOp),
        (lambda n: 2**n, ov.PowOp),
        (lambda n: pow(n, 2, 3), ov.ModOp),
        (lambda n: -n, ov.MulOp),
        (lambda n: n < 3, ov.LessThanOp),
        (lambda n: n == 3, ov.EqualOp),
        (lambda n: 3 >= n, ov.LessThanEqualOp),
    ],
)
def test_operators_are_scalar_whatever_the_array(a, op, cls):
    assert type(op(a.len_at(0))) is cls
    with pytest.raises(ov.ModelingError):
        op(a)


def test_negation_is_minus_one_times(a):
    n = a.len_at(1)
    neg = -n
    assert neg.terms[0].value == -1 and same(neg.terms[1], n)


def test_structural_equality(a):
    other = ov.Placeholder("a", shape=[3, None], latex="A", description="x")
    assert same(ov.ArrayLength(a, 1), ov.ArrayLength(other, 1))
    assert same(ov.ArrayLength(a, 1, latex="L", description="d"), ov.ArrayLength(a, 1))
    assert not same(ov.ArrayLength(a, 0), ov.ArrayLength(a, 1))
    assert not same(ov.ArrayLength(a, 0), ov.ArrayLength(ov.Placeholder("a", ndim=3), 0))
    assert not same(ov.ArrayLength(a, 0), ov.ArrayLength(ov.Placeholder("b", ndim=2), 0))


def test_truth_value_and_hash(a):
    n = a.len_at(0)
    with pytest.raises(TypeError) as e:
        bool(n)
    assert str(e.value) == "Converting ArrayLength to boolean is unsupported to avoid ambiguity and unexpected behavior."
    with pytest.raises(TypeError):
        hash(n)


def test_set_latex(a):
    n = a.len_at(0)
    n.set_latex("N")
    assert n._repr_latex_() == "$$\\displaystyle N$$"
    n.set_latex()
    assert n._repr_latex_() != "$$\\displaystyle N$$"


def test_latex_form(a):
    assert a.len_at(0)._repr_latex_() == "$$\\displaystyle \\mathrm{len}\\left(a, 0\\right)$$"


@pytest.mark.parametrize(
    "make, text, representation",
    [
        (lambda a: ov.ArrayLength(a, 1), "len(a, 1)", "ArrayLength(array=Placeholder(name='a', ndim=2), axis=1)"),
        (
            lambda a: ov.ArrayLength(a, 0, latex="N", description="d"),
            "len(a, 0)",
            "ArrayLength(array=Placeholder(name='a', ndim=2), axis=0, latex='N', description='d')",
        ),
        (
            lambda a: ov.ArrayLength(a, 0, description="d"),
            "len(a, 0)",
            "ArrayLength(array=Placeholder(name='a', ndim=2), axis=0, description='d')",
        ),
    ],
)
def test_text_forms(a, make, text, representation):
    n = make(a)
    assert str(n) == text
    assert repr(n) == representation


def test_documentation():
    assert ov.ArrayLength.__text_signature__ == "(array, axis, *, latex=None, description=None)"
    assert ov.ArrayLength.__doc__.startswith("A class for referring to the length of an array at a given axis.")
    assert 'len_at(0, latex="N")' in ov.ArrayLength.__doc__


def test_decision_variables_are_unsupported_arrays():
    v = ov.BinaryVar("v", shape=[2, 3])
    for array in (v, v[0], ov.BinaryVar("x")):
        with pytest.raises(TypeError) as e:
            ov.ArrayLength(array, 0)
        assert str(e.value) == "argument 'array': unsupported type"
