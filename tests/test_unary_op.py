import math

import pytest

import orvalis as ov
from _tree_shape import shape

# function, class, words of the class docstring, attribute line, trailing line break, Args line
FAMILY = [
    ("abs", ov.AbsOp, "absolute value", "- `operand`: The operand.", False, "`operand`: An operand of the abs operator."),
    ("ceil", ov.CeilOp, "ceil operator", "- `operand`: The operand.", True, "- `operand`: An operand of the ceil operator."),
    ("floor", ov.FloorOp, "floor operator", "- `operand`: The operand.", False, "- `operand`: An operand of the floor operator."),
    ("ln", ov.LnOp, "natural logarithm", "`operand`: The operand.", True, "`operand`: An operand of the natural logarithm."),
    ("log10", ov.Log10Op, "base 10 logarithm", "- `operand`: The operand.", False, "- `operand`: An operand of the log10 operator."),
    ("log2", ov.Log2Op, "base 2 logarithm", "`operand`: The operand.", False, "- `operand`: An operand of the log2 operator."),
]
FUNCTIONS = [(getattr(ov, f[0]), f[1]) for f in FAMILY]
IDS = [f[0] for f in FAMILY]


@pytest.fixture
def a():
    return ov.Placeholder("a")


@pytest.fixture
def x():
    return ov.BinaryVar("x")


# ---------------------------------------------------------------------------------------------
# Module functions


@pytest.mark.parametrize("fn, cls", FUNCTIONS, ids=IDS)
@pytest.mark.parametrize(
    "value, expected",
    [(2.5, ("NumberLit", 2.5, "float")), (-3, ("NumberLit", -3, "int")), (True, ("NumberLit", 1, "int"))],
)
def test_number_operand_is_not_folded(fn, cls, value, expected):
    node = fn(value)
    assert type(node) is cls
    assert shape(node) == (cls.__name__, expected)


@pytest.mark.parametrize("fn, cls", FUNCTIONS, ids=IDS)
def test_operand_by_keyword_and_placeholder(fn, cls, a):
    assert shape(fn(operand=a)) == shape(fn(a)) == (cls.__name__, ("Placeholder", "a"))


def test_nested_unary_nodes():
    assert shape(ov.abs(ov.ceil(ov.floor(1)))) == ("AbsOp", ("CeilOp", ("FloorOp", ("NumberLit", 1, "int"))))


@pytest.mark.parametrize(
    "make",
    [
        lambda a: a + 1,
        lambda a: ov.sum(ov.Element("i", belong_to=3), a),
        lambda a: ov.min(a, 2),
        lambda a: a**2 % 3,
        lambda a: ov.NumberLit(4),
    ],
    ids=["add", "sum", "min", "mod", "literal"],
)
def test_expression_operands(make, a):
    operand = make(a)
    assert shape(ov.log2(operand).operand) == shape(operand)


@pytest.mark.parametrize("fn, cls", FUNCTIONS, ids=IDS)
@pytest.mark.parametrize(
    "make",
    [lambda a, x: x, lambda a, x: x + 1, lambda a, x: ov.ceil(a) * x, lambda a, x: ov.sum(ov.Element("i", belong_to=2), x)],
    ids=["var", "sum_with_var", "product_with_var", "reduction_over_var"],
)
def test_decision_variable_refused(fn, cls, make, a, x):
    with pytest.raises(ov.ModelingError) as e:
        fn(make(a, x))
    assert str(e.value) == "the operand of the unary op contains a decision variable"


@pytest.mark.parametrize(
    "make",
    [
        lambda: None,
        lambda: "a",
        lambda: [1],
        lambda: ov.ceil(1) == 1,
        lambda: (ov.ceil(1) == 1) & (ov.ceil(1) == 2),
        pytest.param(lambda: ov.Placeholder("q", ndim=1)),
        pytest.param(lambda: ov.BinaryVar("y", shape=[2])),
    ],
    ids=["none", "str", "list", "comparison", "logical", "array_placeholder", "array_variable"],
)
def test_unconvertible_operand(make):
    with pytest.raises(TypeError) as e:
        ov.ceil(make())
    assert type(e.value) is TypeError
    assert str(e.value) == "argument 'operand': failed to convert into expression."
def test_dummy_indexed_variable_error_passes_unchanged():
    n = ov.Placeholder("n")
    y = ov.BinaryVar("y", shape=(n, n))
    with pytest.raises(ov.ModelingError) as e:
        ov.floor(y[:, 0])
    assert str(e.value) == (
        "dummy indexed BinaryVar with name 'y' must be called the `sum` or `prod` method to be converted into an expression."
    )


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda f: f(), "{}() missing 1 required positional argument: 'operand'"),
        # The binding layer words a single parameter in the singular, as the host does.
        (lambda f: f(1, 2), "{}() takes 1 positional argument but 2 were given"),
        (lambda f: f(1, operand=2), "{}() got multiple values for argument 'operand'"),
        (lambda f: f(value=1), "{}() got an unexpected keyword argument 'value'"),
    ],
    ids=["missing", "surplus", "twice", "unknown_keyword"],
)
@pytest.mark.parametrize("name", IDS)
def test_binding_errors(call, message, name):
    with pytest.raises(TypeError) as e:
        call(getattr(ov, name))
    assert str(e.value) == message.format(name)


# ---------------------------------------------------------------------------------------------
# Documentation


@pytest.mark.parametrize("name, cls, words, attr, trailing, _", FAMILY, ids=IDS)
def test_class_docstring(name, cls, words, attr, trailing, _):
    n = cls.__name__
    expected = (
        f"A class for representing the {words}\n\nThe `{n}` class is used to represent the {words}.\n"
        f"The number of dimensions of the operand is zero.\n\nAttributes\n-----------\n{attr}\n\n"
        f"Note\n-----\nThe `{n}` class does not have a constructor."
    ) + ("\n" if trailing else "")
    assert cls.__doc__ == expected
    assert cls.__text_signature__ is None
    assert cls.__module__ == "orvalis"


CEIL_DOC = """Create the `CeilOp` object from the expression.

Args
-----
- `operand`: An operand of the ceil operator.

Returns
--------
`obj`: The `CeilOp` object whose operand is the input.

Examples
---------
Create the `CeilOp` object whose operand is a placeholder.

```python
>>> import orvalis as ov
>>> a = ov.Placeholder("a")
>>> ov.ceil(a)

```

Raises
-------
`ModelingError`: Raises if the input contains a decision variable.
"""


@pytest.mark.parametrize("name, cls, words, attr, trailing, args_line", FAMILY, ids=IDS)
def test_function_docstring(name, cls, words, attr, trailing, args_line):
    expected = (
        CEIL_DOC.replace("- `operand`: An operand of the ceil operator.", args_line)
        .replace("CeilOp", cls.__name__)
        .replace("ov.ceil(", f"ov.{name}(")
    )
    fn = getattr(ov, name)
    assert fn.__doc__ == expected
    assert fn.__text_signature__ == "(operand)"


# ---------------------------------------------------------------------------------------------
# Common class surface


@pytest.mark.parametrize("fn, cls", FUNCTIONS, ids=IDS)
def test_no_constructor(fn, cls):
    with pytest.raises(TypeError) as e:
        cls(1)
    assert str(e.value) == "No constructor defined"


@pytest.mark.parametrize("fn, cls", FUNCTIONS, ids=IDS)
@pytest.mark.parametrize(
    "probe", [bool, lambda c: not c, lambda c: 1 if c else 0, lambda c: c and 1, lambda c: c or 1], ids=["bool", "not", "if", "and", "or"]
)
def test_truth_value_refused(fn, cls, probe):
    with pytest.raises(TypeError) as e:
        probe(fn(1))
    assert str(e.value) == f"Converting {cls.__name__} to boolean is unsupported to avoid ambiguity and unexpected behavior."


def test_set_latex_and_repr_latex():
    c = ov.ceil(2)
    default = c._repr_latex_()
    assert default.startswith("$$\\displaystyle ") and default.endswith("$$")
    assert c.set_latex("\\lceil t \\rceil") is None
    assert c._repr_latex_() == "$$\\displaystyle \\lceil t \\rceil$$"
    c.set_latex(latex="")
    assert c._repr_latex_() == "$$\\displaystyle $$"
    c.set_latex()
    assert c._repr_latex_() == default
    c.set_latex("t")
    c.set_latex(None)
    assert c._repr_latex_() == default


def test_set_latex_refusals_keep_text():
    c = ov.ceil(2)
    c.set_latex("t")
    with pytest.raises(TypeError) as e:
        c.set_latex(1)
    assert str(e.value).startswith("argument 'latex': ") and "int" in str(e.value)
    with pytest.raises(TypeError) as e:
        c.set_latex("u", "v")
    assert str(e.value) == "CeilOp.set_latex() takes from 0 to 1 positional arguments but 2 were given"
    assert c._repr_latex_() == "$$\\displaystyle t$$"


def test_method_docs():
    assert ov.LnOp.set_latex.__doc__ == (
        "Set the LaTeX representation of the object.\n"
        "If the LaTeX representation is not set, the default representation is set.\n\n"
        "Args\n-----\n`latex` (`str`, optional): LaTeX representation of the object. Defaults to None."
    )
    assert ov.LnOp.set_latex.__text_signature__ == "($self, latex=None)"
    assert ov.LnOp._repr_latex_.__text_signature__ == "($self)"


def test_operand_getter_hands_out_copies():
    c = ov.ceil(ov.floor(3))
    assert c.operand is not c.operand
    inner = c.operand
    inner.set_latex("X")
    assert c.operand._repr_latex_() != "$$\\displaystyle X$$"
    with pytest.raises(AttributeError):
        c.operand = ov.floor(1)


@pytest.mark.parametrize("fn, cls", FUNCTIONS, ids=IDS)
def test_negation(fn, cls):
    c = fn(2)
    c.set_latex("c")
    n = -c
    assert shape(n) == ("MulOp", (("NumberLit", -1, "int"), (cls.__name__, ("NumberLit", 2, "int"))))
    assert n.terms[1]._repr_latex_() == "$$\\displaystyle c$$"
    assert n._repr_latex_() != "$$\\displaystyle c$$"
    assert shape(c) == (cls.__name__, ("NumberLit", 2, "int"))


def test_copies_inside_results_keep_their_latex():
    c = ov.ceil(2)
    c.set_latex("old")
    e = c + ov.floor(1)
    c.set_latex("new")
    assert e.terms[0]._repr_latex_() == "$$\\displaystyle old$$"


# ---------------------------------------------------------------------------------------------
# Operators


@pytest.fixture
def c(a):
    return ov.ceil(a)


C = ("CeilOp", ("Placeholder", "a"))


def lit(v):
    return ("NumberLit", v, type(v).__name__)


@pytest.mark.parametrize(
    "op, expected",
    [
        (lambda c: c + 1, ("AddOp", (C, lit(1)))),
        (lambda c: 1 + c, ("AddOp", (C, lit(1)))),
        (lambda c: 2 - c, ("AddOp", (("MulOp", (lit(-1), C)), lit(2)))),
        (lambda c: c - 2, ("AddOp", (C, lit(-2)))),
        (lambda c: 2 * c, ("MulOp", (lit(2), C))),
        (lambda c: c * 2.5, ("MulOp", (lit(2.5), C))),
        (lambda c: c / 2, ("MulOp", (C, ("PowOp", lit(2), lit(-1))))),
        (lambda c: 2 / c, ("MulOp", (lit(2), ("PowOp", C, lit(-1))))),
        (lambda c: c % 3, ("ModOp", C, lit(3))),
        (lambda c: 2 % c, ("ModOp", lit(2), C)),
        (lambda c: c**2, ("PowOp", C, lit(2))),
        (lambda c: pow(c, 2), ("PowOp", C, lit(2))),
        (lambda c: pow(c, 2, None), ("PowOp", C, lit(2))),
        (lambda c: 2**c, ("PowOp", lit(2), C)),
        (lambda c: pow(c, 2, 3), ("ModOp", ("PowOp", C, lit(2)), lit(3))),
        (lambda c: pow(2, c, 3), ("ModOp", ("PowOp", lit(2), C), lit(3))),
        (lambda c: c * 0, lit(0)),
        (lambda c: c - c, ("AddOp", (C, ("MulOp", (lit(-1), C))))),
        (lambda c: c + ov.floor(1), ("AddOp", (C, ("FloorOp", lit(1))))),
    ],
)
def test_arithmetic(op, expected, c):
    assert shape(op(c)) == expected
    assert shape(c) == C


@pytest.mark.parametrize(
    "op, cls",
    [
        (lambda c: c < 1, "LessThanOp"),
        (lambda c: c <= 1, "LessThanEqualOp"),
        (lambda c: c == 1, "EqualOp"),
        (lambda c: c != 1, "NotEqualOp"),
        (lambda c: c > 1, "GreaterThanOp"),
        (lambda c: c >= 1, "GreaterThanEqualOp"),
        (lambda c: 1 > c, "LessThanOp"),
        (lambda c: 1 < c, "GreaterThanOp"),
        (lambda c: 1 == c, "EqualOp"),
        (lambda c: 1 >= c, "LessThanEqualOp"),
    ],
)
def test_comparisons_keep_receiver_on_the_left(op, cls, c):
    assert shape(op(c)) == (cls, C, lit(1))


def test_comparison_with_itself_builds_a_node(c):
    e = c == c
    assert shape(e) == ("EqualOp", C, C)
    with pytest.raises(TypeError, match="^Converting EqualOp to boolean"):
        bool(e)
    assert c in [c]
    with pytest.raises(TypeError, match="^Converting EqualOp to boolean"):
        c in [1, 2]  # noqa: B015


@pytest.mark.parametrize(
    "op",
    [
        lambda c: c == None,  # noqa: E711
        lambda c: c != None,  # noqa: E711
        lambda c: c == "a",
        lambda c: c < "a",
        lambda c: c + "a",
        lambda c: "a" + c,
        lambda c: [1] + c,
        lambda c: c * [1],
        lambda c: c ** None,
        lambda c: pow(c, 2, "m"),
        lambda c: c.__add__("a"),
        lambda c: c + ov.Placeholder("q", ndim=1),
        lambda c: c + (c == 1),
        lambda c: c == (c == 1),
    ],
)
def test_unconvertible_other_operand_raises(op, c):
    with pytest.raises(TypeError) as e:
        op(c)
    assert str(e.value) == "failed to convert into expression."


def test_modulus_only_of_the_class_is_refused_by_the_host(c):
    with pytest.raises(TypeError, match="unsupported operand"):
        pow(2, 3, c)


@pytest.mark.parametrize(
    "op, exc, message",
    [
        (lambda c, x: c / 0, ZeroDivisionError, "division by zero"),
        (lambda c, x: c % 0, ZeroDivisionError, "modulo by zero"),
        (lambda c, x: pow(c, 2, 0), ZeroDivisionError, "modulo by zero"),
        (lambda c, x: c / x, ov.ModelingError, "a decision variable can be raised to only a positive power"),
        (lambda c, x: c**x, ov.ModelingError, "the exponent contains a decision variable"),
        (lambda c, x: c % x, ov.ModelingError, "the modulo op contains a decision variable"),
        (lambda c, x: x % c, ov.ModelingError, "the modulo op contains a decision variable"),
    ],
)
def test_builder_errors_pass_unchanged(op, exc, message, c, x):
    with pytest.raises(exc) as e:
        op(c, x)
    assert str(e.value) == message


def test_decision_variables_combine_outside_the_function(c, x):
    assert shape(c * x)[0] == "MulOp"
    assert shape(x + c)[0] == "AddOp"


def test_neutral_operations_return_a_new_copy(c):
    c.set_latex("C")
    for r in (c + 0, 0 + c, c - 0, c * 1, 1 * c):
        assert r is not c
        assert type(r) is ov.CeilOp
        assert r._repr_latex_() == "$$\\displaystyle C$$"
    r = c + 1
    assert r.terms[0]._repr_latex_() == "$$\\displaystyle C$$"
    assert r._repr_latex_() != "$$\\displaystyle C$$"


def test_augmented_assignment_rebinds(c):
    before = c
    c += 1
    assert type(c) is ov.AddOp
    assert shape(before) == C


@pytest.mark.parametrize(
    "op",
    [lambda c: +c, lambda c: abs(c), lambda c: c // 2, lambda c: divmod(c, 2), lambda c: ~c, math.floor, math.ceil, int, float],
    ids=["pos", "builtin_abs", "floordiv", "divmod", "invert", "floor", "ceil", "int", "float"],
)
def test_absent_operators(op, c):
    with pytest.raises(TypeError):
        op(c)


@pytest.mark.parametrize("fn, cls", FUNCTIONS, ids=IDS)
def test_unhashable(fn, cls):
    c = fn(1)
    assert cls.__hash__ is None
    for probe in (hash, lambda v: {v}, lambda v: {v: 1}):
        with pytest.raises(TypeError):
            probe(c)


# ---------------------------------------------------------------------------------------------
# Printed forms


@pytest.mark.parametrize(
    "fn, text, rep, latex",
    [
        (ov.abs, "|a|", "abs(Placeholder(name='a', ndim=0))", "\\left| a \\right|"),
        (ov.ceil, "ceil(a)", "ceil(Placeholder(name='a', ndim=0))", "\\left\\lceil a \\right\\rceil"),
        (ov.floor, "floor(a)", "floor(Placeholder(name='a', ndim=0))", "\\left\\lfloor a \\right\\rfloor"),
        (ov.ln, "ln(a)", "ln(Placeholder(name='a', ndim=0))", "\\ln a"),
        (ov.log10, "log10(a)", "log10(Placeholder(name='a', ndim=0))", "\\log_{10} a"),
        (ov.log2, "log2(a)", "log2(Placeholder(name='a', ndim=0))", "\\log_{2} a"),
    ],
)
def test_printed_forms(fn, text, rep, latex, a):
    node = fn(a)
    assert str(node) == text
    assert repr(node) == rep
    assert node._repr_latex_() == "$$\\displaystyle " + latex + "$$"
