"""Subscripting and slicing of decision variables, and the DummyIndexedVar they give."""

import pytest

import orvalis as ov
from decision_var_forms import KIND_WORDS, VAR_CLASSES, form, lit, make


@pytest.fixture(params=VAR_CLASSES, ids=lambda c: c.__name__)
def cls(request):
    return request.param


def vars_of(cls):
    x = make(cls, "x", shape=[5, 3])
    z = make(cls, "z")
    return x, z


def scalar_error(cls, name):
    return f"the scalar `{KIND_WORDS[cls]}Var {{ name: {name} }}` is not subscriptable"


def count_error(count, name, ndim):
    return f"the number of subscripts (= {count}) is greater than the dimensionality of the variable `{name}` (= {ndim})"


# --- subscripts -----------------------------------------------------------------------------


def test_subscript_forms_agree(cls):
    x, _ = vars_of(cls)
    for s in (x[1, 2], x[(1, 2)], x[[1, 2]], x[range(1, 3)]):
        assert type(s) is ov.Subscript
        assert s.ndim == 0
        assert form(s) == ("Subscript", (cls.__name__, "x"), [lit(1), lit(2)])
    partial = x[1]
    assert partial.ndim == 1
    assert form(partial[2]) == form(x[1, 2])


def test_subscript_values_are_not_checked_against_the_shape(cls):
    x, _ = vars_of(cls)
    assert form(x[7, 9]) == ("Subscript", (cls.__name__, "x"), [lit(7), lit(9)])
    assert form(x[1.5, 0]) == ("Subscript", (cls.__name__, "x"), [lit(1.5), lit(0)])
    n = ov.Placeholder("n")
    assert form(x[n, 0]) == ("Subscript", (cls.__name__, "x"), [("Placeholder", "n"), lit(0)])


def test_subscript_keeps_a_copy_of_the_whole_variable(cls):
    x = make(cls, "x", shape=[5, 3], latex="X", description="d")
    s = x[1]
    x.set_latex("changed")
    v = s.variable
    assert type(v) is cls and v.description == "d"
    assert v._repr_latex_() == "$$\\displaystyle X$$"
    assert x.ndim == 2


@pytest.mark.parametrize(
    "index, exc, message",
    [
        (lambda x, z: x[1, 2, 0], ov.ModelingError, lambda c: count_error(3, "x", 2)),
        (lambda x, z: x[()], ov.ModelingError, lambda c: "the number of subscripts is zero"),
        (lambda x, z: x[[]], ov.ModelingError, lambda c: "the number of subscripts is zero"),
        (lambda x, z: z[()], ov.ModelingError, lambda c: scalar_error(c, "z")),
        (lambda x, z: z[0], ov.ModelingError, lambda c: scalar_error(c, "z")),
        (lambda x, z: z["a"], IndexError, lambda c: "Invalid index: a"),
        (lambda x, z: x[z, 0], ov.ModelingError, lambda c: "a subscript contains a decision variable"),
        (lambda x, z: x[z + 1, 0], ov.ModelingError, lambda c: "a subscript contains a decision variable"),
        (lambda x, z: x[z], ov.ModelingError, lambda c: "a subscript contains a decision variable"),
        (lambda x, z: x["a"], IndexError, lambda c: "Invalid index: a"),
        (lambda x, z: x[0, "a"], IndexError, lambda c: "Invalid index: (0, 'a')"),
        (lambda x, z: x[None], IndexError, lambda c: "Invalid index: None"),
        (lambda x, z: x[{0: 1}], IndexError, lambda c: "Invalid index: {0: 1}"),
        (lambda x, z: x[{0}], IndexError, lambda c: "Invalid index: {0}"),
        (lambda x, z: x[[0, [1]]], IndexError, lambda c: "Invalid index: [0, [1]]"),
        (lambda x, z: x[x], IndexError, lambda c: "Invalid index: x"),
    ],
)
def test_subscript_errors(cls, index, exc, message):
    x, z = vars_of(cls)
    with pytest.raises(exc) as e:
        index(x, z)
    assert type(e.value) is exc
    assert str(e.value) == message(cls)


def test_arrays_with_dimensions_are_invalid_indices(cls):
    x, _ = vars_of(cls)
    p = ov.Placeholder("p", ndim=1)
    with pytest.raises(IndexError) as e:
        x[p]
    assert str(e.value) == "Invalid index: p"


def test_invalid_index_with_unprintable_object(cls):
    x, _ = vars_of(cls)

    class Unprintable:
        def __str__(self):
            raise ValueError("no")

    with pytest.raises(IndexError) as e:
        x[Unprintable()]
    assert str(e.value).startswith("Invalid index: <unprintable ")


def test_failing_sequence_is_an_invalid_index(cls):
    x, _ = vars_of(cls)

    class Broken:
        def __getitem__(self, i):
            raise RuntimeError("boom")

        def __len__(self):
            return 2

        def __str__(self):
            return "broken"

    with pytest.raises(IndexError) as e:
        x[Broken()]
    assert str(e.value) == "Invalid index: broken"


# --- borrows --------------------------------------------------------------------------------


def test_set_latex_during_subscripting_is_refused(cls):
    x, _ = vars_of(cls)
    seen = []

    class Index:
        def __index__(self):
            seen.append(x.name)  # shared borrows stack
            for latex in ("a", 1):  # refused before the argument is looked at
                try:
                    x.set_latex(latex)
                except RuntimeError as e:
                    seen.append(str(e))
            return 1

    s = x[Index(), 2]
    assert seen[:3] == ["x", "Already borrowed", "Already borrowed"]
    assert form(s) == ("Subscript", (cls.__name__, "x"), [lit(1), lit(2)])
    assert x._repr_latex_() == "$$\\displaystyle x$$"


def test_set_latex_from_a_sequence_key_is_refused(cls):
    x, _ = vars_of(cls)
    seen = []

    class Key:
        def __len__(self):
            return 2

        def __getitem__(self, i):
            if i >= 2:
                raise IndexError
            try:
                x.set_latex("a")
            except RuntimeError as e:
                seen.append(str(e))
            return i

    assert form(x[Key()]) == ("Subscript", (cls.__name__, "x"), [lit(0), lit(1)])
    assert seen and set(seen) == {"Already borrowed"}
    x.set_latex("free again")
    assert x._repr_latex_() == "$$\\displaystyle free again$$"


# --- slices ---------------------------------------------------------------------------------


def test_slice_gives_dummy_indexed_var(cls):
    x, _ = vars_of(cls)
    for d in (x[:, 0], x[0, 1:3], x[(slice(0, 2), 0)], x[[slice(None), 1]], x[:]):
        assert type(d) is ov.DummyIndexedVar


def test_dummy_indexed_var_class_surface():
    x = ov.BinaryVar("x", shape=[3])
    d = x[:]
    with pytest.raises(TypeError, match="^No constructor defined$"):
        ov.DummyIndexedVar()
    with pytest.raises(TypeError):
        type("Sub", (ov.DummyIndexedVar,), {})
    for op in (lambda: d + 1, lambda: 1 * d, lambda: -d, lambda: d / 2):
        with pytest.raises(TypeError, match="unsupported operand|bad operand"):
            op()
    assert ov.DummyIndexedVar.__doc__.startswith("A class for representing a subscripted variable with dummy indices")


@pytest.mark.parametrize(
    "use",
    [lambda w, d: w + d, lambda w, d: d * w, lambda w, d: w / d, lambda w, d: w == d, lambda w, d: w ** d],
)
def test_dummy_indexed_var_is_not_an_expression(cls, use):
    x, _ = vars_of(cls)
    w = ov.IntegerVar("w", lower_bound=0, upper_bound=1)
    with pytest.raises(ov.ModelingError) as e:
        use(w, x[:, 0])
    assert str(e.value) == (
        f"dummy indexed {KIND_WORDS[cls]}Var with name 'x' must be called the `sum` or `prod` method"
        " to be converted into an expression."
    )


def test_dummy_indexed_var_is_not_a_bound(cls):
    x, _ = vars_of(cls)
    with pytest.raises(ov.ModelingError) as e:
        ov.ContinuousVar("c", lower_bound=x[:, 0], upper_bound=1)
    assert str(e.value) == "the input object is not used as the bound of a decision variable"


def test_placeholder_with_dummy_indexed_var():
    x = ov.BinaryVar("x", shape=[3])
    with pytest.raises(ov.ModelingError, match="^dummy indexed BinaryVar with name 'x' must be called"):
        ov.Placeholder("p") + x[:]


@pytest.mark.parametrize(
    "index, exc, message",
    [
        (lambda x, z: x[::2], ov.ModelingError,
         lambda k: f"The 0-th subscript of the {k}Var named 'x' uses a slice with a step `2`. However, the slice with a step is not supported."),
        (lambda x, z: x[::1], ov.ModelingError,
         lambda k: f"The 0-th subscript of the {k}Var named 'x' uses a slice with a step `1`. However, the slice with a step is not supported."),
        (lambda x, z: x[0, 0:3:1], ov.ModelingError,
         lambda k: f"The 1-th subscript of the {k}Var named 'x' uses a slice with a step `1`. However, the slice with a step is not supported."),
        (lambda x, z: x[0:2:2.5], ov.ModelingError,
         lambda k: f"The 0-th subscript of the {k}Var named 'x' uses a slice with a step `2.5`. However, the slice with a step is not supported."),
        (lambda x, z: x[::"a"], TypeError, lambda k: "failed to convert into expression."),
        (lambda x, z: x["a":], TypeError, lambda k: "failed to convert into expression."),
        (lambda x, z: x[:None:, :[1]], TypeError, lambda k: "failed to convert into expression."),
        (lambda x, z: x[3:3], ValueError, lambda k: "`Range.start` (= 3) is equal to `Range.end` (= 3)"),
        (lambda x, z: x[4:2], ValueError, lambda k: "`Range.start` (= 4) is larger than `Range.end` (= 2)"),
        (lambda x, z: x[2.5:1], ValueError, lambda k: "`Range.start` (= 2.5) is larger than `Range.end` (= 1)"),
        (lambda x, z: x[z:], ov.ModelingError, lambda k: "the lower bound contains a decision variable"),
        (lambda x, z: x[:z + 1], ov.ModelingError, lambda k: "the upper bound contains a decision variable"),
        (lambda x, z: z[:], ov.ModelingError, lambda k: f"the scalar `{k}Var {{ name: z }}` is not subscriptable"),
        (lambda x, z: x[:, :, :], ov.ModelingError, lambda k: count_error(3, "x", 2)),
        (lambda x, z: x[0, 1, :], ov.ModelingError, lambda k: count_error(3, "x", 2)),
        (lambda x, z: x[:, z], ov.ModelingError, lambda k: "a subscript contains a decision variable"),
        (lambda x, z: x[z, :], ov.ModelingError, lambda k: "a subscript contains a decision variable"),
    ],
)
def test_slice_errors(cls, index, exc, message):
    x, z = vars_of(cls)
    with pytest.raises(exc) as e:
        index(x, z)
    assert type(e.value) is exc
    assert str(e.value) == message(KIND_WORDS[cls])


def test_slice_errors_come_in_written_order(cls):
    x, z = vars_of(cls)
    # the step of the first slice is met before the bad range of the second
    with pytest.raises(ov.ModelingError, match="^The 0-th subscript"):
        x[::2, 3:1]
    # slices are read before the decision variable among the subscripts is reported
    with pytest.raises(ValueError):
        x[z, 3:1]
    # the start is read before the stop, and the stop before the step
    with pytest.raises(TypeError):
        x["a":z:2]


def test_slices_with_explicit_stops_are_not_checked_here(cls):
    x, z = vars_of(cls)
    assert type(z[0:2]) is ov.DummyIndexedVar
    assert type(x[0:2, 0:2, 0:2]) is ov.DummyIndexedVar
    assert type(x[-1:, 0:10]) is ov.DummyIndexedVar


# --- sum() and prod() -----------------------------------------------------------------------


def dummy_form(e):
    r = e.belong_to
    return (e.name, e.description, e._repr_latex_(), form(r.start), form(r.end))


def dummy(name, i, start, end):
    return (f"__dummy_{name}_{i}", f"dummy index at {i} for {name}", f"$$\\displaystyle \\ast_{{{i}}}$$", start, end)


@pytest.mark.parametrize("method, result", [("sum", "SumOp"), ("prod", "ProdOp")])
def test_reduction_over_one_slice(cls, method, result):
    n = ov.Placeholder("n")
    x = make(cls, "x", shape=[n])
    r = getattr(x[:], method)()
    assert type(r).__name__ == result
    assert r.condition is None
    assert dummy_form(r.index) == dummy("x", 0, lit(0), ("Placeholder", "n"))
    assert form(r.operand) == ("Subscript", (cls.__name__, "x"), [("Element", "__dummy_x_0")])


def test_reduction_over_a_slice_and_an_element(cls):
    n, m = ov.Placeholder("n"), ov.Placeholder("m")
    j = ov.Element("j", belong_to=m)
    x = make(cls, "x", shape=[n, m])
    r = x[1:, j].sum()
    assert dummy_form(r.index) == dummy("x", 0, lit(1), ("Placeholder", "n"))
    assert form(r.operand) == ("Subscript", (cls.__name__, "x"), [("Element", "__dummy_x_0"), ("Element", "j")])
    r = x[j, -1:].prod()
    assert dummy_form(r.index) == dummy("x", 1, lit(-1), ("Placeholder", "m"))


def test_first_slice_is_the_outermost_reduction(cls):
    x = make(cls, "x", shape=[5, 3])
    outer = x[:, 0:10].sum()
    assert dummy_form(outer.index) == dummy("x", 0, lit(0), lit(5))
    inner = outer.operand
    assert type(inner) is ov.SumOp
    assert dummy_form(inner.index) == dummy("x", 1, lit(0), lit(10))
    assert form(inner.operand) == (
        "Subscript",
        (cls.__name__, "x"),
        [("Element", "__dummy_x_0"), ("Element", "__dummy_x_1")],
    )


def test_reductions_are_repeatable(cls):
    x = make(cls, "x", shape=[4])
    d = x[:]
    a, b = d.sum(), d.sum()
    assert a is not b
    assert dummy_form(a.index) == dummy_form(b.index)
    with pytest.raises(TypeError):
        d.sum(1)
    with pytest.raises(TypeError):
        d.prod(axis=0)


@pytest.mark.parametrize("method", ["sum", "prod"])
def test_reduction_errors(cls, method):
    x, z = vars_of(cls)
    cases = [
        (z[0:2], scalar_error(cls, "z")),
        (x[0:2, 0:2, 0:2], count_error(3, "x", 2)),
        (x[0, 1, 0:2], count_error(3, "x", 2)),
        (x[:], "the dimensionality of the subscripted variable `x[__dummy_x_0]` must be zero, but actually 1"),
    ]
    for d, message in cases:
        with pytest.raises(ov.ModelingError) as e:
            getattr(d, method)()
        assert str(e.value) == message


def test_reduction_method_documentation():
    assert ov.DummyIndexedVar.sum.__text_signature__ == "($self)"
    assert ov.DummyIndexedVar.sum.__doc__.startswith(
        "Take a sum of the decision variable over the elements for which the slice is given and return a SumOp object."
    )
    assert ov.DummyIndexedVar.prod.__doc__.startswith(
        "Take a prod of the decision variable over the elements for which the slice is given and return a `ProdOp` object."
    )
