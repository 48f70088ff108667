"""LaTeX that a TeX engine accepts and that reads as the model means: a base that already carries
its own subscript or superscript is braced before another is attached, a logarithm under a power
is bracketed, and descriptions are escaped for text mode while their formulas stay."""

import shutil
import subprocess

import pytest

import orvalis as ov
from _latex import latex


def N():
    return ov.Placeholder("N")


def idx(name="i"):
    return ov.Element(name, belong_to=N())


def with_latex(obj, text):
    obj.set_latex(text)
    return obj


def binary(name, ndim=1, **kw):
    return ov.BinaryVar(name, shape=[N()] * ndim, **kw)


def sum_over_subscripted_set():
    j = ov.Element("j", belong_to=ov.Placeholder("S_1", ndim=2)[idx("k")])
    return ov.sum(j, binary("y")[j])


# (id, object builder, its LaTeX formula, its text form or None)
EXPRESSIONS = [
    # A subscripted base with a subscript of its own is braced ...
    ("var name with _", lambda: binary("x_1")[idx()], "{x_1}_{i}", "x_1[i]"),
    ("var name with _, two axes", lambda: binary("x_1", 2)[idx(), 0], "{x_1}_{i, 0}", "x_1[i, 0]"),
    ("var custom latex with _{}", lambda: with_latex(binary("y"), "y_{1}")[idx()], "{y_{1}}_{i}", "y[i]"),
    ("var latex argument with _", lambda: binary("z", latex="z_k")[idx()], "{z_k}_{i}", "z[i]"),
    ("placeholder name with _", lambda: ov.Placeholder("a_i", ndim=1)[idx()], "{a_i}_{i}", "a_i[i]"),
    ("placeholder latex with _", lambda: ov.Placeholder("a", ndim=1, latex="a_{0}")[idx()], "{a_{0}}_{i}", None),
    ("placeholder latex with _ and ^", lambda: ov.Placeholder("c", ndim=1, latex="c^T_1")[idx()], "{c^T_1}_{i}", None),
    ("\\left \\right group then _", lambda: binary("w", latex="\\left(w\\right)_1")[idx()], "{\\left(w\\right)_1}_{i}", None),
    ("nested \\left \\right groups then _", lambda: ov.Placeholder("g", ndim=1, latex="\\left(\\left(g\\right)\\right)_k")[idx()], "{\\left(\\left(g\\right)\\right)_k}_{i}", None),
    ("element name with _", lambda: ov.Element("e_1", belong_to=ov.Placeholder("E", ndim=2))[0], "{e_1}_{0}", None),
    ("subscript in a sum", lambda: ov.sum(idx(), binary("x_1")[idx()]), "\\sum_{i = 0}^{N - 1} {x_1}_{i}", None),
    ("dummy-indexed variable", lambda: binary("x_1", 2)[:, idx()].sum(), "\\sum_{\\ast_{0} = 0}^{N - 1} {x_1}_{\\ast_{0}, i}", None),
    ("subscripted set of a sum", lambda: sum_over_subscripted_set(), "\\sum_{j \\in {S_1}_{k}} y_{j}", None),
    ("array length of a subscript", lambda: ov.Placeholder("a_1", ndim=2)[idx()].len_at(0), "\\mathrm{len}\\left({a_1}_{i}, 0\\right)", None),
    # ... while a plain name, a hidden or escaped _ and a superscript alone keep their text.
    ("plain var", lambda: binary("x")[idx()], "x_{i}", "x[i]"),
    ("plain placeholder", lambda: ov.Placeholder("a", ndim=1)[idx()], "a_{i}", "a[i]"),
    ("plain latex", lambda: binary("w", latex="\\omega")[idx()], "\\omega_{i}", None),
    ("_ inside braces", lambda: binary("w", latex="{w_1}")[idx()], "{w_1}_{i}", None),
    ("_ inside a command's braces", lambda: binary("w", latex="\\mathrm{w_1}")[idx()], "\\mathrm{w_1}_{i}", None),
    ("_ inside \\text", lambda: binary("w", latex="\\text{$w_1$}")[idx()], "\\text{$w_1$}_{i}", None),
    ("escaped _", lambda: binary("w", latex="w\\_1")[idx()], "w\\_1_{i}", None),
    ("_ inside \\left \\right", lambda: binary("w", latex="\\left(w_1\\right)")[idx()], "\\left(w_1\\right)_{i}", None),
    ("superscript only", lambda: binary("xb", latex="x^B")[idx()], "x^B_{i}", None),
    # A power's base with a superscript of its own is braced ...
    ("custom latex with ^ raised", lambda: with_latex(ov.Placeholder("u"), "u^{2}") ** 3, "{u^{2}}^{3}", "u ** 3"),
    ("name with ^ raised", lambda: ov.Placeholder("u^2") ** 3, "{u^2}^{3}", "u^2 ** 3"),
    ("var latex with ^ raised", lambda: ov.BinaryVar("v", latex="v^*") ** 2, "{v^*}^{2}", "v ** 2"),
    ("\\left \\right group then ^ raised", lambda: ov.Placeholder("u", latex="\\left(u\\right)^2") ** 3, "{\\left(u\\right)^2}^{3}", "u ** 3"),
    ("sum latex with ^ raised", lambda: with_latex(ov.Placeholder("a") + 1, "S^{2}") ** 2, "{S^{2}}^{2}", "(a + 1) ** 2"),
    ("subscript latex with ^ raised", lambda: with_latex(binary("y")[idx()], "y_{i}^{*}") ** 2, "{y_{i}^{*}}^{2}", "y[i] ** 2"),
    ("subscripted superscript raised", lambda: binary("xb", latex="x^B")[idx()] ** 2, "{x^B_{i}}^{2}", "xb[i] ** 2"),
    # ... while a subscript alone, and bases that already read right, keep their text.
    ("braced subscript raised", lambda: binary("x_1")[idx()] ** 2, "{x_1}_{i}^{2}", "x_1[i] ** 2"),
    ("plain subscript raised", lambda: binary("x")[idx()] ** 2, "x_{i}^{2}", "x[i] ** 2"),
    ("name with _ raised", lambda: ov.Placeholder("x_1") ** 3, "x_1^{3}", "x_1 ** 3"),
    ("latex with _ raised", lambda: ov.Placeholder("u", latex="u_{1}") ** 2, "u_{1}^{2}", None),
    ("accent raised", lambda: ov.Placeholder("u", latex="\\hat{u}") ** 2, "\\hat{u}^{2}", None),
    # A logarithm under a power is bracketed ...
    ("ln raised", lambda: ov.ln(ov.Placeholder("a")) ** 2, "\\left(\\ln a\\right)^{2}", "ln(a) ** 2"),
    ("log10 raised", lambda: ov.log10(ov.Placeholder("a")) ** 2, "\\left(\\log_{10} a\\right)^{2}", "log10(a) ** 2"),
    ("log2 raised", lambda: ov.log2(ov.Placeholder("a")) ** 2, "\\left(\\log_{2} a\\right)^{2}", "log2(a) ** 2"),
    (
        "ln of a sum raised",
        lambda: ov.ln(ov.Placeholder("a") + ov.Placeholder("b")) ** ov.Placeholder("c"),
        "\\left(\\ln \\left(a + b\\right)\\right)^{c}",
        "ln(a + b) ** c",
    ),
    ("ln raised in a sum", lambda: ov.ln(ov.Placeholder("a")) ** 2 + ov.Placeholder("b"), "\\left(\\ln a\\right)^{2} + b", "ln(a) ** 2 + b"),
    # ... and keeps its text everywhere else.
    ("ln alone", lambda: ov.ln(ov.Placeholder("a")), "\\ln a", "ln(a)"),
    ("ln as exponent", lambda: ov.Placeholder("a") ** ov.ln(ov.Placeholder("b")), "a^{\\ln b}", "a ** ln(b)"),
    ("ln times", lambda: ov.ln(ov.Placeholder("a")) * ov.Placeholder("b"), "\\ln a \\cdot b", "ln(a) * b"),
    ("ln with custom latex raised", lambda: with_latex(ov.ln(ov.Placeholder("a")), "L") ** 2, "L^{2}", "ln(a) ** 2"),
    ("abs raised", lambda: ov.abs(ov.Placeholder("a")) ** 2, "\\left| a \\right|^{2}", "|a| ** 2"),
    ("ceil raised", lambda: ov.ceil(ov.Placeholder("a")) ** 2, "\\left\\lceil a \\right\\rceil^{2}", "ceil(a) ** 2"),
]


@pytest.mark.parametrize("build, tex, text", [c[1:] for c in EXPRESSIONS], ids=[c[0] for c in EXPRESSIONS])
def test_latex_of_expressions(build, tex, text):
    obj = build()
    assert latex(obj) == tex
    if text is not None:
        assert str(obj) == text


def test_a_logarithm_raised_as_a_whole_expression_is_wrapped_twice():
    # The objective of a problem is printed as a whole expression, so its root power is wrapped.
    p = ov.Problem("p")
    p += ov.ln(ov.Placeholder("N")) ** 2
    assert r"\displaystyle \left(\left(\ln N\right)^{2}\right) & \\" in p._repr_latex_()


def test_braced_bases_in_constraints_and_bounds():
    i = idx()
    j = ov.Element("j", belong_to=ov.Placeholder("S_1", ndim=2)[i])
    c = ov.Constraint("c", binary("x_1")[j] <= 1, forall=[i, j])
    assert c._repr_latex_().split("\n")[1] == (
        r" & \text{c} & \displaystyle {x_1}_{j} \leq 1 & \forall i \in \left\{0,\ldots,N - 1\right\} \forall j \in {S_1}_{i} \\"
    )
    y = ov.ContinuousVar("y", lower_bound=0, upper_bound=ov.Placeholder("u_1", ndim=1)[0])
    p = ov.Problem("p")
    p += y
    assert r"\text{upper bound: }{u_1}_{0} & \\" in p._repr_latex_()


def description_row(description):
    x = ov.BinaryVar("x", description=description)
    p = ov.Problem("p")
    p += x
    text = p._repr_latex_()
    head = r"& x & 0\text{-dim binary variable}"
    tail = r"\\\end{array}$$"
    assert text.endswith(tail)
    return text[text.index(head) + len(head) : -len(tail)]


DESCRIPTIONS = [
    ("item_1", r"item\_1"),
    ("50% of it", r"50\% of it"),
    ("a & b", r"a \& b"),
    ("#1 choice", r"\#1 choice"),
    ("x^2", r"x\textasciicircum{}2"),
    ("weight $w_i$ in kg", "weight $w_i$ in kg"),
    ("$a_1$ and $b^2$ of 50%", r"$a_1$ and $b^2$ of 50\%"),
    ("costs $5", r"costs \$5"),
    ("$x$ and $5", r"$x$ and \$5"),
    ("{a", r"\{a"),
    ("a}", r"a\}"),
    ("} and {", r"\} and \{"),
    ("{grouped_text}", r"{grouped\_text}"),
    ("{ $x$ }", "{ $x$ }"),
    (r"\textbf{bold} and \emph{x_y}", r"\textbf{bold} and \emph{x\_y}"),
    (r"already \% and \_ and \$", r"already \% and \_ and \$"),
    ("plain words", "plain words"),
    ("", ""),
    ("é ~ ok", "é ~ ok"),
]


@pytest.mark.parametrize("description, escaped", DESCRIPTIONS, ids=[d[0] or "empty" for d in DESCRIPTIONS])
def test_descriptions_are_escaped_outside_formulas(description, escaped):
    assert description_row(description) == r"& \text{" + escaped + "}"


def test_description_escape_keeps_the_rest_of_the_table():
    x = ov.IntegerVar("x", lower_bound=0, upper_bound=5, description="50% & more")
    p = ov.Problem("p")
    p += x
    assert p._repr_latex_().endswith(
        r"& x & 0\text{-dim integer variable}& \text{50\% \& more}\\ & & \text{lower bound: }0 & \\"
        r" & & \text{upper bound: }5 & \\\end{array}$$"
    )


def test_names_in_rows_and_titles_keep_their_escaping():
    p = ov.Problem("my_problem")
    p += binary("x_1")[idx()]
    text = p._repr_latex_()
    assert r"\text{Problem:} & \text{my\_problem} & & \\" in text
    assert r"\\& x_1 & 1\text{-dim binary variable}\\" in text


# ---------------------------------------------------------------------------------------------
# Compiled by a TeX engine, when one is installed


def rendered_documents():
    """Every formula of the tables above, and problems whose where rows hold every description."""
    parts = [build()._repr_latex_() for _, build, _, _ in EXPRESSIONS]
    for k, (description, _) in enumerate(DESCRIPTIONS):
        p = ov.Problem(f"p_{k}")
        p += ov.BinaryVar("x", description=description)
        parts.append(p._repr_latex_())
    p = ov.Problem("mixed")
    p += ov.IntegerVar("x_1", shape=[N()], lower_bound=0, upper_bound=5, description="50% & #1")[idx()]
    p += ov.Constraint("c_1", ov.ln(ov.Placeholder("a")) ** 2 * ov.BinaryVar("y") <= with_latex(ov.Placeholder("u"), "u^{2}") ** 3)
    parts.append(p._repr_latex_())
    return parts


@pytest.mark.skipif(shutil.which("pdflatex") is None, reason="pdflatex is not installed")
def test_every_formula_compiles(tmp_path):
    body = "\n\n".join(rendered_documents())
    source = "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\n" + body + "\n\\end{document}\n"
    (tmp_path / "formulas.tex").write_text(source, encoding="utf-8")
    run = subprocess.run(
        ["pdflatex", "-interaction=nonstopmode", "-halt-on-error", "formulas.tex"],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        errors="replace",
        timeout=120,
    )
    log = (tmp_path / "formulas.log").read_text(encoding="utf-8", errors="replace")
    assert run.returncode == 0, log[-3000:]
    assert "! " not in log, log[-3000:]
