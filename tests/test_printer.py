"""Text, representation and LaTeX forms of every expression node."""

import pytest

import orvalis as ov
from _latex import latex


def P(name, **kw):
    return ov.Placeholder(name, **kw)


def abc():
    return P("a"), P("b"), P("c")


def N():
    return P("N")


def elem(name="i", end=None, **kw):
    return ov.Element(name, belong_to=N() if end is None else end, **kw)


def rp(name, ndim=0, **kw):
    """The representation of a placeholder."""
    extra = "".join(f", {k}='{v}'" for k, v in kw.items())
    return f"Placeholder(name='{name}', ndim={ndim}{extra})"


def lit(v):
    return f"NumberLit(value={v})"


I_REPR = f"Element(name='i', belong_to=({lit(0)}, {rp('N')}))"


def assert_forms(obj, s, r, l):
    if s is not None:
        assert str(obj) == s
    if r is not None:
        assert repr(obj) == r
    if l is not None:
        assert latex(obj) == l


# ---------------------------------------------------------------------------------------------
# Parenthesisation


def _paren_cases():
    return [
        ("(a+b)*c", lambda a, b, c: (a + b) * c, "(a + b) * c", "\\left(a + b\\right) \\cdot c"),
        ("a*b+c", lambda a, b, c: a * b + c, "a * b + c", "a \\cdot b + c"),
        ("(a*b)**2", lambda a, b, c: (a * b) ** 2, "(a * b) ** 2", "\\left(a \\cdot b\\right)^{2}"),
        ("(a**b)**c", lambda a, b, c: (a**b) ** c, "(a ** b) ** c", "\\left(a^{b}\\right)^{c}"),
        ("a**(b+c)", lambda a, b, c: a ** (b + c), "a ** (b + c)", "a^{b + c}"),
        ("a%(b*c)", lambda a, b, c: a % (b * c), "a % (b * c)", "a \\bmod \\left(b \\cdot c\\right)"),
        ("a**2%3", lambda a, b, c: (a**2) % 3, "a ** 2 % 3", "a^{2} \\bmod 3"),
        ("ln(a+b)", lambda a, b, c: ov.ln(a + b), "ln(a + b)", "\\ln \\left(a + b\\right)"),
        ("min(a+b,c)", lambda a, b, c: ov.min(a + b, c), "min(a + b, c)", "\\min\\left(a + b, c\\right)"),
        ("a%(b+c)", lambda a, b, c: a % (b + c), "a % (b + c)", "a \\bmod \\left(b + c\\right)"),
        ("a%(b%c)", lambda a, b, c: a % (b % c), "a % (b % c)", "a \\bmod \\left(b \\bmod c\\right)"),
        ("(a%b)*c", lambda a, b, c: (a % b) * c, "(a % b) * c", "\\left(a \\bmod b\\right) \\cdot c"),
        ("a**2*c", lambda a, b, c: a**2 * c, "a ** 2 * c", "a^{2} \\cdot c"),
        ("a**(b*c)", lambda a, b, c: a ** (b * c), "a ** (b * c)", "a^{b \\cdot c}"),
        ("a**(b%c)", lambda a, b, c: a ** (b % c), "a ** (b % c)", "a^{b \\bmod c}"),
        ("a**b**c", lambda a, b, c: a ** (b**c), "a ** (b ** c)", "a^{b^{c}}"),
        ("(a%b)**c", lambda a, b, c: (a % b) ** c, "(a % b) ** c", "\\left(a \\bmod b\\right)^{c}"),
        ("a*b+c*a", lambda a, b, c: a * b + c * a, "a * b + c * a", "a \\cdot b + c \\cdot a"),
        ("a+b%c", lambda a, b, c: a + b % c, "a + b % c", "a + b \\bmod c"),
        ("a+b**c", lambda a, b, c: a + b**c, "a + b ** c", "a + b^{c}"),
        ("max(a*b,c%a)", lambda a, b, c: ov.max(a * b, c % a), "max(a * b, c % a)", "\\max\\left(a \\cdot b, c \\bmod a\\right)"),
        ("log10(a*b)", lambda a, b, c: ov.log10(a * b), "log10(a * b)", "\\log_{10} \\left(a \\cdot b\\right)"),
        ("log2(a**b)", lambda a, b, c: ov.log2(a**b), "log2(a ** b)", "\\log_{2} \\left(a^{b}\\right)"),
        ("ln(a%b)", lambda a, b, c: ov.ln(a % b), "ln(a % b)", "\\ln \\left(a \\bmod b\\right)"),
        ("ln(min)", lambda a, b, c: ov.ln(ov.min(a, b)), "ln(min(a, b))", "\\ln \\min\\left(a, b\\right)"),
        ("ceil(a*b)", lambda a, b, c: ov.ceil(a * b), "ceil(a * b)", "\\left\\lceil a \\cdot b \\right\\rceil"),
        ("floor(a**b)", lambda a, b, c: ov.floor(a**b), "floor(a ** b)", "\\left\\lfloor a^{b} \\right\\rfloor"),
        ("abs(a+b)", lambda a, b, c: ov.abs(a + b), "|a + b|", "\\left| a + b \\right|"),
        ("abs(a)*b", lambda a, b, c: ov.abs(a) * b, "|a| * b", "\\left| a \\right| \\cdot b"),
        ("(a+b)**-1", lambda a, b, c: (a + b) ** -1, "(a + b) ** -1", "\\left(a + b\\right)^{(-1)}"),
    ]


@pytest.mark.parametrize("build, text, tex", [c[1:] for c in _paren_cases()], ids=[c[0] for c in _paren_cases()])
def test_parenthesisation(build, text, tex):
    assert_forms(build(*abc()), text, None, tex)


def test_parenthesisation_in_representation_follows_the_text_form():
    a, b, c = abc()
    assert repr((a + b) * c) == f"({rp('a')} + {rp('b')}) * {rp('c')}"
    assert repr(a ** (b + c)) == f"{rp('a')} ** ({rp('b')} + {rp('c')})"
    assert repr(ov.ln(a + b)) == f"ln({rp('a')} + {rp('b')})"


def test_root_power_is_not_parenthesised_through_its_own_class():
    a = P("a")
    assert_forms(a**2, "a ** 2", f"{rp('a')} ** {lit(2)}", "a^{2}")
    assert_forms(a % 2, "a % 2", f"{rp('a')} % {lit(2)}", "a \\bmod 2")


@pytest.mark.parametrize(
    "end, text",
    [
        (lambda n: n**2, "[0..(N ** 2))"),
        (lambda n: n % 3, "[0..(N % 3))"),
        (lambda n: n + 1, "[0..N + 1)"),
        (lambda n: 2 * n, "[0..2 * N)"),
    ],
)
def test_expressions_printed_on_their_own_wrap_a_root_power_or_modulo(end, text):
    i = ov.Element("i", belong_to=(0, end(N())))
    assert str(i.belong_to) == text


def test_range_forms():
    rng = ov.Element("i", belong_to=(1, N() + 1)).belong_to
    assert str(rng) == "[1..N + 1)"
    assert repr(rng) == f"({lit(1)}, {rp('N')} + {lit(1)})"


# ---------------------------------------------------------------------------------------------
# Custom LaTeX


def test_custom_latex_is_written_verbatim_and_never_wrapped():
    a, b, c = abc()
    s = a + b
    s.set_latex("S")
    e = s * c
    assert_forms(e, "(a + b) * c", None, "S \\cdot c")
    p = a**b
    p.set_latex("\\pi")
    assert latex(p**c) == "\\pi^{c}"
    assert latex(ov.ln(p)) == "\\ln \\pi"
    assert str(p**c) == "(a ** b) ** c"


def test_custom_latex_of_a_root_is_used_by_its_class_only():
    a, b, _ = abc()
    s = a + b
    s.set_latex("S")
    assert latex(s) == "S"
    assert str(s) == "a + b"
    s.set_latex(None)
    assert latex(s) == "a + b"


def test_custom_latex_term_is_never_turned_into_a_subtraction():
    a, b, _ = abc()
    t = -a
    t.set_latex("T")
    assert latex(b + t) == "b + T"
    assert str(b + t) == "b - a"


def test_custom_latex_of_leaves():
    a = P("a", latex="\\alpha")
    i = ov.Element("i", belong_to=(0, 3), latex="\\iota")
    assert latex(a + i) == "\\alpha + \\iota"
    assert str(a + i) == "a + i"


# ---------------------------------------------------------------------------------------------
# Sums and products


def test_sum_with_negative_literal():
    x = P("x")
    assert_forms(x - 3, "x - 3", f"{rp('x')} + {lit(-3)}", "x - 3")
    assert_forms(x + (-2.5), "x - 2.5", f"{rp('x')} + {lit(-2.5)}", "x - 2.5")


def test_sum_with_negative_coefficient():
    x, y = P("x"), P("y")
    assert_forms(x - 2 * y, "x - 2 * y", f"{rp('x')} + {lit(-2)} * {rp('y')}", "x - 2 \\cdot y")


def test_sum_with_minus_one_coefficient_in_all_modes():
    x, y = P("x"), P("y")
    assert_forms(x - y, "x - y", f"{rp('x')} - {rp('y')}", "x - y")


def test_sum_starting_with_a_negative_term():
    x, y = P("x"), P("y")
    assert_forms(-x + y, "- x + y", f"- {rp('x')} + {rp('y')}", "- x + y")
    assert_forms(-2 * x + y, "- 2 * x + y", f"{lit(-2)} * {rp('x')} + {rp('y')}", "- 2 \\cdot x + y")


def test_negated_product_keeps_its_factors():
    x, y = P("x"), P("y")
    assert_forms(x - 3 * (y * x), "x - 3 * y * x", None, "x - 3 \\cdot y \\cdot x")
    assert_forms(x - y * (x + 1), "x - y * (x + 1)", None, "x - y \\cdot \\left(x + 1\\right)")


def test_product_with_minus_one_alone():
    x = P("x")
    assert_forms(-x, "- x", f"- {rp('x')}", "- x")
    assert_forms((-x) ** 2, "(- x) ** 2", f"(- {rp('x')}) ** {lit(2)}", "\\left(- x\\right)^{2}")


def test_product_with_negative_coefficient_alone():
    x = P("x")
    assert_forms(-3 * x, "-3 * x", f"{lit(-3)} * {rp('x')}", "(-3) \\cdot x")


def test_float_coefficients_and_literals():
    x = P("x")
    assert_forms(x * 0.1 + 1e-7, "0.1 * x + 0.0000001", None, "0.1 \\cdot x + 0.0000001")
    assert str(x + 1e21) == "x + 1" + "0" * 21


# ---------------------------------------------------------------------------------------------
# Negative literals as the base of a power


@pytest.mark.parametrize(
    "value, text, rep, tex",
    [
        (-3, "(-3)", "(NumberLit(value=-3))", "(-3)"),
        (-2.5, "(-2.5)", "(NumberLit(value=-2.5))", "(-2.5)"),
        (-float("inf"), "(-inf)", "(NumberLit(value=-inf))", "(-inf)"),
        (3, "3", "NumberLit(value=3)", "3"),
        (2.5, "2.5", "NumberLit(value=2.5)", "2.5"),
    ],
)
def test_negative_literal_base_of_a_power_is_parenthesised(value, text, rep, tex):
    e = ov.NumberLit(value) ** ov.min(1)
    assert str(e) == text + " ** min(1)"
    assert repr(e) == rep + " ** min(NumberLit(value=1))"
    assert latex(e) == tex + "^{\\min\\left(1\\right)}"


def test_negative_literal_base_with_placeholder_exponent():
    a = P("a")
    assert_forms(ov.NumberLit(-3) ** a, "(-3) ** a", f"({lit(-3)}) ** {rp('a')}", "(-3)^{a}")


def test_negative_literal_exponent_is_not_parenthesised_in_text():
    a = P("a")
    assert_forms(a ** ov.NumberLit(-3), "a ** -3", f"{rp('a')} ** {lit(-3)}", "a^{(-3)}")


# ---------------------------------------------------------------------------------------------
# Leaves


def test_placeholder_forms():
    assert_forms(P("a", ndim=1, latex="A", description="weights"), "a", rp("a", 1, latex="A", description="weights"), "A")
    assert_forms(P("a", description="d"), "a", "Placeholder(name='a', ndim=0, description='d')", "a")
    assert_forms(P("a"), "a", rp("a"), "a")


def test_element_forms():
    i = ov.Element("i", belong_to=(0, N()))
    assert_forms(i, "i", I_REPR, "i")
    j = ov.Element("j", belong_to=(1, 5), latex="J", description="rows")
    assert_forms(j, "j", f"Element(name='j', belong_to=({lit(1)}, {lit(5)}), latex='J', description='rows')", "J")


def test_element_over_other_sets():
    a = P("a", ndim=2)
    e = ov.Element("e", belong_to=a)
    assert repr(e) == f"Element(name='e', belong_to={rp('a', 2)})"
    f = ov.Element("f", belong_to=e)
    assert repr(f) == f"Element(name='f', belong_to=Element(name='e', belong_to={rp('a', 2)}))"
    g = ov.Element("g", belong_to=a[1])
    assert repr(g) == f"Element(name='g', belong_to={rp('a', 2)}[{lit(1)}])"


def test_subscripted_element_repr_from_the_documentation():
    e = ov.Element("e", belong_to=P("a", ndim=2))
    assert repr(e[123]) == f"Element(name='e', belong_to={rp('a', 2)})[{lit(123)}]"


def test_subscript_forms():
    x = P("x", ndim=2)
    i, j = elem("i"), elem("j")
    s = x[i, j]
    j_repr = f"Element(name='j', belong_to=({lit(0)}, {rp('N')}))"
    assert_forms(s, "x[i, j]", f"{rp('x', 2)}[{I_REPR}, {j_repr}]", "x_{i, j}")
    assert repr(P("a", ndim=2)[123]) == f"{rp('a', 2)}[{lit(123)}]"


def test_subscript_of_expressions_is_never_parenthesised():
    x = P("x", ndim=1)
    i = elem()
    assert_forms(x[i + 1], "x[i + 1]", None, "x_{i + 1}")
    assert_forms(x[i**2], "x[i ** 2]", None, "x_{i^{2}}")


def test_subscript_with_own_latex():
    x = P("x", ndim=1, latex="X")
    i = elem()
    s = x[i]
    assert latex(s) == "X_{i}"
    s.set_latex("x_i^\\ast")
    assert_forms(s, "x[i]", f"{rp('x', 1, latex='X')}[{I_REPR}]", "x_i^\\ast")
    assert latex(s + 1) == "x_i^\\ast + 1"


def test_array_length_forms():
    a = P("a", ndim=2)
    n = a.len_at(0)
    assert_forms(n, "len(a, 0)", f"ArrayLength(array={rp('a', 2)}, axis=0)", "\\mathrm{len}\\left(a, 0\\right)")
    m = a.len_at(1, latex="M", description="columns")
    assert_forms(
        m, "len(a, 1)", f"ArrayLength(array={rp('a', 2)}, axis=1, latex='M', description='columns')", "M"
    )
    assert latex(m + 1) == "M + 1"


def test_array_length_of_a_subscript():
    a = P("a", ndim=3)
    n = a[0].len_at(1)
    assert_forms(n, "len(a[0], 1)", f"ArrayLength(array={rp('a', 3)}[{lit(0)}], axis=1)", "\\mathrm{len}\\left(a_{0}, 1\\right)")


# ---------------------------------------------------------------------------------------------
# Decision variables


def test_binary_var_forms():
    assert_forms(ov.BinaryVar("x"), "x", "BinaryVar(name='x', shape=[])", "x")
    x = ov.BinaryVar("x", latex="\\chi", description="choice")
    assert_forms(x, "x", "BinaryVar(name='x', shape=[], latex='\\chi', description='choice')", "\\chi")


def test_integer_var_repr_shows_bounds():
    y = ov.IntegerVar("y", shape=[N()], lower_bound=0, upper_bound=10)
    assert repr(y) == (
        f"IntegerVar(name='y', shape=[{rp('N')}], lower_bound={lit(0)}, upper_bound={lit(10)})"
    )


@pytest.mark.parametrize(
    "cls, word",
    [
        (lambda: ov.ContinuousVar, "Continuous"),
        (lambda: ov.SemiIntegerVar, "SemiInteger"),
        (lambda: ov.SemiContinuousVar, "SemiContinuous"),
    ],
)
def test_bounded_var_kinds(cls, word):
    u = P("u", ndim=1)
    v = cls()("v", shape=[N(), 3], lower_bound=P("l"), upper_bound=u[0])
    assert repr(v) == (
        f"{word}Var(name='v', shape=[{rp('N')}, {lit(3)}], lower_bound={rp('l')}, upper_bound={rp('u', 1)}[{lit(0)}])"
    )
    assert str(v) == "v"


def test_bound_expressions_are_written_in_representation_form():
    v = ov.ContinuousVar("v", lower_bound=-P("c") - 1, upper_bound=P("c") ** 2)
    assert repr(v) == (
        f"ContinuousVar(name='v', shape=[], lower_bound=- {rp('c')} + {lit(-1)}, "
        f"upper_bound={rp('c')} ** {lit(2)})"
    )


def test_subscripted_decision_var():
    x = ov.BinaryVar("x", shape=[N()], latex="X")
    i = elem()
    assert_forms(x[i], "x[i]", f"BinaryVar(name='x', shape=[{rp('N')}], latex='X')[{I_REPR}]", "X_{i}")
    assert_forms(2 * x[i] + 1, "2 * x[i] + 1", None, "2 \\cdot X_{i} + 1")


# ---------------------------------------------------------------------------------------------
# Unary, comparison and logical nodes


@pytest.mark.parametrize(
    "fn, text, rep, tex",
    [
        ("abs", "|a|", "abs({a})", "\\left| a \\right|"),
        ("ceil", "ceil(a)", "ceil({a})", "\\left\\lceil a \\right\\rceil"),
        ("floor", "floor(a)", "floor({a})", "\\left\\lfloor a \\right\\rfloor"),
        ("ln", "ln(a)", "ln({a})", "\\ln a"),
        ("log10", "log10(a)", "log10({a})", "\\log_{10} a"),
        ("log2", "log2(a)", "log2({a})", "\\log_{2} a"),
    ],
)
def test_unary_forms(fn, text, rep, tex):
    assert_forms(getattr(ov, fn)(P("a")), text, rep.format(a=rp("a")), tex)


@pytest.mark.parametrize(
    "fn, tex",
    [
        ("abs", "\\left| a + b \\right|"),
        ("ceil", "\\left\\lceil a + b \\right\\rceil"),
        ("floor", "\\left\\lfloor a + b \\right\\rfloor"),
        ("ln", "\\ln \\left(a + b\\right)"),
        ("log10", "\\log_{10} \\left(a + b\\right)"),
        ("log2", "\\log_{2} \\left(a + b\\right)"),
    ],
)
def test_unary_operand_is_wrapped_only_after_a_logarithm_in_latex(fn, tex):
    a, b, _ = abc()
    e = getattr(ov, fn)(a + b)
    assert latex(e) == tex
    assert str(e) == ("|a + b|" if fn == "abs" else fn + "(a + b)")
    assert repr(e) == fn + f"({rp('a')} + {rp('b')})"


@pytest.mark.parametrize(
    "op, text, tex",
    [
        (lambda l, r: l == r, " == ", " = "),
        (lambda l, r: l != r, " != ", " \\neq "),
        (lambda l, r: l < r, " < ", " < "),
        (lambda l, r: l <= r, " <= ", " \\leq "),
        (lambda l, r: l > r, " > ", " > "),
        (lambda l, r: l >= r, " >= ", " \\geq "),
    ],
)
def test_comparison_forms(op, text, tex):
    a, b, c = abc()
    e = op(a + b, c**2)
    assert_forms(e, "a + b" + text + "c ** 2", f"{rp('a')} + {rp('b')}" + text + f"{rp('c')} ** {lit(2)}", "a + b" + tex + "c^{2}")


def test_comparison_custom_latex_is_used_by_its_class():
    e = P("a") <= 1
    e.set_latex("A")
    assert latex(e) == "A"
    assert str(e) == "a <= 1"


@pytest.mark.parametrize(
    "op, text, rep, tex",
    [
        (lambda p, q: p & q, " and ", " & ", " \\land "),
        (lambda p, q: p | q, " or ", " | ", " \\lor "),
        (lambda p, q: p ^ q, " xor ", " ^ ", " \\oplus "),
    ],
)
def test_logical_forms(op, text, rep, tex):
    a, b, _ = abc()
    e = op(a == 1, b <= 2)
    assert_forms(
        e,
        "a == 1" + text + "b <= 2",
        f"{rp('a')} == {lit(1)}" + rep + f"{rp('b')} <= {lit(2)}",
        "a = 1" + tex + "b \\leq 2",
    )


def test_logical_of_another_kind_nested_is_parenthesised():
    a, b, c = abc()
    e = ((a == 1) | (b <= 2)) & (c > 0)
    assert_forms(
        e,
        "(a == 1 or b <= 2) and c > 0",
        f"({rp('a')} == {lit(1)} | {rp('b')} <= {lit(2)}) & {rp('c')} > {lit(0)}",
        "\\left(a = 1 \\lor b \\leq 2\\right) \\land c > 0",
    )
    assert str((c > 0) ^ ((a == 1) & (b <= 2))) == "c > 0 xor (a == 1 and b <= 2)"


def test_logical_of_the_same_kind_nested_stays_flat():
    a, b, c = abc()
    assert str(((a == 1) & (b <= 2)) & (c > 0)) == "a == 1 and b <= 2 and c > 0"
    assert str((a == 1) | ((b <= 2) | (c > 0))) == "a == 1 or b <= 2 or c > 0"


def test_logical_terms_ignore_their_custom_latex():
    a, b, _ = abc()
    p = a == 1
    p.set_latex("P")
    assert latex(p & (b <= 2)) == "a = 1 \\land b \\leq 2"


def test_comparison_sides_keep_their_custom_latex_inside_a_logical_node():
    a, b, _ = abc()
    s = a + b
    s.set_latex("S")
    assert latex((s == 1) & (b <= 2)) == "S = 1 \\land b \\leq 2"


# ---------------------------------------------------------------------------------------------
# Min and max


def test_min_max_forms():
    a, b, c = abc()
    assert_forms(ov.min(a, b), "min(a, b)", f"min({rp('a')}, {rp('b')})", "\\min\\left(a, b\\right)")
    assert_forms(ov.max(a * b, c + 1), "max(a * b, c + 1)", None, "\\max\\left(a \\cdot b, c + 1\\right)")
    assert_forms(ov.min(a) * b, "min(a) * b", None, "\\min\\left(a\\right) \\cdot b")


def test_min_max_of_literals():
    assert_forms(ov.max(1, -2.5), "max(1, -2.5)", f"max({lit(1)}, {lit(-2.5)})", "\\max\\left(1, (-2.5)\\right)")


# ---------------------------------------------------------------------------------------------
# Reductions


def x1():
    return P("x", ndim=1)


def test_sum_over_a_range():
    i = elem()
    x = x1()
    e = ov.sum(i, x[i])
    assert_forms(
        e,
        "sum(i in [0..N), x[i])",
        f"sum({I_REPR}, {rp('x', 1)}[{I_REPR}])",
        "\\sum_{i = 0}^{N - 1} x_{i}",
    )


def test_sum_over_a_range_with_condition():
    i = elem()
    x = x1()
    e = ov.sum((i, i != 2), x[i])
    assert_forms(
        e,
        "sum(i in [0..N) s.t. i != 2, x[i])",
        f"sum({I_REPR}, {I_REPR} != {lit(2)}, {rp('x', 1)}[{I_REPR}])",
        "\\sum_{\\substack{i = 0\\\\i \\neq 2}}^{N - 1} x_{i}",
    )


def test_prod_over_a_placeholder_set():
    V = P("V", ndim=1, latex="\\mathcal{V}")
    i = ov.Element("i", belong_to=V)
    x = x1()
    e = ov.prod(i, x[i])
    i_repr = f"Element(name='i', belong_to={rp('V', 1, latex=chr(92) + 'mathcal{V}')})"
    assert_forms(e, "prod(i in V, x[i])", f"prod({i_repr}, {rp('x', 1)}[{i_repr}])", "\\prod_{i \\in V} x_{i}")


def test_reduction_over_an_element_set_uses_the_element_name():
    a = P("a", ndim=2)
    e = ov.Element("e", belong_to=a, latex="\\epsilon")
    j = ov.Element("j", belong_to=e, latex="J")
    s = ov.sum((j, j >= 1), j * 2)
    assert str(s) == "sum(j in e s.t. j >= 1, 2 * j)"
    assert latex(s) == "\\sum_{\\substack{J \\in e\\\\J \\geq 1}} 2 \\cdot J"


def test_reduction_over_a_subscript_set():
    a = P("a", ndim=2)
    i = elem()
    j = ov.Element("j", belong_to=a[i + 1])
    s = ov.sum(j, j)
    assert str(s) == "sum(j in a[i + 1], j)"
    assert latex(s) == "\\sum_{j \\in a_{\\left(i + 1\\right)}} j"
    assert repr(s).startswith(f"sum(Element(name='j', belong_to={rp('a', 2)}[({I_REPR} + {lit(1)})]), ")
    sub = a[i + 1]
    sub.set_latex("A_i")
    assert latex(ov.sum(ov.Element("j", belong_to=sub), 1)) == "\\sum_{j \\in A_i} 1"


def test_reduction_with_literal_end_prints_the_last_index():
    i = ov.Element("i", belong_to=10)
    assert latex(ov.sum(i, i)) == "\\sum_{i = 0}^{9} i"
    assert str(ov.sum(i, i)) == "sum(i in [0..10), i)"


def test_reduction_upper_bound_is_never_parenthesised():
    a, b, _ = abc()
    i = ov.Element("i", belong_to=(a + 1, a * b))
    assert latex(ov.sum(i, i)) == "\\sum_{i = \\left(a + 1\\right)}^{a \\cdot b - 1} i"


def test_reduction_parenthesises_sum_operand_but_not_product():
    i = elem()
    x = x1()
    assert latex(ov.sum(i, x[i] + 1)) == "\\sum_{i = 0}^{N - 1} \\left(x_{i} + 1\\right)"
    assert str(ov.sum(i, x[i] + 1)) == "sum(i in [0..N), (x[i] + 1))"
    assert latex(ov.sum(i, 2 * x[i])) == "\\sum_{i = 0}^{N - 1} 2 \\cdot x_{i}"
    assert latex(ov.sum(i, x[i] ** 2)) == "\\sum_{i = 0}^{N - 1} \\left(x_{i}^{2}\\right)"
    assert latex(ov.prod(i, ov.sum(i, x[i]))) == "\\prod_{i = 0}^{N - 1} \\sum_{i = 0}^{N - 1} x_{i}"


def test_reduction_condition_operands_follow_the_reduction_row():
    i = elem()
    x = x1()
    s = ov.sum((i, i + 1 > 2), x[i])
    assert str(s) == "sum(i in [0..N) s.t. (i + 1) > 2, x[i])"
    assert latex(s) == "\\sum_{\\substack{i = 0\\\\\\left(i + 1\\right) > 2}}^{N - 1} x_{i}"


def test_reduction_in_repr_parenthesises_range_bounds_of_its_index():
    i = ov.Element("i", belong_to=(0, N() + 1))
    s = ov.sum(i, i)
    index = f"Element(name='i', belong_to=({lit(0)}, ({rp('N')} + {lit(1)})))"
    # The operand is an element node of its own, which wraps nothing.
    operand = f"Element(name='i', belong_to=({lit(0)}, {rp('N')} + {lit(1)}))"
    assert repr(s) == f"sum({index}, {operand})"
    assert repr(i) == operand


def test_reduction_with_logical_condition():
    i = elem()
    x = x1()
    s = ov.sum((i, (i != 2) & (i != 3)), x[i])
    assert str(s) == "sum(i in [0..N) s.t. i != 2 and i != 3, x[i])"
    assert latex(s) == "\\sum_{\\substack{i = 0\\\\i \\neq 2 \\land i \\neq 3}}^{N - 1} x_{i}"


def test_reduction_condition_ignores_its_custom_latex():
    i = elem()
    cond = i != 2
    cond.set_latex("C")
    s = ov.sum((i, cond), x1()[i])
    assert latex(s) == "\\sum_{\\substack{i = 0\\\\i \\neq 2}}^{N - 1} x_{i}"
    both = (i != 2) | (i != 3)
    both.set_latex("D")
    assert latex(ov.prod((i, both), i)) == "\\prod_{\\substack{i = 0\\\\i \\neq 2 \\lor i \\neq 3}}^{N - 1} i"


def test_nested_reductions_and_reduction_as_a_factor():
    i, j = elem("i"), elem("j")
    x = P("x", ndim=2)
    s = ov.sum([i, j], x[i, j])
    assert str(s) == "sum(i in [0..N), sum(j in [0..N), x[i, j]))"
    assert latex(s) == "\\sum_{i = 0}^{N - 1} \\sum_{j = 0}^{N - 1} x_{i, j}"
    assert str(ov.sum(i, x[i, i]) * 2) == "2 * sum(i in [0..N), x[i, i])"
    assert str(ov.sum(i, x[i, i]) ** 2) == "(sum(i in [0..N), x[i, i])) ** 2"


def test_reduction_custom_latex():
    i = elem()
    s = ov.sum(i, x1()[i])
    s.set_latex("S")
    assert latex(s) == "S"
    assert latex(s + 1) == "S + 1"
    assert str(s + 1) == "sum(i in [0..N), x[i]) + 1"


def test_reduction_index_with_custom_latex():
    i = elem(latex="\\iota")
    assert latex(ov.sum(i, x1()[i])) == "\\sum_{\\iota = 0}^{N - 1} x_{\\iota}"


# ---------------------------------------------------------------------------------------------
# Error messages quote expressions in text form


def test_error_messages_use_the_text_form():
    a = P("a", ndim=2)
    i = elem()
    with pytest.raises(ov.ModelingError) as e:
        a[i + 1] + 1
    assert str(e.value) == "the dimensionality of the subscripted variable `a[i + 1]` must be zero, but actually 1"
    with pytest.raises(ov.ModelingError) as e:
        a[2 * i - 1].len_at(1)
    assert str(e.value) == "axis 1 is out of bounds for the axis of the array a[2 * i - 1]"


# ---------------------------------------------------------------------------------------------
# Robustness


@pytest.mark.parametrize("render", [str, repr, lambda e: e._repr_latex_()])
def test_deep_tree_raises_recursion_error_in_every_mode(render):
    e = ov.NumberLit(1)
    for _ in range(200_000):
        e = pow(e, 2, 3)
    with pytest.raises(RecursionError):
        render(e)


@pytest.mark.parametrize("render", [str, repr, lambda e: e._repr_latex_()])
def test_deep_exponent_chain_raises_recursion_error(render):
    e = ov.min(1)
    for _ in range(200_000):
        e = 2**e
    with pytest.raises(RecursionError):
        render(e)


def test_deep_logical_nesting_raises_recursion_error():
    x = ov.min(1)
    c = x == 0
    for k in range(200_000):
        c = (c & (x == k)) if k % 2 else (c | (x == k))
    with pytest.raises(RecursionError):
        str(c)


def test_printing_does_not_change_the_expression():
    a, b, c = abc()
    e = (a - 2 * b) * c
    first = (str(e), repr(e), latex(e))
    assert (str(e), repr(e), latex(e)) == first
