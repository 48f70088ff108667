import pytest

import orvalis as ov
from _tree_shape import shape

REDUCTIONS = [(ov.sum, ov.SumOp), (ov.prod, ov.ProdOp)]
RIDS = ["sum", "prod"]


def lit(v):
    return ("NumberLit", v, type(v).__name__)


I = ("Element", "i")
J = ("Element", "j")


@pytest.fixture
def N():
    return ov.Placeholder("N")


@pytest.fixture
def n():
    return ov.Placeholder("n")


@pytest.fixture
def i(N):
    return ov.Element("i", belong_to=(0, N))


@pytest.fixture
def j(N):
    return ov.Element("j", belong_to=(0, N))


@pytest.fixture
def a():
    return ov.Placeholder("a", ndim=1)


@pytest.fixture
def b():
    return ov.Placeholder("b")


@pytest.fixture
def x(n):
    return ov.BinaryVar("x", shape=(n, n))


# ---------------------------------------------------------------------------------------------
# Building


@pytest.mark.parametrize("fn, cls", REDUCTIONS, ids=RIDS)
def test_single_index(fn, cls, i, a):
    s = fn(i, a[i])
    assert type(s) is cls
    assert type(s.index) is ov.Element and s.index.name == "i"
    assert s.condition is None
    assert shape(s.operand) == shape(a[i])
    assert shape(fn(index=i, operand=a[i])) == shape(s)
    assert shape(fn(operand=a[i], index=i)) == shape(s)


@pytest.mark.parametrize("fn, cls", REDUCTIONS, ids=RIDS)
def test_one_node_per_item_first_outermost(fn, cls, i, j, a):
    s = fn([i, j], a[i] * a[j])
    name = cls.__name__
    assert shape(s) == (name, I, None, (name, J, None, shape(a[i] * a[j])))
    assert shape(fn((i, j), a[i] * a[j])) == shape(s)
    assert shape(fn(iter_free_seq([i, j]), a[i] * a[j])) == shape(s)


class iter_free_seq:
    """A sequence that is neither a list nor a tuple."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, k):
        return self.items[k]


@pytest.mark.parametrize("fn, cls", REDUCTIONS, ids=RIDS)
def test_single_item_sequences_equal_a_single_index(fn, cls, i, b):
    expected = shape(fn(i, b))
    assert shape(fn([i], b)) == expected
    assert shape(fn((i,), b)) == expected


def test_same_element_twice_nests_two_nodes(i, b):
    assert shape(ov.sum([i, i], b)) == ("SumOp", I, None, ("SumOp", I, None, ("Placeholder", "b")))


def test_conditions_stay_with_their_element(i, j, a):
    s = ov.sum([i, (j, j < i)], a[j])
    assert shape(s) == ("SumOp", I, None, ("SumOp", J, ("LessThanOp", J, I), shape(a[j])))
    s = ov.prod([(i, i != 2), (j, (j > 0) & (j < 5))], a[j])
    assert shape(s) == (
        "ProdOp",
        I,
        ("NotEqualOp", I, lit(2)),
        ("ProdOp", J, ("AndOp", (("GreaterThanOp", J, lit(0)), ("LessThanOp", J, lit(5)))), shape(a[j])),
    )


def test_conditional_index(i, a):
    c = ov.sum((i, i != 2), a[i]).condition
    assert type(c) is ov.NotEqualOp
    assert shape(c) == ("NotEqualOp", I, lit(2))
    assert type(ov.prod((i, (i > 0) & (i < 5)), a[i]).condition) is ov.AndOp


def test_tuple_of_two_elements_is_a_sequence(i, j, b):
    assert shape(ov.sum((i, j), b)) == shape(ov.sum([i, j], b))


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda i, b: 3, lit(3)),
        (lambda i, b: 2.5, lit(2.5)),
        (lambda i, b: b, ("Placeholder", "b")),
        (lambda i, b: ov.ceil(b), ("CeilOp", ("Placeholder", "b"))),
        (lambda i, b: ov.prod(i, b), ("ProdOp", I, None, ("Placeholder", "b"))),
    ],
    ids=["int", "float", "placeholder", "unary", "reduction"],
)
def test_operand_forms(make, expected, i, b):
    assert shape(ov.sum(i, make(i, b)).operand) == expected


def test_decision_variables_allowed_in_operand(i, x):
    s = ov.sum(i, x[i, i])
    assert type(s.operand) is ov.Subscript


def test_index_need_not_be_scalar_nor_mentioned(b):
    m = ov.Placeholder("m", ndim=2)
    e = ov.Element("e", belong_to=m)
    assert shape(ov.sum(e, b)) == ("SumOp", ("Element", "e"), None, ("Placeholder", "b"))


def test_reduction_does_not_follow_later_latex(i, b):
    before = i._repr_latex_()
    s = ov.sum(i, b)
    i.set_latex("I")
    assert s.index._repr_latex_() == before


def test_getters_hand_out_new_objects(i, b):
    s = ov.sum((i, i != 1), b)
    assert s.index is not s.index
    assert s.condition is not s.condition
    assert s.operand is not s.operand
    s.index.set_latex("I")
    s.condition.set_latex("C")
    s.operand.set_latex("B")
    assert s.index._repr_latex_() != "$$\\displaystyle I$$"
    assert s.condition._repr_latex_() != "$$\\displaystyle C$$"
    assert s.operand._repr_latex_() != "$$\\displaystyle B$$"
    for name in ("index", "condition", "operand"):
        with pytest.raises(AttributeError):
            setattr(s, name, None)


# ---------------------------------------------------------------------------------------------
# Refusals
def test_condition_with_decision_variable(i, j, a):
    y = ov.BinaryVar("y", shape=[3])
    for index in [(i, y[i] == 1), [(i, (i > 0) & (y[i] == 1))], [(i, y[i] == 1), (j, y[j] == 1)], [j, (i, 1 <= y[i])]]:
        with pytest.raises(ov.ModelingError) as err:
            ov.sum(index, a[i])
        assert str(err.value) == "the condition expression contains a decision variable"


@pytest.mark.parametrize("fn, cls", REDUCTIONS, ids=RIDS)
@pytest.mark.parametrize("index", [[], ()], ids=["list", "tuple"])
def test_empty_index_refused(fn, cls, index, b):
    word = "sum" if fn is ov.sum else "product"
    with pytest.raises(ov.ModelingError) as err:
        fn(index, b)
    assert str(err.value) == f"the index of a {word} must hold at least one element"


@pytest.mark.parametrize("name", RIDS)
@pytest.mark.parametrize(
    "call, message",
    [
        (lambda f, i, b: f(i), "{}() missing 1 required positional argument: 'operand'"),
        (lambda f, i, b: f(), "{}() missing 2 required positional arguments: 'index' and 'operand'"),
        (lambda f, i, b: f(i, b, b), "{}() takes 2 positional arguments but 3 were given"),
        (lambda f, i, b: f(i, b, index=i), "{}() got multiple values for argument 'index'"),
        (lambda f, i, b: f(i, x=b), "{}() got an unexpected keyword argument 'x'"),
    ],
    ids=["missing_one", "missing_two", "surplus", "twice", "unknown"],
)
def test_binding_errors(name, call, message, i, b):
    with pytest.raises(TypeError) as err:
        call(getattr(ov, name), i, b)
    assert str(err.value) == message.format(name)


@pytest.mark.parametrize(
    "make",
    [
        lambda a: a,
        lambda a: "a",
        lambda a: None,
        lambda a: [1],
        lambda a: a[0] == 1,
        pytest.param(lambda a: ov.BinaryVar("y", shape=[2])),
    ],
    ids=["array_placeholder", "str", "none", "list", "comparison", "array_variable"],
)
def test_unconvertible_operand(make, i, a):
    with pytest.raises(TypeError) as err:
        ov.sum(i, make(a))
    assert type(err.value) is TypeError
    assert str(err.value) == "argument 'operand': failed to convert into expression."


def test_dummy_indexed_operand_error_passes_unchanged(i, j, x):
    with pytest.raises(ov.ModelingError) as err:
        ov.prod(i, x[:, j])
    assert str(err.value) == (
        "dummy indexed BinaryVar with name 'x' must be called the `sum` or `prod` method to be converted into an expression."
    )


def test_index_error_comes_first(b):
    with pytest.raises(TypeError) as err:
        ov.sum(5, "b")
    assert str(err.value).startswith("argument 'index': failed to extract enum Index ('Single | Sequence')\n")


# The IndexItem error for a value of type `t` that is neither an Element nor a tuple.
def item_error(t):
    return (
        "failed to extract enum IndexItem ('Element | ConditionalElement')\n"
        f"- variant Element (Element): TypeError: failed to extract field IndexItem::Element.0, caused by TypeError: '{t}' object cannot be converted to 'Element'\n"
        f"- variant ConditionalElement (ConditionalElement): TypeError: '{t}' object cannot be converted to 'PyTuple'"
    )


def index_error(single_item_error, sequence_cause):
    return (
        "argument 'index': failed to extract enum Index ('Single | Sequence')\n"
        "- variant Single (Single): TypeError: failed to extract field Index::Single.0, caused by TypeError: "
        + single_item_error
        + "\n- variant Sequence (Sequence): TypeError: failed to extract field Index::Sequence.0, caused by "
        + sequence_cause
    )


@pytest.mark.parametrize("fn", [ov.sum, ov.prod], ids=RIDS)
@pytest.mark.parametrize(
    "make, t",
    [
        (lambda: 5, "int"),
        (lambda: None, "NoneType"),
        (lambda: {1: 2}, "dict"),
        (lambda: {1}, "set"),
        (lambda: ov.Placeholder("p"), "Placeholder"),
    ],
    ids=["int", "none", "dict", "set", "placeholder"],
)
def test_index_fits_no_form(fn, make, t, b):
    with pytest.raises(TypeError) as err:
        fn(make(), b)
    assert type(err.value) is TypeError
    assert err.value.__cause__ is None
    assert str(err.value) == index_error(item_error(t), f"TypeError: '{t}' object cannot be converted to 'Sequence'")


def test_index_str_refused(b):
    with pytest.raises(TypeError) as err:
        ov.sum("ij", b)
    assert str(err.value) == index_error(item_error("str"), "TypeError: Can't extract `str` to `Vec`")


def test_index_generator_is_no_sequence(i, b):
    with pytest.raises(TypeError) as err:
        ov.sum((k for k in [i]), b)
    assert str(err.value) == index_error(
        item_error("generator"), "TypeError: 'generator' object cannot be converted to 'Sequence'"
    )


def test_index_list_with_condition_item(i, b):
    c = i != 2
    with pytest.raises(TypeError) as err:
        ov.sum([i, c], b)
    assert str(err.value) == index_error(item_error("list"), "TypeError: " + item_error("NotEqualOp"))


def test_index_triple(i, b):
    c, d = i != 2, i != 3
    with pytest.raises(TypeError) as err:
        ov.sum((i, c, d), b)
    single = (
        "failed to extract enum IndexItem ('Element | ConditionalElement')\n"
        "- variant Element (Element): TypeError: failed to extract field IndexItem::Element.0, caused by TypeError: 'tuple' object cannot be converted to 'Element'\n"
        "- variant ConditionalElement (ConditionalElement): ValueError: expected tuple of length 2, but got tuple of length 3"
    )
    assert str(err.value) == index_error(single, "TypeError: " + item_error("NotEqualOp"))


@pytest.mark.parametrize(
    "pair, field, cause",
    [
        (lambda i, b: (b, i != 2), "0", "TypeError: 'Placeholder' object cannot be converted to 'Element'"),
        (lambda i, b: (i, 2), "1", "TypeError: failed to convert into a conditional expression."),
        (lambda i, b: (i, b + 1), "1", "TypeError: failed to convert into a conditional expression."),
    ],
    ids=["element_side", "int_condition", "expression_condition"],
)
def test_index_bad_pair_inside_a_sequence(pair, field, cause, i, b):
    p = pair(i, b)
    with pytest.raises(TypeError) as err:
        ov.sum([p], b)
    conditional = f"TypeError: failed to extract field IndexItem::ConditionalElement.{field}, caused by {cause}"
    bad_pair = (
        "failed to extract enum IndexItem ('Element | ConditionalElement')\n"
        "- variant Element (Element): TypeError: failed to extract field IndexItem::Element.0, caused by TypeError: 'tuple' object cannot be converted to 'Element'\n"
        "- variant ConditionalElement (ConditionalElement): " + conditional
    )
    assert str(err.value) == index_error(item_error("list"), "TypeError: " + bad_pair)


def test_index_pair_whose_second_item_fails_reports_both_forms(i, b):
    # (i, 2): not a conditional index, and 2 is no index item of a sequence either.
    with pytest.raises(TypeError) as err:
        ov.sum((i, 2), b)
    single = (
        "failed to extract enum IndexItem ('Element | ConditionalElement')\n"
        "- variant Element (Element): TypeError: failed to extract field IndexItem::Element.0, caused by TypeError: 'tuple' object cannot be converted to 'Element'\n"
        "- variant ConditionalElement (ConditionalElement): TypeError: failed to extract field IndexItem::ConditionalElement.1, caused by TypeError: failed to convert into a conditional expression."
    )
    assert str(err.value) == index_error(single, "TypeError: " + item_error("int"))


class FailingSequence:
    def __len__(self):
        return 2

    def __getitem__(self, k):
        if k == 0:
            raise KeyError("boom")
        raise IndexError(k)


def test_index_iteration_error_is_reported(b):
    with pytest.raises(TypeError) as err:
        ov.sum(FailingSequence(), b)
    assert str(err.value) == index_error(item_error("FailingSequence"), "KeyError: 'boom'")


def test_first_failing_item_wins(i, b):
    with pytest.raises(TypeError) as err:
        ov.sum([i, "a", 5], b)
    assert str(err.value).endswith("caused by TypeError: " + item_error("str"))


# ---------------------------------------------------------------------------------------------
# The mend: a sum and a product are different nodes


def test_sum_and_product_never_merge(i, a):
    s, p = ov.sum(i, a[i]), ov.prod(i, a[i])
    merged = s**2 * ov.sum(i, a[i]) ** 3
    assert shape(merged) == ("PowOp", shape(s), lit(5))
    kept = s**2 * p**3
    assert shape(kept) == ("MulOp", (("PowOp", shape(s), lit(2)), ("PowOp", shape(p), lit(3))))


# ---------------------------------------------------------------------------------------------
# Class surface and operators


@pytest.mark.parametrize(
    "cls, word",
    [(ov.SumOp, "summation"), (ov.ProdOp, "product")],
)
def test_class_docstring(cls, word):
    n = cls.__name__
    assert cls.__doc__ == (
        f"A class for representing {word}\n\nThe `{n}` class is used to represent {word}.\n"
        "The number of dimensions of the opreand is zero.\n\n"
        f"Attributes\n-----------\n- `index`: The index of {word}.\n- `condition`: The condition for the {word} index.\n"
        "- `operand`: The opreand.\n\n"
        f"Note\n-----\nThe `{n}` class does not have a constructor."
    )
    assert cls.__text_signature__ is None
    assert cls.__module__ == "orvalis"


SUM_DOC = """Create the `SumOp` object.

Args
-----
- `index`: An index of summation.
- `operand`: The operand of summation.

Returns
--------
`obj`: The `SumOp` object.

Examples
---------
Create summation of an indexed placeholder $a_{i}$ from $i=0$ to $N-1$.

```python
>>> import orvalis as ov
>>> a = ov.Placeholder("a", ndim=1)
>>> N = ov.Placeholder("N")
>>> i = ov.Element("i", belong_to=(0, N))
>>> ov.sum(i, a[i])

```

Create summation of an indexed binary variable $x_{e}$ over all elements $e$ in the set $E$.

```python
>>> import orvalis as ov
>>> x = ov.BinaryVar("x", ndim=1)
>>> E = ov.Placeholder("E", ndim=1)
>>> e = ov.Element("e", belong_to=E)
>>> ov.sum(e, x[e])

```

By passing a tuple containing two elements to the index of summation, a conditional index can be constructed.
The left element of the tuple should be an instance of the `Element` class, while the right element should be the conditional expression for that index.

```python
>>> import orvalis as ov
>>> a = ov.Placeholder("a", ndim=1)
>>> i = ov.Element("i", belong_to=(0, 10))
>>> ov.sum((i, i != 2), a[i])

```

This code creates summation of an indexed placeholder $a_{i}$ from $i=0$ to $9$ subject to the condition $i\\neq2$.
"""


def test_function_docstrings():
    assert ov.sum.__doc__ == SUM_DOC
    prod_doc = (
        SUM_DOC.replace("SumOp", "ProdOp")
        .replace("summation", "product")
        .replace("ov.sum(", "ov.prod(")
        .replace("`Element` class, while", "`Element` class,\nwhile")
    )
    assert ov.prod.__doc__ == prod_doc
    assert ov.sum.__text_signature__ == ov.prod.__text_signature__ == "(index, operand)"


@pytest.mark.parametrize("fn, cls", REDUCTIONS, ids=RIDS)
def test_no_constructor_and_no_truth(fn, cls, i, b):
    with pytest.raises(TypeError) as err:
        cls(i, b)
    assert str(err.value) == "No constructor defined"
    for probe in (bool, lambda s: not s, lambda s: 1 if s else 0):
        with pytest.raises(TypeError) as err:
            probe(fn(i, b))
        assert str(err.value) == (
            f"Converting {cls.__name__} to boolean is unsupported to avoid ambiguity and unexpected behavior."
        )


@pytest.mark.parametrize("fn, cls", REDUCTIONS, ids=RIDS)
def test_operators(fn, cls, i, a):
    s = fn(i, a[i])
    S = shape(s)
    assert shape(-s) == ("MulOp", (lit(-1), S))
    assert shape(s + 1) == ("AddOp", (S, lit(1)))
    assert shape(2 * s) == ("MulOp", (lit(2), S))
    assert shape(s / 2) == ("MulOp", (S, ("PowOp", lit(2), lit(-1))))
    assert shape(pow(s, 2, 3)) == ("ModOp", ("PowOp", S, lit(2)), lit(3))
    assert shape(s <= 10) == ("LessThanEqualOp", S, lit(10))
    assert shape(1 < s) == ("GreaterThanOp", S, lit(1))
    assert shape(s == s) == ("EqualOp", S, S)
    with pytest.raises(TypeError) as err:
        s == None  # noqa: E711, B015
    assert str(err.value) == "failed to convert into expression."
    with pytest.raises(TypeError):
        hash(s)
    assert cls.__hash__ is None


def test_set_latex_and_copies(i, a):
    s = ov.sum(i, a[i])
    s.set_latex("S")
    assert s._repr_latex_() == "$$\\displaystyle S$$"
    earlier = s + 1
    s.set_latex("T")
    assert earlier.terms[0]._repr_latex_() == "$$\\displaystyle S$$"
    assert ov.sum(i, s).operand._repr_latex_() == "$$\\displaystyle T$$"
    assert s.set_latex() is None
    assert s._repr_latex_() != "$$\\displaystyle T$$"


def test_reductions_are_not_conditions(i, b):
    with pytest.raises(TypeError) as err:
        ov.sum((i, ov.sum(i, b)), b)
    assert "failed to convert into a conditional expression." in str(err.value)
    with pytest.raises(TypeError) as err:
        (i == 1) & ov.sum(i, b)
    assert str(err.value) == "failed to convert into a conditional expression."


# ---------------------------------------------------------------------------------------------
# Dummy-indexed decision variables


def test_dummy_indexed_sum_and_prod(n, j, x):
    # The dummy element carries its own description and LaTeX.
    k = ov.Element("__dummy_x_0", belong_to=n, description="dummy index at 0 for x", latex="\\ast_{0}")
    assert shape(x[:, j].sum()) == shape(ov.sum(k, x[k, j]))
    s = x[:, :].prod()
    assert type(s) is ov.ProdOp and type(s.operand) is ov.ProdOp
    assert s.index.name == "__dummy_x_0" and s.operand.index.name == "__dummy_x_1"
    assert type(ov.sum(j, x[:, j].sum())) is ov.SumOp


# ---------------------------------------------------------------------------------------------
# Deep chains


@pytest.mark.parametrize("fn, cls", REDUCTIONS, ids=RIDS)
def test_deep_chain_never_crashes(fn, cls, i, b):
    name, symbol = fn.__name__, "\\sum" if fn is ov.sum else "\\prod"
    depth = 2000
    s = fn([i] * depth, b)
    text = f"{name}(i in [0..N), " * depth + "b" + ")" * depth
    assert str(s) == text
    assert repr(s) == f"{name}({repr(i)}, " * depth + repr(b) + ")" * depth
    assert s._repr_latex_() == "$$\\displaystyle " + f"{symbol}_{{i = 0}}^{{N - 1}} " * depth + "b$$"
    assert str(s**2 * s) == f"({text}) ** 2 * {text}"
    assert str(ov.abs(s)) == f"|{text}|"
    assert str(fn(i, s)) == f"{name}(i in [0..N), {text})"
    # Deeper than the walks of an expression go within a stack of 16 MiB.
    depth = 600_000
    s = fn([i] * depth, b)
    node, count = s, 0
    while type(node) is cls:
        node, count = node.operand, count + 1
    assert count == depth
    assert shape(node) == ("Placeholder", "b")
    for op in (str, repr, lambda s: s._repr_latex_(), lambda s: s**2 * s, ov.abs):
        with pytest.raises(RecursionError):
            op(s)
    # Wrapping and comparing take the tree as it is, without walking it.
    outer = fn(i, s)
    assert type(outer) is cls and type(outer.operand) is cls and type(outer.operand.operand) is cls
    e = s == s
    assert type(e) is ov.EqualOp
    del s, e, node, outer


# ---------------------------------------------------------------------------------------------
# Printed forms
def test_printed_forms(i, a):
    assert str(ov.sum(i, a[i])) == "sum(i in [0..N), a[i])"
    assert str(ov.prod((i, i != 2), a[i])) == "prod(i in [0..N) s.t. i != 2, a[i])"
    assert ov.sum(i, a[i])._repr_latex_() == "$$\\displaystyle \\sum_{i = 0}^{N - 1} a_{i}$$"
