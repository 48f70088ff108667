"""CustomPenaltyTerm: construction, its checks, getters, text form and LaTeX."""

import doctest

import pytest

import orvalis as ov

NO_VAR = "the custom penalty term does not contain a decision variable"


@pytest.fixture
def N():
    return ov.Placeholder("N")


@pytest.fixture
def i(N):
    return ov.Element("i", belong_to=N)


@pytest.fixture
def x(N):
    return ov.BinaryVar("x", shape=(N,))


def test_construction_and_getters(i, x):
    t = ov.CustomPenaltyTerm("p", (x[i] - 1) ** 2, forall=i)
    assert t.name == "p"
    assert isinstance(t.expression, ov.PowOp)
    assert str(t.expression) == "(x[i] - 1) ** 2"
    # The text form prints the expression as a part, so a power there is parenthesised.
    assert str(t) == 'CustomPenaltyTerm(name="p", expression=((x[i] - 1) ** 2), forall=[i])'
    assert [(e.name, c) for e, c in t.forall] == [("i", None)]
    assert t.expression is not t.expression
    assert t.forall is not t.forall


@pytest.mark.parametrize("make", [lambda: ov.BinaryVar("z"), lambda: ov.BinaryVar("z") * 2.5, lambda: ov.abs(3) + ov.BinaryVar("z")])
def test_scalar_expressions(make):
    t = ov.CustomPenaltyTerm("p", make())
    assert t.forall == []
    assert str(t.expression) == str(make())


@pytest.mark.parametrize("value", [3, 2.5, ov.NumberLit(1)])
def test_numbers_hold_no_decision_variable(value):
    with pytest.raises(ov.ModelingError, match="^" + NO_VAR + "$"):
        ov.CustomPenaltyTerm("p", value)


def test_no_decision_variable(N, i):
    a = ov.Placeholder("a", ndim=1)
    with pytest.raises(ov.ModelingError) as e:
        ov.CustomPenaltyTerm("p", N)
    assert str(e.value) == NO_VAR
    with pytest.raises(ov.ModelingError) as e:
        ov.CustomPenaltyTerm("p", a[i], forall=i)
    assert str(e.value) == NO_VAR


def test_forall_mismatch_is_reported_first(N, i):
    a = ov.Placeholder("a", ndim=1)
    with pytest.raises(ov.ModelingError) as e:
        ov.CustomPenaltyTerm("p", a[i])
    assert str(e.value) == (
        "Invalid forall:\nExpression contained elements not used in the forall list or any operator: i"
    )


@pytest.mark.parametrize("kwargs", [{}, {"forall": None}, {"forall": []}])
def test_no_forall(kwargs):
    x = ov.BinaryVar("x")
    t = ov.CustomPenaltyTerm("p", x, **kwargs)
    assert t.forall == []
    assert str(t) == repr(t) == 'CustomPenaltyTerm(name="p", expression=x)'


def test_text_form_with_forall(N, i, x):
    j = ov.Element("j", belong_to=N)
    y = ov.BinaryVar("y", shape=(N, N))
    t = ov.CustomPenaltyTerm("my_term", y[i, j] + x[i], forall=[i, (j, j != i)])
    assert str(t) == repr(t) == 'CustomPenaltyTerm(name="my_term", expression=y[i, j] + x[i], forall=[i, (j, j != i)])'


@pytest.mark.parametrize(
    "value, message",
    [
        ("x", "argument 'expression': failed to convert into expression."),
        (None, "argument 'expression': failed to convert into expression."),
        ([1], "argument 'expression': failed to convert into expression."),
    ],
)
def test_unconvertible_expressions(value, message):
    with pytest.raises(TypeError) as e:
        ov.CustomPenaltyTerm("p", value)
    assert str(e.value) == message


def test_comparisons_and_dummy_indexed_variables_are_refused(N, x):
    z = ov.BinaryVar("z")
    with pytest.raises(TypeError, match="^argument 'expression': failed to convert into expression.$"):
        ov.CustomPenaltyTerm("p", z == 1)
    with pytest.raises(ov.ModelingError, match="^dummy indexed BinaryVar with name 'x' must be called"):
        ov.CustomPenaltyTerm("p", x[:])


def test_argument_errors(x, i):
    with pytest.raises(TypeError, match="^argument 'name': 'int' object cannot be converted to 'PyString'$"):
        ov.CustomPenaltyTerm(1, x[0])
    with pytest.raises(TypeError, match="^argument 'forall': failed to create a forall list object$"):
        ov.CustomPenaltyTerm("p", x[i], forall="i")
    # forall is keyword-only.
    with pytest.raises(TypeError):
        ov.CustomPenaltyTerm("p", x[i], [i])


@pytest.mark.parametrize(
    "name, latex",
    [("p", "p"), ("my_term", r"my\_term"), ("a#b$c~d^e\\", r"a\#b\$c\textasciitilde{}d\textasciicircum{}e\textbackslash{}")],
)
def test_latex(name, latex, i, x):
    t = ov.CustomPenaltyTerm(name, 2 * x[i], forall=i)
    assert t._repr_latex_() == (
        "\\begin{array}{cccc}\n & \\text{"
        + latex
        + r"} & \displaystyle 2 \cdot x_{i} & \forall i \in \left\{0,\ldots,N - 1\right\} \\"
        + "\n\\end{array}"
    )
    assert name in str(t)


def test_latex_without_forall_and_with_custom_latex():
    x = ov.BinaryVar("x")
    e = x + 1
    e.set_latex(r"\Phi")
    t = ov.CustomPenaltyTerm("p", e)
    assert t._repr_latex_() == "\\begin{array}{cccc}\n & \\text{p} & \\displaystyle \\Phi &  \\\\\n\\end{array}"


def test_documentation():
    doc = ov.CustomPenaltyTerm.__doc__
    assert doc.startswith("A class for creating a custom penalty term")
    assert "Defaults to None." in doc
    assert "- `ModelingError`: Raises if `expression` does not contain any decision variable." in doc
    assert ov.CustomPenaltyTerm.__text_signature__ == "(name, expression, *, forall)"
    text = "\n".join(line for line in doc.splitlines() if not line.startswith("```"))
    test = doctest.DocTestParser().get_doctest(text, {}, "doc", None, 0)
    runner = doctest.DocTestRunner()
    runner.run(test, out=lambda s: None)
    result = runner.summarize(verbose=False)
    assert result.attempted > 0 and result.failed == 0
