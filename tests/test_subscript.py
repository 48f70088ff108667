import pytest

import orvalis as ov
from structural import same


@pytest.fixture
def env():
    x = ov.Placeholder("x", ndim=2)
    i = ov.Element("i", 10)
    j = ov.Element("j", 10)
    k = ov.Element("k", 10)
    return x, i, j, k


def test_subscript_of_a_subscript_flattens(env):
    x, i, j, _ = env
    xi = x[i]
    assert type(xi) is ov.Subscript and xi.ndim == 1
    for s in (xi[j], x[i, j]):
        assert s.ndim == 0
        assert type(s.variable) is ov.Placeholder and s.variable.name == "x" and s.variable.ndim == 2
        assert len(s.subscripts) == 2
        assert same(s.subscripts[0], i) and same(s.subscripts[1], j)
    assert same(xi[j], x[i, j])
    assert not same(x[i, j], x[j, i])


@pytest.mark.parametrize(
    "key, count",
    [
        (lambda i, j: i, 1),
        (lambda i, j: (i,), 1),
        (lambda i, j: [i], 1),
        (lambda i, j: (i, j), 2),
        (lambda i, j: [i, j], 2),
        (lambda i, j: SizelessSequence([i, j]), 2),
    ],
)
def test_key_forms(env, key, count):
    x, i, j, _ = env
    s = x[key(i, j)]
    assert s.ndim == 2 - count
    ref = x[i, j] if count == 2 else x[i][0]
    full = s if count == 2 else s[0]
    assert same(full, ref)


class SizelessSequence:
    """A sequence whose length cannot be told: read by iteration."""

    def __init__(self, items):
        self.items = items

    def __getitem__(self, k):
        return self.items[k]


def test_trailing_comma_is_a_tuple(env):
    x, i, _, _ = env
    assert same(x[i,][0], x[i, 0])


def test_scalar_subscript_is_not_subscriptable(env):
    x, i, j, k = env
    with pytest.raises(TypeError) as e:
        x[i, j][k]
    assert str(e.value) == "ModelingError: the scalar `x[i, j]` is not subscriptable"


@pytest.mark.parametrize(
    "make, message",
    [
        (
            lambda x, i, j, k: x[i, j, k],
            "the number of subscripts (= 3) is greater than the dimensionality of the variable `x` (= 2)",
        ),
        (
            lambda x, i, j, k: x[i][j, k],
            "the number of subscripts (= 2) is greater than the dimensionality of the variable `x[i]` (= 1)",
        ),
        (
            lambda x, i, j, k: x[i + 1][j, k, 0],
            "the number of subscripts (= 3) is greater than the dimensionality of the variable `x[i + 1]` (= 1)",
        ),
    ],
)
def test_too_many_subscripts(env, make, message):
    with pytest.raises(IndexError) as e:
        make(*env)
    assert str(e.value) == "ModelingError: " + message


def test_receiver_is_tested_before_the_key():
    p = ov.Placeholder("p")
    for key in (0, "bad", (), [ov.Placeholder("q", ndim=1)]):
        with pytest.raises(TypeError) as e:
            p[key]
        assert str(e.value) == "ModelingError: the scalar `Placeholder { name: p }` is not subscriptable"


@pytest.mark.parametrize("key", [(), []])
def test_empty_key(env, key):
    x = env[0]
    with pytest.raises(ov.ModelingError) as e:
        x[key]
    assert str(e.value) == "the number of subscripts is zero"


@pytest.mark.parametrize(
    "key, message",
    [
        (slice(1, 2), "'slice' object cannot be converted to 'Sequence'"),
        (None, "'NoneType' object cannot be converted to 'Sequence'"),
        ({0: 1}, "'dict' object cannot be converted to 'Sequence'"),
        ([0, "a"], "failed to convert into expression."),
        ((0, None), "failed to convert into expression."),
        (ov.Placeholder("q", ndim=1), "'Placeholder' object cannot be converted to 'Sequence'"),
        (ov.Element("e", ov.Placeholder("E", ndim=2)), "'Element' object cannot be converted to 'Sequence'"),
        (ov.Placeholder("Q", ndim=2)[0], "'Subscript' object cannot be converted to 'Sequence'"),
    ],
)
def test_bad_keys(env, key, message):
    x = env[0]
    with pytest.raises(TypeError) as e:
        x[key]
    assert str(e.value) == message


def test_string_key_is_refused(env):
    x = env[0]
    for key in ("i", "ij"):
        with pytest.raises(TypeError):
            x[key]


def test_slice_key_on_a_subscript(env):
    x, i, _, _ = env
    with pytest.raises(TypeError) as e:
        x[i][:]
    assert str(e.value) == "'slice' object cannot be converted to 'Sequence'"


def test_accepted_subscript_values():
    x = ov.Placeholder("x", ndim=2, shape=[3, 3])
    n = ov.Placeholder("n")
    s = x[0, 1.5]
    assert [t.value for t in s.subscripts] == [0, 1.5]
    assert type(s.subscripts[1].value) is float
    assert same(x[ov.NumberLit(2), n], x[2, n])
    # values are never checked against a declared shape
    assert x[10, -1].ndim == 0
    assert type(x[n + 1, 0].subscripts[0]) is ov.AddOp


def test_getters_and_copies(env):
    x, i, j, _ = env
    s = x[i, j]
    assert s.ndim == 0
    subs = s.subscripts
    assert type(subs) is list and len(subs) == 2
    subs[0].set_latex("Q")
    assert s.subscripts[0]._repr_latex_() == "$$\\displaystyle i$$"
    v = s.variable
    v.set_latex("Z")
    assert s.variable._repr_latex_() == "$$\\displaystyle x$$"
    assert s.variable is not s.variable


def test_variable_of_an_element_subscript():
    e = ov.Element("e", ov.Placeholder("E", ndim=3))
    s = e[0]
    assert type(s.variable) is ov.Element and s.variable.name == "e"
    assert s.ndim == 1
    assert same(s[1], e[0, 1])


def test_shape_of_placeholder_subscripts():
    x = ov.Placeholder("x", shape=[2, 3, 4])
    i = ov.Element("i", 2)
    shape = x[i].shape
    assert len(shape) == 2
    for axis, length in enumerate(shape):
        assert type(length) is ov.ArrayLength
        assert length.axis == axis
        assert length.description is None
        assert type(length.array) is ov.Subscript
        assert same(length.array[0, 0], x[i, 0, 0])
    assert same(shape[1], x[i].len_at(1))
    assert x[i, i, i].shape == ()


def test_len_at(env):
    x3 = ov.Placeholder("x", ndim=3)
    x, i, j, _ = env
    length = x[i].len_at(0, latex="n", description="d")
    assert type(length) is ov.ArrayLength
    assert length._repr_latex_() == "$$\\displaystyle n$$"
    assert length.description == "d"
    assert length.axis == 0
    with pytest.raises(ov.ModelingError) as e:
        x[i, j].len_at(0)
    assert str(e.value) == "Can't get length of a scalar"
    with pytest.raises(ov.ModelingError) as e:
        x3[i].len_at(2)
    assert str(e.value) == "axis 2 is out of bounds for the axis of the array x[i]"
    with pytest.raises(TypeError) as e:
        x[i].len_at(0, latex=3)
    assert str(e.value).startswith("argument 'latex': ")
    with pytest.raises(TypeError) as e:
        x[i, j].len_at(None)  # arguments are read before the scalar test
    assert str(e.value).startswith("argument 'axis': ")
    with pytest.raises(OverflowError):
        x[i].len_at(-1)


def test_scalar_subscript_as_array_is_unsupported(env):
    x, i, j, _ = env
    with pytest.raises(TypeError) as e:
        ov.ArrayLength(x[i, j], 0)
    assert str(e.value) == "argument 'array': unsupported type"


def test_operators(env):
    x, i, j, _ = env
    with pytest.raises(ov.ModelingError) as e:
        x[i] + 1
    assert str(e.value) == "the dimensionality of the subscripted variable `x[i]` must be zero, but actually 1"
    with pytest.raises(ov.ModelingError):
        -x[i]
    neg = -x[i, j]
    assert type(neg) is ov.MulOp and neg.terms[0].value == -1 and same(neg.terms[1], x[i, j])
    assert type(x[i, j] + 1) is ov.AddOp
    assert type(2 * x[i, j]) is ov.MulOp
    assert type(x[i, j] <= 3) is ov.LessThanEqualOp
    assert type(x[i, j] ** 2) is ov.PowOp
    assert type(x[i, j] % 2) is ov.ModOp
    with pytest.raises(ov.ModelingError) as e:
        1 + x[i]
    assert str(e.value) == "the dimensionality of the subscripted variable `x[i]` must be zero, but actually 1"


def test_truth_value_hash_iteration_constructor(env):
    x, i, j, _ = env
    with pytest.raises(TypeError) as e:
        bool(x[i, j])
    assert str(e.value) == "Converting Subscript to boolean is unsupported to avoid ambiguity and unexpected behavior."
    for op in (lambda: hash(x[i, j]), lambda: list(x[i]), lambda: iter(x[i]), lambda: 0 in x[i]):
        with pytest.raises(TypeError):
            op()
    with pytest.raises(TypeError) as e:
        ov.Subscript()
    assert str(e.value) == "No constructor defined"


def test_latex_takes_part_in_equality(env):
    x, i, j, _ = env
    s = x[i, j]
    s.set_latex("y")
    assert s._repr_latex_() == "$$\\displaystyle y$$"
    assert not same(s, x[i, j])
    t = x[i, j]
    t.set_latex("y")
    assert same(s, t)
    t.set_latex("z")
    assert not same(s, t)
    t.set_latex(None)
    assert same(t, x[i, j])
    # other nodes ignore LaTeX: a placeholder's custom LaTeX changes nothing
    y = ov.Placeholder("x", ndim=2, latex="X")
    assert same(y[i, j], x[i, j])


def test_subscripting_drops_the_latex_of_the_subscript(env):
    x, i, j, _ = env
    s = x[i]
    s.set_latex("y")
    t = s[j]
    assert same(t, x[i, j])
    assert t._repr_latex_() != "$$\\displaystyle y$$"


def test_latex_merging_through_powers(env):
    # (p[i] ** 2) * (p[i] ** 3) is one power only when both bases are the same subscript
    p, i, _, _ = env
    merged = (p[i, i] ** 2) * (p[i, i] ** 3)
    assert type(merged) is ov.PowOp and merged.exponent.value == 5
    other = p[i, i]
    other.set_latex("q")
    assert type((p[i, i] ** 2) * (other**3)) is ov.MulOp


def test_text_forms(env):
    x, i, j, _ = env
    assert str(x[i, j + 1]) == "x[i, j + 1]"
    assert str(x[i][j]) == "x[i, j]"
    assert repr(x[i]) == (
        "Placeholder(name='x', ndim=2)[Element(name='i', belong_to=(NumberLit(value=0), NumberLit(value=10)))]"
    )
    assert x[i, j]._repr_latex_() == "$$\\displaystyle x_{i, j}$$"


def test_documentation():
    assert ov.Subscript.__doc__.startswith("A class for representing a subscripted variable")
    assert ov.Subscript.__text_signature__ is None
    assert ov.Subscript.len_at.__text_signature__ == "($self, axis, *, latex=None, description=None)"
    assert ov.Subscript.len_at.__doc__ is None
    for name in ("variable", "subscripts", "ndim", "shape"):
        assert getattr(ov.Subscript, name).__doc__ is None


@pytest.mark.parametrize("key", [lambda v, i: v, lambda v, i: (v + 1, i), lambda v, i: [i, v], lambda v, i: 2 * v])
def test_subscripts_may_not_hold_decision_variables(env, key):
    x, i, _, _ = env
    with pytest.raises(ov.ModelingError) as e:
        x[key(ov.BinaryVar("v"), i)]
    assert str(e.value) == "a subscript contains a decision variable"


def test_array_decision_variable_as_key(env):
    x = env[0]
    with pytest.raises(TypeError) as e:
        x[ov.BinaryVar("q", shape=[2])]
    assert str(e.value) == "'BinaryVar' object cannot be converted to 'Sequence'"


def test_subscripted_decision_variable(env):
    _, i, j, k = env
    v = ov.BinaryVar("v", shape=[2, 3])
    s = v[i]
    assert type(s) is ov.Subscript and s.ndim == 1
    assert type(s.variable) is ov.BinaryVar and s.variable.name == "v"
    assert same(v[i][j], v[i, j])
    assert type(v[i, j] + 1) is ov.AddOp
    with pytest.raises(IndexError) as e:
        v[i][j, k]
    assert str(e.value) == (
        "ModelingError: the number of subscripts (= 2) is greater than the dimensionality of the variable `v[i]` (= 1)"
    )
    with pytest.raises(TypeError) as e:
        v[i][:]
    assert str(e.value) == "'slice' object cannot be converted to 'Sequence'"
    with pytest.raises(ov.ModelingError) as e:
        v[i].len_at(0)
    assert str(e.value) == "the subscripted variable v[i] is a decision variable"
    with pytest.raises(ov.ModelingError) as e:
        v[i, j].len_at(0)
    assert str(e.value) == "Can't get length of a scalar"
    for array in (v, v[i], v[i, j], ov.BinaryVar("s")):
        with pytest.raises(TypeError) as e:
            ov.ArrayLength(array, 0)
        assert str(e.value) == "argument 'array': unsupported type"


def test_shape_of_a_subscripted_decision_variable(env):
    _, i, j, k = env
    a, b, c = ov.Placeholder("a"), ov.Placeholder("b"), ov.Placeholder("c")
    v = ov.BinaryVar("v", shape=[a, b, c])
    rest = v[i].shape
    assert len(rest) == 2 and same(rest[0], b) and same(rest[1], c)
    (last,) = v[i, j].shape
    assert same(last, c)
    assert v[i, j, k].shape == ()
    w = ov.BinaryVar("w", shape=[2, 3])
    (three,) = w[0].shape
    assert type(three) is ov.NumberLit and three.value == 3


def test_decision_variable_refusals_are_modeling_errors(env):
    _, i, j, _ = env
    n = ov.IntegerVar("n", lower_bound=0, upper_bound=5)
    with pytest.raises(ov.ModelingError) as e:
        n[0]
    assert str(e.value) == "the scalar `IntegerVar { name: n }` is not subscriptable"
    m = ov.IntegerVar("m", shape=[3], lower_bound=0, upper_bound=5)
    with pytest.raises(ov.ModelingError) as e:
        m[i, j]
    assert str(e.value) == (
        "the number of subscripts (= 2) is greater than the dimensionality of the variable `m` (= 1)"
    )
