import numpy as np
import pytest

import orvalis as ov
from structural import same

DIM_ERROR_M2 = "the dimensionality of the Placeholder { name: m } must be zero, but is actually 2"


def scalar_forms():
    return [
        ov.Placeholder("a"),
        ov.Placeholder("a", ndim=0),
        ov.Placeholder("a", shape=[]),
        ov.Placeholder(name="a", ndim=None, shape=None, dtype=None, latex=None, description=None),
    ]


@pytest.mark.parametrize("a", scalar_forms(), ids=["plain", "ndim0", "empty-shape", "explicit-none"])
def test_scalar_forms_behave_alike(a):
    assert a.name == "a"
    assert a.ndim == 0
    assert a.shape == ()
    assert a.dtype is None
    assert a.jagged is False
    assert a.description is None
    assert str(a) == "a"
    assert a._repr_latex_() == "$$\\displaystyle a$$"

    s = a + 1
    assert type(s) is ov.AddOp and same(s.terms[0], ov.Placeholder("a")) and s.terms[1].value == 1
    r = 1 + a
    assert type(r) is ov.AddOp and same(r, s)
    n = -a
    assert type(n) is ov.MulOp and n.terms[0].value == -1 and same(n.terms[1], ov.Placeholder("a"))
    p = a**2
    assert type(p) is ov.PowOp and p.exponent.value == 2
    e = a == 1
    assert type(e) is ov.EqualOp and same(e.left, ov.Placeholder("a")) and e.right.value == 1


@pytest.mark.parametrize(
    "kwargs, ndim, expected",
    [
        # expected: one entry per axis, an int for a literal, ("len", axis) for an unknown length
        ({"ndim": 2}, 2, [("len", 0), ("len", 1)]),
        ({"shape": [None, None]}, 2, [("len", 0), ("len", 1)]),
        ({"shape": [3, None]}, 2, [3, ("len", 1)]),
        ({"shape": (3, 4)}, 2, [3, 4]),
        ({"ndim": 2, "shape": [None, 5]}, 2, [("len", 0), 5]),
        ({"shape": [2.5]}, 1, [2.5]),
        ({"ndim": 1}, 1, [("len", 0)]),
    ],
)
def test_shape_view(kwargs, ndim, expected):
    m = ov.Placeholder("m", **kwargs)
    assert m.ndim == ndim
    shape = m.shape
    assert type(shape) is tuple and len(shape) == len(expected)
    for entry, want in zip(shape, expected):
        if isinstance(want, tuple):
            assert type(entry) is ov.ArrayLength
            assert entry.axis == want[1]
            assert entry.description is None
            assert type(entry.array) is ov.Placeholder
            assert entry.array.name == "m" and entry.array.ndim == ndim
        else:
            assert type(entry) is ov.NumberLit
            assert entry.value == want and type(entry.value) is type(want)


def test_shape_entries_keep_their_expression_class():
    n = ov.Placeholder("n")
    i = ov.Element("i", 4)
    m = ov.Placeholder("m", shape=[n, n + 1, ov.Placeholder("k", ndim=1).len_at(0), i])
    kinds = [type(e) for e in m.shape]
    assert kinds == [ov.Placeholder, ov.AddOp, ov.ArrayLength, ov.Element]
    assert same(m.shape[1], n + 1)


def test_unknown_axes_by_ndim_and_by_none_are_the_same_array_lengths():
    by_ndim = ov.Placeholder("m", ndim=2).shape
    by_none = ov.Placeholder("m", shape=[None, None]).shape
    for a, b in zip(by_ndim, by_none):
        assert same(a, b)
    assert not same(by_ndim[0], by_ndim[1])


@pytest.mark.parametrize("a", scalar_forms(), ids=["plain", "ndim0", "empty-shape", "explicit-none"])
def test_scalar_forms_repr(a):
    assert repr(a) == "Placeholder(name='a', ndim=0)"


def test_all_fields_are_stored():
    a = ov.Placeholder("a", ndim=2, dtype=ov.DataType.INTEGER, jagged=True, description="d", latex="A")
    assert a.ndim == 2
    assert a.dtype == ov.DataType.INTEGER
    assert a.jagged is True
    assert a.description == "d"
    assert a._repr_latex_() == "$$\\displaystyle A$$"
    assert str(a) == "a"


@pytest.mark.parametrize(
    "kwargs, text",
    [
        ({"ndim": 2, "latex": "A", "description": "d", "jagged": True}, "Placeholder(name='a', ndim=2, latex='A', description='d')"),
        ({"description": "d"}, "Placeholder(name='a', ndim=0, description='d')"),
        ({"latex": "x's"}, "Placeholder(name='a', ndim=0, latex='x's')"),
        ({"shape": [3, None], "dtype": ov.DataType.FLOAT}, "Placeholder(name='a', ndim=2)"),
    ],
)
def test_repr(kwargs, text):
    assert repr(ov.Placeholder("a", **kwargs)) == text


@pytest.mark.parametrize("jagged", [True, np.bool_(True)])
def test_jagged_scalar_is_accepted(jagged):
    assert ov.Placeholder("a", jagged=jagged).jagged is True


def test_dtype_float_and_absent():
    assert ov.Placeholder("a", dtype=ov.DataType.FLOAT).dtype == ov.DataType.FLOAT
    assert ov.Placeholder("a", dtype=None).dtype is None


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"ndim": 1, "shape": [3, 4]}, "expected 1, but got 2."),
        ({"ndim": 2, "shape": []}, "expected 2, but got 0."),
        ({"ndim": 0, "shape": [None]}, "expected 0, but got 1."),
    ],
)
def test_ndim_and_shape_must_agree(kwargs, message):
    with pytest.raises(ValueError) as e:
        ov.Placeholder("m", **kwargs)
    assert str(e.value) == "The length of the shape must be equal to the number of dimensions: " + message


@pytest.mark.parametrize(
    "args, kwargs, param",
    [
        ((1,), {}, "name"),
        (("a",), {"ndim": 1.0}, "ndim"),
        (("a",), {"ndim": "1"}, "ndim"),
        (("a",), {"shape": "ab"}, "shape"),
        (("a",), {"shape": 5}, "shape"),
        (("a",), {"shape": ov.Placeholder("m", ndim=1)}, "shape"),
        (("a",), {"dtype": 1}, "dtype"),
        (("a",), {"jagged": None}, "jagged"),
        (("a",), {"jagged": 1}, "jagged"),
        (("a",), {"latex": 1}, "latex"),
        (("a",), {"description": 1}, "description"),
    ],
)
def test_argument_type_errors_name_the_parameter(args, kwargs, param):
    with pytest.raises(TypeError) as e:
        ov.Placeholder(*args, **kwargs)
    assert str(e.value).startswith("argument '" + param + "': ")


def test_shape_item_that_does_not_convert():
    n = ov.Placeholder("n", ndim=1)
    for bad in ([n], ["x"], [1, [2]]):
        with pytest.raises(TypeError) as e:
            ov.Placeholder("m", shape=bad)
        assert str(e.value) == "argument 'shape': failed to convert into expression."


@pytest.mark.parametrize("ndim", [-1, 2**64])
def test_ndim_out_of_range_is_overflow_error(ndim):
    with pytest.raises(OverflowError):
        ov.Placeholder("a", ndim=ndim)


@pytest.mark.parametrize(
    "kwargs, exc, param",
    [
        # arguments are read in order name, ndim, shape, dtype, jagged, latex, description
        ({"name": 1, "ndim": -1}, TypeError, "name"),
        ({"name": "a", "ndim": 1.0, "shape": "x"}, TypeError, "ndim"),
        ({"name": "a", "ndim": -1, "shape": "x"}, OverflowError, None),
        ({"name": "a", "shape": 5, "dtype": 1}, TypeError, "shape"),
        ({"name": "a", "dtype": 1, "jagged": None}, TypeError, "dtype"),
        ({"name": "a", "ndim": 1, "shape": [1, 2], "jagged": None}, TypeError, "jagged"),
        ({"name": "a", "ndim": 1, "shape": [1, 2], "latex": 1, "description": 2}, TypeError, "latex"),
        ({"name": "a", "ndim": 1, "shape": [1, 2], "description": 2}, TypeError, "description"),
    ],
)
def test_constructor_check_order(kwargs, exc, param):
    with pytest.raises(exc) as e:
        ov.Placeholder(**kwargs)
    if param is not None:
        assert str(e.value).startswith("argument '" + param + "': ")


@pytest.mark.parametrize(
    "call",
    [
        lambda: ov.Placeholder(),
        lambda: ov.Placeholder("a", 2),
        lambda: ov.Placeholder("a", size=2),
        lambda: ov.Placeholder("a", name="b"),
    ],
)
def test_argument_binding_errors(call):
    with pytest.raises(TypeError):
        call()


def test_len_at():
    m = ov.Placeholder("m", ndim=2)
    length = m.len_at(1, latex="L", description="D")
    assert type(length) is ov.ArrayLength
    assert length.axis == 1
    assert length.description == "D"
    assert length._repr_latex_() == "$$\\displaystyle L$$"
    assert same(length.array[0, 0], m[0, 0])
    plain = m.len_at(axis=0)
    assert plain.axis == 0 and plain.description is None
    assert same(plain, m.shape[0])


@pytest.mark.parametrize(
    "make, call, exc, message",
    [
        (lambda: ov.Placeholder("a"), lambda p: p.len_at(0), ov.ModelingError, "the placeholder a is a scalar"),
        (
            lambda: ov.Placeholder("m", ndim=2),
            lambda p: p.len_at(2),
            ov.ModelingError,
            "axis 2 is out of bounds for the axis of the array m",
        ),
        (lambda: ov.Placeholder("m", ndim=2), lambda p: p.len_at(-1), OverflowError, None),
        (lambda: ov.Placeholder("m", ndim=2), lambda p: p.len_at(1.0), TypeError, "argument 'axis': "),
        # the arguments are read before the receiver is looked at
        (lambda: ov.Placeholder("a"), lambda p: p.len_at(1.0), TypeError, "argument 'axis': "),
        (lambda: ov.Placeholder("m", ndim=2), lambda p: p.len_at(0, latex=1), TypeError, "argument 'latex': "),
        (
            lambda: ov.Placeholder("m", ndim=2),
            lambda p: p.len_at(0, description=1),
            TypeError,
            "argument 'description': ",
        ),
        (lambda: ov.Placeholder("m", ndim=2), lambda p: p.len_at(0, "L"), TypeError, None),
    ],
)
def test_len_at_errors(make, call, exc, message):
    with pytest.raises(exc) as e:
        call(make())
    if message is not None:
        assert str(e.value).startswith(message)
        if exc is ov.ModelingError:
            assert str(e.value) == message


def test_subscripting():
    m = ov.Placeholder("m", ndim=2)
    s = m[0]
    assert type(s) is ov.Subscript
    assert s.ndim == 1
    assert type(s.variable) is ov.Placeholder and s.variable.name == "m"
    assert [t.value for t in s.subscripts] == [0]


@pytest.mark.parametrize("key", [0, "bad", None, (), (1, 2, 3)])
def test_scalar_is_refused_before_the_key_is_read(key):
    with pytest.raises(TypeError) as e:
        ov.Placeholder("a")[key]
    assert str(e.value) == "ModelingError: the scalar `Placeholder { name: a }` is not subscriptable"


def test_too_many_subscripts():
    with pytest.raises(IndexError) as e:
        ov.Placeholder("m", ndim=2)[1, 2, 3]
    assert str(e.value) == (
        "ModelingError: the number of subscripts (= 3) is greater than the dimensionality of the variable `m` (= 2)"
    )


@pytest.mark.parametrize(
    "op",
    [
        lambda m: m + 1,
        lambda m: 1 + m,
        lambda m: m - 1,
        lambda m: 1 - m,
        lambda m: m * 2,
        lambda m: m / 2,
        lambda m: m % 2,
        lambda m: 2 % m,
        lambda m: m**2,
        lambda m: 2**m,
        lambda m: pow(m, 2, 3),
        lambda m: -m,
        lambda m: m < 1,
        lambda m: m == 1,
        lambda m: 1 >= m,
    ],
)
def test_operators_refuse_dimensions(op):
    with pytest.raises(ov.ModelingError) as e:
        op(ov.Placeholder("m", ndim=2))
    assert str(e.value) == DIM_ERROR_M2


def test_array_as_other_operand_does_not_convert():
    a = ov.Placeholder("a")
    m = ov.Placeholder("m", ndim=2)
    for op in (lambda: a + m, lambda: a < m, lambda: a * m):
        with pytest.raises(TypeError) as e:
            op()
        assert str(e.value) == "failed to convert into expression."


def test_scalar_operator_results():
    a = ov.Placeholder("a")
    assert type(a - 1) is ov.AddOp
    assert type(a * 2) is ov.MulOp
    assert type(a / 2) is ov.MulOp
    assert type(a % 2) is ov.ModOp
    assert type(pow(a, 2, 5)) is ov.ModOp
    assert type(1 < a) is ov.GreaterThanOp
    assert same((1 < a).left, a)
    assert same(a + 0, a) and type(a + 0) is ov.Placeholder


def test_truth_value_hash_and_iteration_are_refused():
    a = ov.Placeholder("a")
    m = ov.Placeholder("m", ndim=1)
    with pytest.raises(TypeError) as e:
        bool(a)
    assert str(e.value) == "Converting Placeholder to boolean is unsupported to avoid ambiguity and unexpected behavior."
    with pytest.raises(TypeError):
        hash(a)
    for op in (lambda: list(m), lambda: iter(m), lambda: [v for v in m], lambda: 1 in m):
        with pytest.raises(TypeError):
            op()


def test_set_latex_and_independent_copies():
    a = ov.Placeholder("a")
    before = a + 0  # a new object holding its own copy of a
    a.set_latex("t")
    assert a._repr_latex_() == "$$\\displaystyle t$$"
    assert str(a) == "a"
    assert before._repr_latex_() == "$$\\displaystyle a$$"
    before.set_latex("u")
    assert a._repr_latex_() == "$$\\displaystyle t$$"
    a.set_latex()
    assert a._repr_latex_() == "$$\\displaystyle a$$"
    a.set_latex("")
    assert a._repr_latex_() == "$$\\displaystyle $$"
    a.set_latex(None)
    assert a._repr_latex_() == "$$\\displaystyle a$$"
    with pytest.raises(TypeError) as e:
        a.set_latex(3)
    assert str(e.value).startswith("argument 'latex': ")


def test_results_keep_the_latex_they_were_built_with():
    m = ov.Placeholder("m", ndim=2)
    s = m[0]
    length = m.len_at(0)
    shape_entry = m.shape[1]
    m.set_latex("M")
    for obj in (s.variable, length.array, shape_entry.array):
        assert obj._repr_latex_() == "$$\\displaystyle m$$"
    # and the other way round
    s.variable.set_latex("Z")
    length.array.set_latex("Z")
    assert s.variable._repr_latex_() == "$$\\displaystyle m$$"
    assert m._repr_latex_() == "$$\\displaystyle M$$"


def test_structural_identity_is_name_and_ndim():
    i = ov.Element("i", 3)
    p1 = ov.Placeholder("p", ndim=1, shape=[3], dtype=ov.DataType.FLOAT, latex="P", description="d")
    p2 = ov.Placeholder("p", ndim=1, jagged=True)
    q = ov.Placeholder("p", ndim=2)
    r = ov.Placeholder("r", ndim=1)
    assert same(p1[i], p2[i])
    assert not same(p1[i], r[i])
    assert same(p1.len_at(0), p2.len_at(0))
    assert not same(p1.len_at(0), q.len_at(0))
    assert same(ov.Placeholder("a", latex="x"), ov.Placeholder("a", description="y"))


def test_documentation():
    assert ov.Placeholder.__text_signature__ == (
        "(name, *, ndim=None, shape=None, dtype=None, jagged=False, latex=None, description=None)"
    )
    assert ov.Placeholder.__doc__.startswith("A class for creating a placeholder")
    assert "Placeholder(name='a', ndim=2)[NumberLit(value=123)]" in ov.Placeholder.__doc__
    assert ov.Placeholder.len_at.__text_signature__ == "($self, axis, *, latex=None, description=None)"


def test_docstring_example_representation():
    a = ov.Placeholder("a", ndim=2)
    assert repr(a[123]) == "Placeholder(name='a', ndim=2)[NumberLit(value=123)]"


@pytest.mark.parametrize("ndim", [2**63, 2**64 - 1])
def test_huge_ndim_shape_is_refused_up_front(ndim):
    m = ov.Placeholder("m", ndim=ndim)
    assert m.ndim == ndim
    with pytest.raises(OverflowError):
        m.shape
    # everything else still works
    assert m.len_at(ndim - 1).axis == ndim - 1
    assert m[0].ndim == ndim - 1
    # one dimension less may just fit a tuple's length, but never its memory
    e = ov.Element("e", m)
    with pytest.raises((OverflowError, MemoryError)):
        e.shape
    with pytest.raises((OverflowError, MemoryError)):
        m[0].shape


def test_large_but_representable_ndim_shape_fails_cleanly():
    # a tuple of this length cannot be allocated: the view fails with an exception
    with pytest.raises((MemoryError, OverflowError)):
        ov.Placeholder("m", ndim=2**62).shape


@pytest.mark.parametrize("entry", [lambda x: x, lambda x: x + 1, lambda x: 2 * x])
def test_shape_entry_holding_a_decision_variable(entry):
    m = ov.Placeholder("m", shape=[entry(ov.BinaryVar("x"))])
    assert m.ndim == 1
    for _ in range(2):  # raised on every read
        with pytest.raises(ov.ModelingError) as e:
            m.shape
        assert str(e.value) == "DecisionVar is not allowed in dimension"
    assert str(m) == "m"
    assert m[0].ndim == 0
    assert m.len_at(0).axis == 0


def test_shape_item_of_an_array_decision_variable():
    with pytest.raises(TypeError) as e:
        ov.Placeholder("m", shape=[ov.BinaryVar("v", shape=[2])])
    assert str(e.value) == "argument 'shape': failed to convert into expression."


def test_shape_item_of_a_sliced_decision_variable_passes_unprefixed():
    x = ov.BinaryVar("x", shape=[3])
    with pytest.raises(ov.ModelingError) as e:
        ov.Placeholder("m", shape=[x[:]])
    assert str(e.value) == (
        "dummy indexed BinaryVar with name 'x' must be called the `sum` or `prod` method to be converted into an expression."
    )
