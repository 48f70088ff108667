"""The LaTeX table of a problem: title and objective rows, the s.t., penalty and where blocks,
the decision-variable rows grouped by kind, and the escaping of names."""

import re

import pytest

import orvalis as ov

BEGIN = r"$$\begin{array}{cccc}"
END = r"\end{array}$$"
ST = r"\text{{s.t.}} & & & \\"
PENALTY = r"\text{{penalty terms}} & & & \\"
WHERE = r"\text{{where}} & & & \\"


def title(name):
    return r"\text{Problem:} & \text{" + name + r"} & & \\"


def objective(text, sense=r"\min"):
    return "& & " + sense + r" \quad \displaystyle " + text + r" & \\"


def binary_row(name, ndim=0):
    return "& " + name + " & " + str(ndim) + r"\text{-dim binary variable}\\"


def where_rows(latex):
    """The rows of the where block; inside a row the breaks are followed by a space."""
    assert latex.startswith(BEGIN) and latex.endswith(END)
    if WHERE not in latex:
        return []
    block = latex[latex.index(WHERE) + len(WHERE) : -len(END)]
    return re.split(r"(?<=\\\\)(?=& )", block)


def where_names(latex):
    return [row.split(" & ")[0][2:] for row in where_rows(latex)]


def test_fresh_problem():
    assert ov.Problem("p")._repr_latex_() == BEGIN + title("p") + objective("0") + END


def test_maximisation():
    p = ov.Problem("p", sense=ov.ProblemSense.MAXIMIZE)
    p += 2.5
    assert p._repr_latex_() == BEGIN + title("p") + objective("2.5", r"\max") + END


@pytest.mark.parametrize(
    "name, escaped",
    [
        ("my_problem", r"my\_problem"),
        ("50% & more", r"50\% \& more"),
        ("a_b#1", r"a\_b\#1"),
        ("$x$ {y}", r"\$x\$ \{y\}"),
        ("a\\b^c~d", r"a\textbackslash{}b\textasciicircum{}c\textasciitilde{}d"),
        ("plain name", "plain name"),
        ("", ""),
        ("é", "é"),
    ],
)
def test_title_is_escaped(name, escaped):
    assert ov.Problem(name)._repr_latex_() == BEGIN + title(escaped) + objective("0") + END


def test_full_table():
    N = ov.Placeholder("N")
    i = ov.Element("i", belong_to=N)
    x = ov.BinaryVar("x", shape=(N,))
    p = ov.Problem("demo")
    p += ov.sum(i, x[i])
    p += ov.Constraint("c_2", x[i] <= 1, forall=i)
    p += ov.Constraint("c_1", ov.sum(i, x[i]) == 1)
    p += ov.CustomPenaltyTerm("pen", x[0] * x[1])
    assert p._repr_latex_() == (
        BEGIN
        + title("demo")
        + objective(r"\sum_{i = 0}^{N - 1} x_{i}")
        + ST
        + r" & \text{c\_1} & \displaystyle \sum_{i = 0}^{N - 1} x_{i} = 1 &  \\"
        + r" & \text{c\_2} & \displaystyle x_{i} \leq 1 & \forall i \in \left\{0,\ldots,N - 1\right\} \\"
        + PENALTY
        + r" & \text{pen} & \displaystyle x_{0} \cdot x_{1} &  \\"
        + WHERE
        + binary_row("x", 1)
        + END
    )


def test_rows_are_those_of_the_constraints_and_terms():
    N = ov.Placeholder("N")
    i = ov.Element("i", belong_to=N)
    j = ov.Element("j", belong_to=N)
    x = ov.BinaryVar("x", shape=(N, N))
    c = ov.Constraint("c", x[i, j] >= 0, forall=[i, (j, j != i)])
    t = ov.CustomPenaltyTerm("t", x[i, j], forall=[i, j])
    p = ov.Problem("p")
    p += c
    p += t
    latex = p._repr_latex_()
    assert c._repr_latex_().split("\n")[1] in latex
    assert t._repr_latex_().split("\n")[1] in latex


def test_penalty_block_directly_after_the_objective():
    x = ov.BinaryVar("x")
    p = ov.Problem("p")
    p += ov.CustomPenaltyTerm("t", x)
    assert p._repr_latex_() == (
        BEGIN + title("p") + objective("0") + PENALTY + r" & \text{t} & \displaystyle x &  \\" + WHERE + binary_row("x") + END
    )


def test_no_where_block_without_decision_variables():
    N = ov.Placeholder("N")
    p = ov.Problem("p")
    p += N + 1
    assert p._repr_latex_() == BEGIN + title("p") + objective("N + 1") + END


def test_custom_latex_of_the_objective():
    x = ov.BinaryVar("x")
    e = 2 * x
    e.set_latex(r"\Phi(x)")
    p = ov.Problem("p")
    p += e
    assert p._repr_latex_().startswith(BEGIN + title("p") + objective(r"\Phi(x)"))
    # A power at the top is parenthesised.
    q = ov.Problem("q")
    q += ov.BinaryVar("y") ** 2
    assert objective(r"\left(y^{2}\right)") in q._repr_latex_()


def test_variables_by_dimensions_then_name():
    y = ov.BinaryVar("y", shape=(2, 2))
    x = ov.BinaryVar("x", shape=(2,))
    b = ov.IntegerVar("b", lower_bound=0, upper_bound=1)
    a = ov.IntegerVar("a", shape=(2,), lower_bound=0, upper_bound=1)
    ab = ov.IntegerVar("ab", shape=(2,), lower_bound=0, upper_bound=1)
    aB = ov.IntegerVar("aB", shape=(2,), lower_bound=0, upper_bound=1)
    p = ov.Problem("p")
    p += y[0, 0] + ab[0] + a[1] + x[0] + aB[0] + b
    assert where_names(p._repr_latex_()) == ["x", "y", "b", "a", "aB", "ab"]


def test_kind_groups_in_order():
    variables = [
        ov.SemiContinuousVar("a", lower_bound=1, upper_bound=2),
        ov.SemiIntegerVar("b", lower_bound=1, upper_bound=2),
        ov.ContinuousVar("c", lower_bound=1, upper_bound=2),
        ov.IntegerVar("d", lower_bound=1, upper_bound=2),
        ov.BinaryVar("e"),
    ]
    p = ov.Problem("p")
    for k, var in enumerate(variables):
        p += ov.CustomPenaltyTerm(f"t{k}", var)
    rows = where_rows(p._repr_latex_())
    assert where_names(p._repr_latex_()) == ["e", "d", "c", "b", "a"]
    kinds = [r.split(r"\text{-dim ")[1].split(" variable}")[0] for r in rows]
    assert kinds == ["binary", "integer", "continuous", "semi-integer", "semi-continuous"]


def test_a_variable_used_twice_is_listed_once():
    N = ov.Placeholder("N")
    i = ov.Element("i", belong_to=N)
    x = ov.BinaryVar("x", shape=(N,), description="first")
    y = ov.ContinuousVar("y", lower_bound=0, upper_bound=N)
    p = ov.Problem("p")
    p += ov.sum(i, x[i]) + y
    p += ov.Constraint("c", x[i] + y <= 1, forall=i)
    p += ov.CustomPenaltyTerm("t", ov.BinaryVar("x", shape=(N,), description="second")[0])
    rows = where_rows(p._repr_latex_())
    assert rows == [
        r"& x & 1\text{-dim binary variable}& \text{first}\\",
        r"& y & 0\text{-dim continuous variable}\\ & & \text{lower bound: }0 & \\ & & \text{upper bound: }N & \\",
    ]


def test_where_the_collection_looks():
    N = ov.Placeholder("N")
    i = ov.Element("i", belong_to=N)
    x = ov.BinaryVar("x", shape=(N,))
    u = ov.BinaryVar("u", shape=(N,))
    v = ov.BinaryVar("v", shape=(N,))
    w = ov.BinaryVar("w")
    p = ov.Problem("p")
    # Inside sums and products ...
    p += ov.sum(i, x[i] * w) + ov.max(ov.NumberLit(1), ov.NumberLit(2))
    # ... on the right side of a constraint ...
    p += ov.Constraint("c", 1 <= ov.sum(i, v[i]))
    # ... but not in a forall condition.
    p += ov.Constraint("d", w <= 1, forall=[])
    p += ov.Constraint("e", x[i] <= 1, forall=(i, u[i] >= 0))
    assert where_names(p._repr_latex_()) == ["w", "v", "x"]


def test_row_of_each_kind():
    N = ov.Placeholder("N")
    U = ov.Placeholder("U", latex=r"\mu")
    a = ov.Placeholder("a", ndim=1)
    A = ov.Placeholder("A", ndim=2)
    y = ov.ContinuousVar("y", shape=(N,), lower_bound=U, upper_bound=a, description="a_b")
    z = ov.SemiIntegerVar("z", lower_bound=N**2, upper_bound=5)
    w = ov.SemiContinuousVar("w", shape=(N,), lower_bound=0, upper_bound=A[0], latex=r"\omega")
    n = ov.IntegerVar("n", lower_bound=-1, upper_bound=ov.Placeholder("M") - 1)
    i = ov.Element("i", belong_to=N)
    p = ov.Problem("p")
    p += ov.sum(i, y[i]) + z + w[0] + n
    assert where_rows(p._repr_latex_()) == [
        r"& n & 0\text{-dim integer variable}\\ & & \text{lower bound: }(-1) & \\ & & \text{upper bound: }M - 1 & \\",
        r"& y & 1\text{-dim continuous variable}& \text{a\_b}\\ & & \text{lower bound: }\mu & \\ & & \text{upper bound: }a & \\",
        r"& z & 0\text{-dim semi-integer variable}\\ & & \text{lower bound: }\left(N^{2}\right) & \\ & & \text{upper bound: }5 & \\",
        r"& \omega & 1\text{-dim semi-continuous variable}\\ & & \text{lower bound: }0 & \\ & & \text{upper bound: }A_{0} & \\",
    ]


def test_bounds_with_their_own_latex():
    N = ov.Placeholder("N")
    lower = ov.Placeholder("a", ndim=1, latex=r"\alpha")
    upper = ov.Placeholder("A", ndim=2)[1]
    upper.set_latex(r"\beta")
    y = ov.ContinuousVar("y", shape=(N,), lower_bound=lower, upper_bound=upper)
    i = ov.Element("i", belong_to=N)
    p = ov.Problem("p")
    p += ov.sum(i, y[i])
    assert where_rows(p._repr_latex_()) == [
        r"& y & 1\text{-dim continuous variable}\\ & & \text{lower bound: }\alpha & \\ & & \text{upper bound: }\beta & \\",
    ]


def test_binary_rows_have_no_bounds():
    x = ov.BinaryVar("x", shape=(2, 3), latex=r"\chi", description="50%")
    p = ov.Problem("p")
    p += x[0, 0]
    assert where_rows(p._repr_latex_()) == [r"& \chi & 2\text{-dim binary variable}& \text{50\%}\\"]
