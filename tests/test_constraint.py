"""Constraint and ConstraintSense: construction, the order of the checks, getters, text form
and LaTeX."""

import doctest

import pytest

import orvalis as ov

INVALID = "Invalid constraint -- conditional must be a valid equality or non-strict inequality (==, >=, or <= only)"
NO_VAR = "Constraint expression does not contain a decision variable"


@pytest.fixture
def x():
    return ov.BinaryVar("x")


@pytest.fixture
def y():
    return ov.IntegerVar("y", lower_bound=0, upper_bound=5)


@pytest.fixture
def N():
    return ov.Placeholder("N")


def run_examples(doc):
    text = "\n".join(line for line in doc.splitlines() if not line.startswith("```"))
    test = doctest.DocTestParser().get_doctest(text, {}, "doc", None, 0)
    runner = doctest.DocTestRunner()
    runner.run(test, out=lambda s: None)
    return runner.summarize(verbose=False)


# ---------------------------------------------------------------------------------------------
# Construction


def test_equality(x):
    c = ov.Constraint("c", x == 1)
    assert c.name == "c"
    assert c.sense == ov.ConstraintSense.EQUAL
    assert c.is_equality() and not c.is_inequality()
    assert str(c) == repr(c) == 'Constraint(name="c", expression=x == 1)'
    assert c.forall == []


@pytest.mark.parametrize(
    "make, sense, cls, left, right",
    [
        (lambda x: x == 1, "EQUAL", ov.EqualOp, "x", "1"),
        (lambda x: x <= 1, "LESS_THAN_EQUAL", ov.LessThanEqualOp, "x", "1"),
        (lambda x: x >= 1, "GREATER_THAN_EQUAL", ov.GreaterThanEqualOp, "x", "1"),
        # Python turns 1 <= x into x >= 1; the operands are kept as the comparison holds them.
        (lambda x: 1 <= x, "GREATER_THAN_EQUAL", ov.GreaterThanEqualOp, "x", "1"),
        (lambda x: 2 * x <= x + 3, "LESS_THAN_EQUAL", ov.LessThanEqualOp, "2 * x", "x + 3"),
    ],
)
def test_senses_and_operands(make, sense, cls, left, right, x):
    c = ov.Constraint("c", make(x))
    assert c.sense == getattr(ov.ConstraintSense, sense)
    assert c.is_inequality() == (sense != "EQUAL")
    assert str(c.left) == left and str(c.right) == right
    assert type(c.expression) is cls
    assert str(c.expression.left) == left and str(c.expression.right) == right


def test_keyword_arguments(x, N):
    i = ov.Element("i", belong_to=N)
    z = ov.BinaryVar("z", shape=(N,))
    c = ov.Constraint(name="c", expression=z[i] == 1, forall=i)
    assert [e.name for e, _ in c.forall] == ["i"]
    assert ov.Constraint("c", x == 1, forall=None).forall == []


@pytest.mark.parametrize(
    "make",
    [
        lambda x, y: x < 1,
        lambda x, y: x > 1,
        lambda x, y: x != 1,
        lambda x, y: (x == 1) & (y == 1),
        lambda x, y: (x <= 1) | (y >= 1),
        lambda x, y: (x <= 1) ^ (y >= 1),
    ],
)
def test_only_equalities_and_non_strict_inequalities(make, x, y):
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", make(x, y))
    assert str(e.value) == INVALID


def test_a_decision_variable_on_either_side(x, N):
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", N == 1)
    assert str(e.value) == NO_VAR
    assert str(ov.Constraint("c", N == x).right) == "x"
    assert str(ov.Constraint("c", x == N).left) == "x"


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((1, None), {}, "argument 'name': 'int' object cannot be converted to 'PyString'"),
        (("c", 1), {}, "argument 'expression': failed to convert into a conditional expression."),
        (("c", None), {}, "argument 'expression': failed to convert into a conditional expression."),
        (("c", "x == 1"), {}, "argument 'expression': failed to convert into a conditional expression."),
        (("c", None), {"forall": "i"}, "argument 'expression': failed to convert into a conditional expression."),
    ],
)
def test_argument_errors(args, kwargs, message):
    with pytest.raises(TypeError) as e:
        ov.Constraint(*args, **kwargs)
    assert str(e.value) == message


def test_expression_objects_are_not_conditions(x):
    with pytest.raises(TypeError, match="^argument 'expression': failed to convert into a conditional expression.$"):
        ov.Constraint("c", x + 1)


def test_forall_is_keyword_only(x, N):
    i = ov.Element("i", belong_to=N)
    with pytest.raises(TypeError):
        ov.Constraint("c", x == 1, [i])
    with pytest.raises(TypeError):
        ov.Constraint("c")


def test_order_of_the_checks(x, N):
    i = ov.Element("i", belong_to=N)
    j = ov.Element("j", belong_to=N)
    z = ov.BinaryVar("z", shape=(N,))
    # A bad forall list is reported before a strict comparison ...
    with pytest.raises(ov.ModelingError, match="^Invalid forall:\n"):
        ov.Constraint("c", z[i] != 1)
    with pytest.raises(ov.ModelingError, match="^Invalid forall:\n"):
        ov.Constraint("c", z[i] != 1, forall=j)
    # ... and before the decision-variable test.
    with pytest.raises(ov.ModelingError, match="^Invalid forall:\n"):
        ov.Constraint("c", N == 1, forall=i)
    # A strict comparison is reported before the decision-variable test.
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", N < 1)
    assert str(e.value) == INVALID
    # An unreadable forall list is an argument error, raised before any check.
    with pytest.raises(TypeError, match="^argument 'forall': "):
        ov.Constraint("c", N < 1, forall="i")


def test_the_comparison_is_copied(x):
    cmp = x == 1
    cmp.set_latex("custom")
    c = ov.Constraint("c", cmp)
    cmp.set_latex("changed")
    # A comparison's own LaTeX is not kept.
    assert c.expression._repr_latex_() == r"$$\displaystyle x = 1$$"
    assert "custom" not in c._repr_latex_()


def test_operand_latex_stays_inside(N):
    x = ov.BinaryVar("x", latex=r"\xi")
    c = ov.Constraint("c", x <= N)
    assert c.left._repr_latex_() == r"$$\displaystyle \xi$$"
    assert r"\xi \leq N" in c._repr_latex_()


def test_getters_give_fresh_objects(x, y):
    c = ov.Constraint("c", x + y <= 3)
    assert c.left is not c.left
    assert c.expression is not c.expression
    s1, s2 = c.sense, c.sense
    assert s1 is not s2 and s1 == s2 == ov.ConstraintSense.LESS_THAN_EQUAL == 1


def test_read_only(x):
    c = ov.Constraint("c", x == 1)
    for attr in ["name", "sense", "left", "right", "expression", "forall"]:
        with pytest.raises(AttributeError):
            setattr(c, attr, None)


def test_default_equality_and_hash(x):
    a = ov.Constraint("c", x == 1)
    b = ov.Constraint("c", x == 1)
    assert a != b and a == a
    assert hash(a) == hash(a)


# ---------------------------------------------------------------------------------------------
# Text and LaTeX


@pytest.mark.parametrize(
    "name, text, latex",
    [
        ("c", "c", "c"),
        ("my_constraint", "my_constraint", r"my\_constraint"),
        ('50% "&" {x}', '50% "&" {x}', r'50\% "\&" \{x\}'),
        ("", "", ""),
    ],
)
def test_name_in_text_and_latex(name, text, latex, x):
    c = ov.Constraint(name, x <= 1)
    assert str(c) == 'Constraint(name="' + text + '", expression=x <= 1)'
    assert c._repr_latex_() == (
        "\\begin{array}{cccc}\n & \\text{" + latex + "} & \\displaystyle x \\leq 1 &  \\\\\n\\end{array}"
    )


def test_latex_with_forall():
    N = ov.Placeholder("N")
    i = ov.Element("i", belong_to=N)
    j = ov.Element("j", belong_to=N)
    x = ov.IntegerVar("x", shape=(N, N), lower_bound=0, upper_bound=5)
    c = ov.Constraint("c", x[i, j] >= 2, forall=[i, (j, j != i)])
    assert c._repr_latex_() == (
        "\\begin{array}{cccc}\n"
        r" & \text{c} & \displaystyle x_{i, j} \geq 2 & \forall i \in \left\{0,\ldots,N - 1\right\} "
        r"\forall j \in \left\{j \in \left\{0,\ldots,N - 1\right\} \mid j \neq i \right\} \\"
        "\n\\end{array}"
    )
    assert str(c) == 'Constraint(name="c", expression=x[i, j] >= 2, forall=[i, (j, j != i)])'


# ---------------------------------------------------------------------------------------------
# ConstraintSense


@pytest.mark.parametrize("member, value", [("EQUAL", 0), ("LESS_THAN_EQUAL", 1), ("GREATER_THAN_EQUAL", 2)])
def test_sense_members(member, value):
    s = getattr(ov.ConstraintSense, member)
    assert type(s) is ov.ConstraintSense
    assert repr(s) == str(s) == "ConstraintSense." + member
    assert int(s) == value
    assert s == value and not (s != value)
    assert s != value + 1
    assert s == getattr(ov.ConstraintSense, member)


def test_sense_comparisons():
    class Index:
        def __index__(self):
            return 1

    assert ov.ConstraintSense.EQUAL == 0
    assert (ov.ConstraintSense.GREATER_THAN_EQUAL != 2) is False
    assert ov.ConstraintSense.LESS_THAN_EQUAL == Index()
    assert ov.ConstraintSense.LESS_THAN_EQUAL == True  # noqa: E712 - a bool is an integer
    assert ov.ConstraintSense.EQUAL != ov.ConstraintSense.LESS_THAN_EQUAL
    assert (ov.ConstraintSense.EQUAL == 0.0) is False
    assert (ov.ConstraintSense.EQUAL == "EQUAL") is False
    assert (ov.ConstraintSense.EQUAL == ov.ProblemSense.MINIMIZE) is False
    with pytest.raises(TypeError):
        ov.ConstraintSense.EQUAL < ov.ConstraintSense.LESS_THAN_EQUAL  # noqa: B015
    with pytest.raises(TypeError):
        ov.ConstraintSense.EQUAL >= 0  # noqa: B015
    with pytest.raises(TypeError):
        hash(ov.ConstraintSense.EQUAL)


def test_sense_has_no_constructor():
    with pytest.raises(TypeError):
        ov.ConstraintSense()
    with pytest.raises(TypeError):
        ov.ConstraintSense(0)


# ---------------------------------------------------------------------------------------------
# Documentation


def test_documentation():
    doc = ov.Constraint.__doc__
    assert doc.startswith("A class for creating a constraint\n\nThe Constraint class is used to create a constraint.\n")
    assert "equal sign (`=`) or inequality sign (`>=` or `<=`) included in the expression" in doc
    assert "Defaults to None." in doc
    assert "- `ModelingError`: Raises if `expression` does not contain any decision variable." in doc
    assert ov.Constraint.__text_signature__ == "(name, expression, *, forall)"
    assert ov.Constraint.is_equality.__text_signature__ == "($self)"
    assert ov.Constraint.is_inequality.__text_signature__ == "($self)"
    assert ov.Constraint._repr_latex_.__text_signature__ == "($self)"
    assert ov.Constraint.is_equality.__doc__ == (
        "Returns true if the constraint is an equality constraint.\n\n"
        "Returns\n--------\n`bool`: True if the constraint is an equality constraint. Otherwise, False."
    )
    assert ov.Constraint.is_inequality.__doc__ == (
        "Returns true if the constraint is an inequality constraint.\n\n"
        "Returns\n--------\n`bool`: True if the constraint is an inequality constraint. Otherwise, False."
    )
    assert ov.ConstraintSense.__doc__ == "Equality of a constraint"
    assert ov.Constraint.__module__ == ov.ConstraintSense.__module__ == "orvalis"


def test_documented_examples():
    doc = ov.Constraint.__doc__
    assert "forall=[j])" in doc and "forall=[i, (j, j != i)])" in doc
    result = run_examples(doc)
    assert result.attempted > 0 and result.failed == 0
