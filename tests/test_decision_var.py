"""Decision-variable classes: construction, attributes, bounds, documentation, text and truth value."""

import pytest

import orvalis as ov
from decision_var_forms import BOUNDED_CLASSES, KIND_WORDS, VAR_CLASSES, form, lit, make

SIGNATURES = {
    ov.BinaryVar: "(name, *, shape=None, latex=None, description=None)",
    ov.IntegerVar: "(name, *, shape=None, lower_bound, upper_bound, latex=None, description=None)",
    ov.ContinuousVar: "(name, *, shape=None, lower_bound, upper_bound, latex=None, description=None)",
    ov.SemiIntegerVar: "(name, *, shape=None, lower_bound, upper_bound, latex=None, description=None)",
    ov.SemiContinuousVar: "(name, *, shape=None, lower_bound, upper_bound, latex=None, description=None)",
}
DOC_HEADS = {
    ov.BinaryVar: ("A class for creating a binary variable", 48),
    ov.IntegerVar: ("A class for creating an integer variable", 66),
    ov.ContinuousVar: ("A class for creating a continuous variable", 65),
    ov.SemiIntegerVar: ("A class for creating a semi-integer variable", 67),
    ov.SemiContinuousVar: ("A class for creating a semi-continuous variable", 66),
}


# --- construction and attributes ------------------------------------------------------------


def test_scalar_integer_var_attributes():
    x = ov.IntegerVar("x", lower_bound=0, upper_bound=10)
    assert x.name == "x"
    assert x.ndim == 0
    assert x.shape == ()
    assert x.description == ""
    assert form(x.lower_bound) == lit(0)
    assert form(x.upper_bound) == lit(10)


def test_binary_var_shape_and_no_bounds():
    b = ov.BinaryVar("b", shape=[2, 3], description="flags")
    assert b.ndim == 2
    assert [form(s) for s in b.shape] == [lit(2), lit(3)]
    assert type(b.shape) is tuple
    assert b.description == "flags"
    assert not hasattr(b, "lower_bound") and not hasattr(b, "upper_bound")


@pytest.mark.parametrize("cls", VAR_CLASSES)
def test_each_class_builds_its_own_kind(cls):
    v = make(cls, "v", shape=(4,), latex="v_{i}", description="d")
    assert type(v) is cls
    assert (v.name, v.ndim, v.description) == ("v", 1, "d")
    assert v._repr_latex_() == "$$\\displaystyle v_{i}$$"


@pytest.mark.parametrize("cls", BOUNDED_CLASSES)
def test_float_bounds_are_kept(cls):
    v = cls("v", lower_bound=-1.5, upper_bound=2**70)
    assert form(v.lower_bound) == lit(-1.5)
    assert form(v.upper_bound) == lit(float(2**70))


def test_name_by_keyword_and_shape_kinds():
    assert ov.IntegerVar(name="x", lower_bound=0, upper_bound=1).name == "x"
    assert ov.BinaryVar("x", shape=range(2, 4)).ndim == 2
    assert ov.BinaryVar("x", shape=None).ndim == 0
    assert ov.BinaryVar("x", shape=[]).shape == ()


def test_shape_entries_are_not_validated():
    z = ov.IntegerVar("z", lower_bound=0, upper_bound=1)
    x = ov.BinaryVar("x", shape=[1.5, -3, z])
    assert [form(s) for s in x.shape] == [lit(1.5), lit(-3), ("IntegerVar", "z")]


def test_shape_reads_give_fresh_objects():
    x = ov.BinaryVar("x", shape=[2, 3])
    first, second = x.shape, x.shape
    assert first is not second
    assert all(a is not b for a, b in zip(first, second))
    y = ov.IntegerVar("y", lower_bound=0, upper_bound=1)
    assert y.lower_bound is not y.lower_bound


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: ov.IntegerVar("x"), "missing 2 required keyword-only arguments: 'lower_bound' and 'upper_bound'"),
        (lambda: ov.IntegerVar("x", 0, 1), "takes 1 positional argument but 3 were given"),
        (lambda: ov.BinaryVar("x", lower_bound=0), "got an unexpected keyword argument 'lower_bound'"),
        (lambda: ov.ContinuousVar(), "missing 1 required positional argument: 'name'"),
    ],
)
def test_argument_matching_errors(call, message):
    with pytest.raises(TypeError, match=message):
        call()


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        (dict(name=1), TypeError, "argument 'name': 'int' object cannot be converted to 'PyString'"),
        (dict(latex=1), TypeError, "argument 'latex': 'int' object cannot be converted to 'PyString'"),
        (dict(description=b"d"), TypeError, "argument 'description': 'bytes' object cannot be converted to 'PyString'"),
        (dict(shape="ab"), TypeError, "argument 'shape': Can't extract `str` to `Vec`"),
        (dict(shape=5), TypeError, "argument 'shape': 'int' object cannot be converted to 'Sequence'"),
        (dict(shape={2: 3}), TypeError, "argument 'shape': 'dict' object cannot be converted to 'Sequence'"),
        (dict(shape=[2, "a"]), TypeError, "argument 'shape': failed to convert into expression."),
        (dict(shape=[2, None]), TypeError, "argument 'shape': failed to convert into expression."),
        (dict(lower_bound=None), ov.ModelingError, "the input object is not used as the bound of a decision variable"),
        (dict(upper_bound="1"), ov.ModelingError, "the input object is not used as the bound of a decision variable"),
        (dict(upper_bound=[1]), ov.ModelingError, "the input object is not used as the bound of a decision variable"),
        # the first failing argument in declaration order decides
        (dict(shape="ab", lower_bound=None), TypeError, "argument 'shape': Can't extract `str` to `Vec`"),
        (dict(name=None, shape="ab", lower_bound=None), TypeError, "argument 'name': "),
        (dict(lower_bound=None, latex=1), ov.ModelingError, "the input object is not used"),
    ],
)
@pytest.mark.parametrize("cls", BOUNDED_CLASSES)
def test_conversion_errors(cls, kwargs, exc, message):
    args = dict(name="x", lower_bound=0, upper_bound=1)
    args.update(kwargs)
    with pytest.raises(exc) as e:
        cls(**args)
    assert type(e.value) is exc
    assert str(e.value).startswith(message)
    if exc is TypeError and message.startswith("argument 'shape': "):
        assert str(e.value) == message


def test_shape_items_of_other_classes():
    s = ov.IntegerVar("s", shape=[2], lower_bound=0, upper_bound=1)
    with pytest.raises(TypeError) as e:
        ov.BinaryVar("x", shape=[s])
    assert str(e.value) == "argument 'shape': failed to convert into expression."
    with pytest.raises(ov.ModelingError) as e:
        ov.BinaryVar("x", shape=[s[:]])
    assert str(e.value) == (
        "dummy indexed IntegerVar with name 's' must be called the `sum` or `prod` method to be converted into an expression."
    )


# --- bounds ---------------------------------------------------------------------------------


def _bound_values():
    n = ov.Placeholder("n")
    p1 = ov.Placeholder("p1", ndim=1)
    p2 = ov.Placeholder("p2", ndim=2)
    p3 = ov.Placeholder("p3", ndim=3)
    z = ov.IntegerVar("z", lower_bound=0, upper_bound=1)
    return n, p1, p2, p3, z


@pytest.mark.parametrize("cls", BOUNDED_CLASSES)
def test_bound_readings(cls):
    n, p1, p2, p3, z = _bound_values()
    i = ov.Element("i", belong_to=n)
    # scalar values become expression bounds and pass any shape
    v = cls("v", shape=[n, n], lower_bound=n, upper_bound=z + 1)
    assert form(v.lower_bound) == ("Placeholder", "n")
    assert form(v.upper_bound) == ("AddOp", [("IntegerVar", "z"), lit(1)])
    v = cls("v", shape=[n], lower_bound=i, upper_bound=p2[0, 1])
    assert form(v.lower_bound) == ("Element", "i")
    assert form(v.upper_bound) == ("Subscript", ("Placeholder", "p2"), [lit(0), lit(1)])
    # arrays with the variable's own number of dimensions
    v = cls("v", shape=[n, n], lower_bound=p2, upper_bound=p3[0])
    assert type(v.lower_bound) is ov.Placeholder and v.lower_bound.ndim == 2
    assert type(v.upper_bound) is ov.Subscript and v.upper_bound.ndim == 2
    # lengths are not compared axis by axis
    m = ov.Placeholder("m")
    assert cls("v", shape=[m], lower_bound=p1, upper_bound=1).lower_bound.name == "p1"


@pytest.mark.parametrize("cls", BOUNDED_CLASSES)
def test_unusable_bounds(cls):
    n, p1, p2, p3, z = _bound_values()
    x2 = ov.IntegerVar("x2", shape=[n, n], lower_bound=0, upper_bound=1)
    e1 = ov.Element("e1", belong_to=p2)
    e2 = ov.Element("e2", belong_to=p3)
    refused = [None, "1", [0, 1], x2, x2[0], x2[:, 0], e1, e2[0], z <= 1, (z <= 1) & (z >= 0)]
    for bound in refused:
        with pytest.raises(ov.ModelingError) as e:
            cls("v", shape=[n], lower_bound=0, upper_bound=bound)
        assert str(e.value) == "the input object is not used as the bound of a decision variable"


@pytest.mark.parametrize(
    "cls, shape_len, lower_ndim, upper_ndim, message",
    [
        (ov.IntegerVar, 2, 1, 0,
         "the number of dimensions of a lower bound (= 1) must be equal to zero or the number of an integer variable (= 2)"),
        (ov.IntegerVar, 0, 1, 0,
         "the number of dimensions of a lower bound (= 1) must be equal to zero or the number of an integer variable (= 0)"),
        (ov.IntegerVar, 1, 0, 2,
         "the number of dimensions of a upper bound (= 2) must be equal to zero or the number of an integer variable (= 1)"),
        (ov.ContinuousVar, 2, 3, 0,
         "the number of dimensions of a lower bound (= 3) must be equal to zero or the number of a continuous variable (= 2)"),
        (ov.ContinuousVar, 2, 0, 1,
         "the number of dimensions of a upper bound (= 1) must be equal to zero or the number of a continuous variable (= 2)"),
        (ov.SemiIntegerVar, 1, 2, 0,
         "the number of dimensions of a lower bound (= 2) must be equal to zero or the number of a semi-integer variable (= 1)"),
        (ov.SemiIntegerVar, 1, 0, 2,
         "the number of dimensions of a upper bound (= 2) must be equal to zero or the number of a semi-integer integer variable (= 1)"),
        (ov.SemiContinuousVar, 0, 2, 0,
         "the number of dimensions of a lower bound (= 2) must be equal to zero or the number of a semi-continuous variable (= 0)"),
        (ov.SemiContinuousVar, 3, 1, 2,
         "the number of dimensions of a lower bound (= 1) must be equal to zero or the number of a semi-continuous variable (= 3)"),
        (ov.SemiContinuousVar, 3, 3, 2,
         "the number of dimensions of a upper bound (= 2) must be equal to zero or the number of a semi-continuous variable (= 3)"),
    ],
)
def test_bound_dimension_rule(cls, shape_len, lower_ndim, upper_ndim, message):
    def bound(ndim):
        return 0 if ndim == 0 else ov.Placeholder(f"p{ndim}", ndim=ndim)

    with pytest.raises(ov.ModelingError) as e:
        cls("x", shape=[3] * shape_len, lower_bound=bound(lower_ndim), upper_bound=bound(upper_ndim))
    assert str(e.value) == message


def test_subscripted_placeholder_bound_counts_remaining_dimensions():
    p3 = ov.Placeholder("p3", ndim=3)
    v = ov.IntegerVar("v", shape=[2, 2], lower_bound=p3[1], upper_bound=9)
    assert v.lower_bound.ndim == 2
    with pytest.raises(ov.ModelingError, match=r"lower bound \(= 1\).*integer variable \(= 2\)"):
        ov.IntegerVar("v", shape=[2, 2], lower_bound=p3[1, 0], upper_bound=9)


# --- documentation --------------------------------------------------------------------------


@pytest.mark.parametrize("cls", VAR_CLASSES)
def test_class_documentation(cls):
    head, lines = DOC_HEADS[cls]
    assert cls.__text_signature__ == SIGNATURES[cls]
    assert cls.__module__ == "orvalis"
    doc = cls.__doc__
    assert doc.startswith(head + "\n\n")
    assert doc.count("\n") == lines
    assert doc.endswith("\n```\n")


def test_documentation_details():
    assert "- `name` (`str): A name of the integer variable.\n" in ov.IntegerVar.__doc__
    assert ">>> x[123]\nBinaryVar(name='x', shape=[NumberLit(value=124)])[NumberLit(value=123)]\n" in ov.BinaryVar.__doc__
    assert "Create a 2-dimensional semi-integer variable...\n\n- whose name is \"x\".\n" in ov.SemiIntegerVar.__doc__
    assert ov.IntegerVar.set_latex.__doc__.startswith("Set the LaTeX representation of the object.\n")
    assert ov.IntegerVar.set_latex.__text_signature__ == "($self, latex=None)"
    assert ov.IntegerVar._repr_latex_.__text_signature__ == "($self)"


# --- class surface --------------------------------------------------------------------------


@pytest.mark.parametrize("cls", VAR_CLASSES)
def test_not_hashable_iterable_or_subclassable(cls):
    scalar, array = make(cls, "x"), make(cls, "y", shape=[3])
    for v in (scalar, array):
        with pytest.raises(TypeError, match="unhashable"):
            hash(v)
        with pytest.raises(TypeError):
            {v}
        for it in (iter, list, sum):
            with pytest.raises(TypeError, match="not iterable"):
                it(v)
        with pytest.raises(TypeError, match="not iterable"):
            for _ in v:
                pass
    assert scalar in [scalar]
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("cls", VAR_CLASSES)
def test_members_not_provided(cls):
    x = make(cls, "x")
    for op in (lambda: +x, lambda: abs(x), lambda: x // 2, lambda: divmod(x, 2), lambda: x % 2, lambda: 2 % x,
               lambda: ~x, lambda: x & x, lambda: int(x), lambda: float(x)):
        with pytest.raises(TypeError):
            op()
    assert not hasattr(x, "__len__") and not hasattr(x, "__iter__")


# --- text, LaTeX and truth value ------------------------------------------------------------


@pytest.mark.parametrize("cls", VAR_CLASSES)
def test_text_and_latex(cls):
    x = make(cls, "x")
    assert str(x) == "x"
    assert x._repr_latex_() == "$$\\displaystyle x$$"
    assert x.set_latex("x_{1}") is None
    assert x._repr_latex_() == "$$\\displaystyle x_{1}$$"
    assert str(x) == "x"
    x.set_latex("")
    assert x._repr_latex_() == "$$\\displaystyle $$"
    for clear in (lambda: x.set_latex(), lambda: x.set_latex(None), lambda: x.set_latex(latex=None)):
        x.set_latex("y")
        clear()
        assert x._repr_latex_() == "$$\\displaystyle x$$"


def test_latex_text_is_verbatim_and_set_latex_errors():
    x = ov.IntegerVar("a%b_1", lower_bound=0, upper_bound=1)
    assert x._repr_latex_() == "$$\\displaystyle a%b_1$$"
    x.set_latex("keep")
    with pytest.raises(TypeError) as e:
        x.set_latex(1)
    assert str(e.value) == "argument 'latex': 'int' object cannot be converted to 'PyString'"
    with pytest.raises(TypeError, match="IntegerVar.set_latex"):
        x.set_latex("a", "b")
    with pytest.raises(TypeError, match="IntegerVar.set_latex"):
        x.set_latex(text="a")
    with pytest.raises(TypeError, match=r"^IntegerVar._repr_latex_\(\) got an unexpected keyword argument 'a'$"):
        x._repr_latex_(a=1)
    assert x._repr_latex_() == "$$\\displaystyle keep$$"
    with pytest.raises(AttributeError):
        x.set_latex("a")._repr_latex_()


def test_latex_copies_are_independent():
    x = ov.IntegerVar("x", lower_bound=0, upper_bound=1)
    before = x * 2
    x.set_latex("y")
    after = x * 2
    assert before.terms[1]._repr_latex_() == "$$\\displaystyle x$$"
    assert after.terms[1]._repr_latex_() == "$$\\displaystyle y$$"


@pytest.mark.parametrize("cls", VAR_CLASSES)
def test_truth_value_is_refused(cls):
    x = make(cls, "x")
    message = f"Converting {cls.__name__} to boolean is unsupported to avoid ambiguity and unexpected behavior."
    for test in (lambda: bool(x), lambda: not x, lambda: x and 1, lambda: 1 if x else 0):
        with pytest.raises(TypeError) as e:
            test()
        assert str(e.value) == message


def test_chained_comparison_fails_on_the_comparison_object():
    x = ov.IntegerVar("x", lower_bound=0, upper_bound=1)
    with pytest.raises(TypeError, match="^Converting GreaterThanEqualOp to boolean"):
        0 <= x <= 10


@pytest.mark.parametrize(
    "make_var, text",
    [
        (lambda: ov.IntegerVar("x", lower_bound=0, upper_bound=10),
         "IntegerVar(name='x', shape=[], lower_bound=NumberLit(value=0), upper_bound=NumberLit(value=10))"),
        (lambda: ov.BinaryVar("b", shape=[2, 3]),
         "BinaryVar(name='b', shape=[NumberLit(value=2), NumberLit(value=3)])"),
        (lambda: ov.ContinuousVar("c", lower_bound=-1.5, upper_bound=2, latex="c_{1}", description="cost"),
         "ContinuousVar(name='c', shape=[], lower_bound=NumberLit(value=-1.5), upper_bound=NumberLit(value=2), "
         "latex='c_{1}', description='cost')"),
        (lambda: ov.SemiContinuousVar("s", shape=[4], lower_bound=0, upper_bound=1, latex="s"),
         "SemiContinuousVar(name='s', shape=[NumberLit(value=4)], lower_bound=NumberLit(value=0), "
         "upper_bound=NumberLit(value=1), latex='s')"),
    ],
)
def test_repr(make_var, text):
    assert repr(make_var()) == text


def test_repr_of_subscript_from_the_documentation():
    x = ov.IntegerVar("x", shape=[124], lower_bound=0, upper_bound=2)
    assert repr(x[123]) == (
        "IntegerVar(name='x', shape=[NumberLit(value=124)], lower_bound=NumberLit(value=0), "
        "upper_bound=NumberLit(value=2))[NumberLit(value=123)]"
    )
