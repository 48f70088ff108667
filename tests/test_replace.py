import pytest

import orvalis as ov

import _nested_elements as nested

n = ov.Placeholder("n")
ph = ov.Placeholder("ph")
a = ov.Placeholder("a", ndim=1)
b = ov.Placeholder("b", ndim=2)
i = ov.Element("i", belong_to=(0, n))
j = ov.Element("j", belong_to=(0, n))
x = ov.BinaryVar("x")
y = ov.BinaryVar("y")
v = ov.BinaryVar("v", shape=[n])
w = ov.IntegerVar("w", shape=[n], lower_bound=0, upper_bound=5)


def identity(node):
    return node


def replacing(old, new):
    """A replacer that maps nodes structurally equal to `old` to `new`."""

    def replacer(node):
        if type(node) is type(old) and ov.is_same(node, old):
            return new
        return node

    return replacer


def recording(calls, inner=identity):
    def replacer(node):
        calls.append(type(node).__name__)
        return inner(node)

    return replacer


def latex_of(obj):
    return obj._repr_latex_()


def with_latex(obj, latex="L"):
    obj.set_latex(latex)
    return obj


# ---------------------------------------------------------------------------------------------
# Identity and walk order


@pytest.mark.parametrize(
    "make",
    [
        lambda: 3,
        lambda: ph,
        lambda: x + 2 * y * ph - 1,
        lambda: ov.abs(ph) + ov.log2(n) * ph**2 % 3,
        lambda: ov.min(n, ph, 1),
        lambda: ov.sum((i, (i != 0) & (i != j) | (n >= 1)), v[i] * a[i]),
        lambda: ov.prod(i, w[i] + 1),
        lambda: a.len_at(0) + b[i].len_at(0),
        lambda: b[i, j],
    ],
)
def test_identity_gives_an_equal_copy(make):
    expr = make()
    out = ov.replace(expr, identity)
    assert ov.is_same(out, expr)


def test_walk_order_and_arguments():
    calls = []
    expr = ov.sum((i, i != 0), a[i] * x)
    ov.replace(expr, recording(calls))
    assert calls == ["SumOp", "Element", "NotEqualOp", "Element", "NumberLit", "MulOp", "Subscript", "Placeholder", "Element", "BinaryVar"]


def test_array_length_of_a_subscript_offers_the_subscript_whole():
    calls = []
    ov.replace(b[i].len_at(0), recording(calls))
    assert calls == ["ArrayLength", "Subscript"]


def test_a_changed_node_is_not_descended():
    calls = []
    out = ov.replace(ov.abs(ph) + x, recording(calls, lambda node: 7 if isinstance(node, ov.AbsOp) else node))
    assert calls == ["AddOp", "AbsOp", "BinaryVar"]
    assert ov.is_same(out.terms, [7, x])


def test_latex_of_rebuilt_nodes_is_dropped_and_of_leaves_kept():
    expr = with_latex(ov.abs(with_latex(ov.Placeholder("p"), "P")), "ABS") + with_latex(a.len_at(0), "LEN")
    expr = with_latex(expr, "SUM")
    out = ov.replace(expr, identity)
    assert latex_of(out) != latex_of(expr)
    absolute, length = out.terms
    assert latex_of(absolute) == "$$\\displaystyle \\left| P \\right|$$"
    assert latex_of(absolute.operand) == "$$\\displaystyle P$$"
    assert latex_of(length) == "$$\\displaystyle LEN$$"


@pytest.mark.parametrize(
    "make",
    [
        lambda: with_latex(ov.abs(ph)),
        lambda: with_latex(ph**2),
        lambda: with_latex(ph + 1),
        lambda: with_latex(ov.sum(i, a[i])),
        lambda: with_latex(a[i]),
    ],
    ids=["unary", "binary", "commutative", "reduction", "subscript"],
)
def test_latex_dropped_on_each_kind(make):
    expr = make()
    out = ov.replace(expr, identity)
    assert latex_of(out) != "$$\\displaystyle L$$"


def test_latex_of_conditions_is_dropped():
    cond = with_latex(with_latex(i != 0, "NE") & (i != 1), "AND")
    out = ov.replace(ov.sum((i, cond), a[i]), identity)
    assert "NE" not in latex_of(out.condition) and "AND" not in latex_of(out.condition)


def test_array_length_with_changed_array_loses_latex_and_description():
    length = with_latex(a.len_at(0), "LEN")
    a2 = ov.Placeholder("a2", ndim=1)
    out = ov.replace(length, replacing(a, a2))
    assert repr(out) == "ArrayLength(array=Placeholder(name='a2', ndim=1), axis=0)"


# ---------------------------------------------------------------------------------------------
# Results taken as they are


def test_terms_are_not_merged_or_folded():
    expr = x + ph + 1
    assert [type(t).__name__ for t in expr.terms] == ["BinaryVar", "Placeholder", "NumberLit"]
    out = ov.replace(expr, replacing(ph, x))
    assert isinstance(out, ov.AddOp)
    assert ov.is_same(out.terms, [x, x, 1])
    out = ov.replace(expr, replacing(ph, 2))
    assert isinstance(out, ov.AddOp)
    assert ov.is_same(out.terms, [x, 2, 1])


def test_subscripted_placeholder_becomes_a_variable():
    def replacer(node):
        if isinstance(node, ov.Subscript) and ov.is_same(node.variable, a):
            return v[node.subscripts]
        return node

    out = ov.replace(ov.sum(i, a[i] * x), replacer)
    assert ov.is_same(out, ov.sum(i, v[i] * x))


def test_subscript_variable_of_another_kind():
    out = ov.replace(v[i] + 1, replacing(v, w))
    assert ov.is_same(out, w[i] + 1)


def test_changed_condition_is_taken():
    out = ov.replace(ov.sum((i, i != 0), a[i]), lambda node: i != 1 if isinstance(node, ov.NotEqualOp) else node)
    assert ov.is_same(out, ov.sum((i, i != 1), a[i]))


def test_replaced_index():
    k = ov.Element("k", belong_to=(0, n))
    out = ov.replace(ov.sum(i, a[i]), replacing(i, k))
    assert ov.is_same(out, ov.sum(k, a[k]))


# ---------------------------------------------------------------------------------------------
# Errors


class Boom(Exception):
    pass


def raising_for(cls):
    def replacer(node):
        if isinstance(node, cls):
            raise Boom(type(node).__name__)
        return node

    return replacer


@pytest.mark.parametrize(
    "expr, cls",
    [
        (x + 1, ov.BinaryVar),
        (x + 1, ov.NumberLit),
        (ov.sum(i, a[i]), ov.Element),
        (a[i] + 1, ov.Placeholder),
        (v[i] + 1, ov.BinaryVar),
        (a.len_at(0), ov.Placeholder),
        (b[i].len_at(0), ov.Subscript),
    ],
)
def test_replacer_exception_at_strict_positions_is_raised(expr, cls):
    with pytest.raises(Boom, match="^" + cls.__name__ + "$"):
        ov.replace(expr, raising_for(cls))


@pytest.mark.parametrize(
    "expr, cls",
    [
        (x + ph, ov.AddOp),
        (ov.abs(ph), ov.AbsOp),
        (ph**2, ov.PowOp),
        (ov.sum((i, i != 0), a[i]), ov.SumOp),
        (ov.sum((i, i != 0), a[i]), ov.NotEqualOp),
        (ov.sum((i, (i != 0) | (i != 1)), a[i]), ov.OrOp),
        (a[i] + 1, ov.Subscript),
        (a.len_at(0), ov.ArrayLength),
    ],
)
def test_replacer_exception_for_nodes_with_children_means_rebuild(expr, cls):
    out = ov.replace(expr, raising_for(cls))
    assert ov.is_same(out, expr)


def test_interrupt_is_never_swallowed():
    def replacer(node):
        if isinstance(node, ov.AddOp):
            raise KeyboardInterrupt
        return node

    with pytest.raises(KeyboardInterrupt):
        ov.replace(x + ph, replacer)


def test_none_means_descend_for_nodes_with_children_only():
    calls = []

    def replacer(node):
        calls.append(type(node).__name__)
        return node if isinstance(node, ov.Placeholder) else None

    with pytest.raises(TypeError) as e:
        ov.replace(ov.abs(ph) + ph * x, replacer)
    assert str(e.value) == "failed to convert into expression."
    assert calls == ["AddOp", "AbsOp", "Placeholder", "MulOp", "Placeholder", "BinaryVar"]


@pytest.mark.parametrize(
    "expr, replacer, exc, message",
    [
        (x + 1, replacing(x, "x"), TypeError, "failed to convert into expression."),
        (x + 1, replacing(x, v), TypeError, "failed to convert into expression."),
        (x + 1, replacing(x, v[:]), ov.ModelingError, "dummy indexed BinaryVar with name 'v' must be called the `sum` or `prod` method to be converted into an expression."),
        (ov.abs(ph), replacing(ph, x), ov.ModelingError, "the operand of the unary op contains a decision variable"),
        (ov.sum((i, ph >= 1), a[i]), replacing(ph, x), ov.ModelingError, "the condition expression contains a decision variable"),
        (a[i], replacing(i, x), ov.ModelingError, "a subscript contains a decision variable"),
        (v[i], replacing(v, x), ov.ModelingError, "the scalar `BinaryVar { name: x }` is not subscriptable"),
        (a[i], replacing(a, ph), ov.ModelingError, "the scalar `Placeholder { name: ph }` is not subscriptable"),
        (b[i, j], replacing(b, a), ov.ModelingError, "the number of subscripts (= 2) is greater than the dimensionality of the variable `a` (= 1)"),
        (a[i], replacing(a, b), ov.ModelingError, "the dimensionality of the subscripted variable `b[i]` must be zero, but actually 1"),
        (b.len_at(1), replacing(b, a), ov.ModelingError, "axis 1 is out of bounds for the axis of the array a"),
        (a.len_at(0), replacing(a, ph), ov.ModelingError, "the placeholder ph is a scalar"),
        (b[i].len_at(0), lambda node: a[i] if isinstance(node, ov.Subscript) else node, ov.ModelingError, "the subscripted variable a[i] is a scalar"),
        (v[i], replacing(v, ph), TypeError, "failed to convert into decision var"),
        (ov.sum(i, a[i]), replacing(i, 3), TypeError, "'int' object cannot be converted to 'Element'"),
        (a[i], replacing(a, x), TypeError, "'BinaryVar' object cannot be converted to 'Placeholder'"),
        (b[i].len_at(0), lambda node: 3 if isinstance(node, ov.Subscript) else node, TypeError, "'int' object cannot be converted to 'Subscript'"),
    ],
    ids=[
        "leaf str", "leaf array var", "leaf dummy", "unary", "reduction condition", "subscript var inside",
        "scalar var subscripted", "scalar placeholder subscripted", "too many subscripts", "non-scalar result",
        "axis", "scalar array", "subscript array", "not a decision var", "index", "subscript placeholder",
        "array subscript",
    ],
)  # fmt: skip
def test_errors(expr, replacer, exc, message):
    with pytest.raises(exc) as e:
        ov.replace(expr, replacer)
    assert str(e.value) == message
    assert type(e.value) is exc


def test_argument_errors():
    with pytest.raises(TypeError) as e:
        ov.replace(x, 5)
    assert str(e.value) == "argument 'replacer': replacer must be callable"
    with pytest.raises(TypeError) as e:
        ov.replace("not a target", None)
    assert str(e.value) == "argument 'replacer': replacer must be callable"
    for target in ["x", None, a, v, v[:], ov.Constraint("c", x <= 1), x <= 1]:
        with pytest.raises(TypeError) as e:
            ov.replace(target, identity)
        assert str(e.value) == "argument 'target' must be an expression or a Problem"
    with pytest.raises(TypeError, match=r"replace\(\) missing 1 required positional argument: 'replacer'"):
        ov.replace(x)
    assert ov.is_same(ov.replace(replacer=identity, target=x), x)


def test_surface():
    assert ov.replace.__text_signature__ == "(target, replacer)"
    assert ov.replace.__doc__.startswith("Replace expression nodes with the result of calling the replacer function.\n")


# ---------------------------------------------------------------------------------------------
# Problems


def build_problem():
    p = ov.Problem("knapsack", sense=ov.ProblemSense.MAXIMIZE)
    p += ov.sum(i, a[i] * v[i])
    p += ov.Constraint("weight", ov.sum(j, a[j] * v[j]) <= n)
    p += ov.Constraint("each", v[i] + w[i] <= 1, forall=[i])
    p += ov.CustomPenaltyTerm("pen", (x + y - 1) ** 2)
    return p


def test_problem_identity_and_order():
    p = build_problem()
    calls = []
    out = ov.replace(p, recording(calls))
    assert isinstance(out, ov.Problem) and out is not p
    assert ov.is_same(out, p)
    assert out.name == "knapsack" and out.sense == ov.ProblemSense.MAXIMIZE
    objective = ["SumOp", "Element", "MulOp", "Subscript", "Placeholder", "Element", "Subscript", "BinaryVar", "Element"]
    each = ["AddOp", "Subscript", "BinaryVar", "Element", "Subscript", "IntegerVar", "Element", "NumberLit", "Element"]
    weight = objective[:] + ["Placeholder"]
    penalty = ["PowOp", "AddOp", "BinaryVar", "BinaryVar", "NumberLit", "NumberLit"]
    # constraints by name ("each" before "weight"): left, right, then forall entries
    assert calls == objective + each + weight + penalty


def test_replacing_a_variable_throughout_a_problem():
    p = build_problem()
    v2 = ov.BinaryVar("v2", shape=[n])
    out = ov.replace(p, replacing(v, v2))
    assert not any(ov.is_same(var, v) for var in ov.extract_variables(out) if isinstance(var, ov.BinaryVar))
    assert any(ov.is_same(var, v2) for var in ov.extract_variables(out) if isinstance(var, ov.BinaryVar))
    assert ov.is_same(p, build_problem())


def test_objective_is_not_checked():
    p = ov.Problem("p")
    p += x + 1
    out = ov.replace(p, replacing(x, ph))
    assert ov.is_same(out.objective, ph + 1)


def test_constraint_without_decision_variable():
    p = ov.Problem("p")
    p += ov.Constraint("c", x + y <= 1)
    with pytest.raises(ov.ModelingError) as e:
        ov.replace(p, lambda node: ph if isinstance(node, ov.BinaryVar) else node)
    assert str(e.value) == "Constraint expression does not contain a decision variable"


def test_penalty_term_without_decision_variable():
    p = ov.Problem("p")
    p += ov.CustomPenaltyTerm("q", x * ph)
    with pytest.raises(ov.ModelingError) as e:
        ov.replace(p, replacing(x, 2))
    assert str(e.value) == "the custom penalty term does not contain a decision variable"


def test_forall_duplicated_and_scope():
    p = ov.Problem("p")
    p += ov.Constraint("c", v[i] + v[j] <= 1, forall=[i, (j, j != i)])
    with pytest.raises(ov.ModelingError) as e:
        ov.replace(p, replacing(j, i))
    assert str(e.value) == "forall has duplicated indices"
    k = ov.Element("k", belong_to=(0, n))
    with pytest.raises(ov.ModelingError) as e:
        ov.replace(p, lambda node: j != k if isinstance(node, ov.NotEqualOp) else node)
    assert str(e.value) == "forall scope error"


def test_forall_entries_are_offered():
    p = ov.Problem("p")
    p += ov.CustomPenaltyTerm("q", v[i], forall=[(i, i != 0)])
    k = ov.Element("k", belong_to=(0, n))
    out = ov.replace(p, replacing(i, k))
    assert ov.is_same(out.custom_penalty_terms["q"], ov.CustomPenaltyTerm("q", v[k], forall=[(k, k != 0)]))


# ---------------------------------------------------------------------------------------------
# Robustness


def test_target_is_never_changed():
    expr = ov.sum((i, i != 0), a[i] * x) + ov.abs(ph)
    before = repr(expr)

    def mark(node):
        if hasattr(node, "set_latex"):
            node.set_latex("changed")
        return node

    ov.replace(expr, mark)
    assert repr(expr) == before

    def meddle(node):
        expr.set_latex("mutated")  # the user may change the target itself meanwhile
        return node

    out = ov.replace(ov.abs(ph) + x, meddle)
    assert "mutated" not in out._repr_latex_()
    expr = ov.abs(ph) + x
    out = ov.replace(expr, meddle)
    assert "mutated" in expr._repr_latex_() and "mutated" not in out._repr_latex_()
    p = build_problem()
    snapshot = build_problem()

    def grow(node):
        p.__iadd__(ov.Constraint("extra" + str(len(p.constraints)), x <= 1))
        return node

    out = ov.replace(p, grow)
    assert ov.is_same(out, snapshot)


def test_replacer_may_call_replace():
    def inner(node):
        return ov.replace(node, identity) if isinstance(node, ov.AbsOp) else node

    expr = ov.abs(ph) + x
    assert ov.is_same(ov.replace(expr, inner), expr)


class Junk:
    def __index__(self):
        raise ValueError("no index")

    def __float__(self):
        raise ValueError("no float")


@pytest.mark.parametrize("junk", [Junk(), object(), [1], (x,), ov.Problem("p"), x <= 1, ov.replace])
def test_junk_results(junk):
    with pytest.raises(TypeError, match="^failed to convert into expression.$"):
        ov.replace(x + 1, replacing(x, junk))
    assert ov.is_same(ov.replace(ov.abs(ph), lambda node: junk if isinstance(node, ov.AbsOp) else node), ov.abs(ph))


def test_deep_tree_raises_recursion_error():
    e = ov.NumberLit(1)
    for _ in range(200_000):
        e = pow(e, 2, 3)
    with pytest.raises(RecursionError):
        ov.replace(e, identity)
    del e


def test_long_chain_replaced_in_reasonable_time():
    e = ph
    for _ in range(3000):
        e = ov.abs(e)
    out = ov.replace(e, identity)
    assert ov.is_same(out, e)


def chain(combine, depth, first, term):
    c = first
    for _ in range(depth):
        c = combine(c, term)
    return c


NAN_FIRST = i < float("nan")


@pytest.mark.parametrize(
    "combine, first, replacer, expected_first, keeps_latex",
    [
        # An unchanged condition is rebuilt from its terms, so its LaTeX is dropped.
        (lambda c, t: c & t, i != 0, identity, i != 0, False),
        (lambda c, t: c | t, i != 0, identity, i != 0, False),
        (lambda c, t: c ^ t, i != 0, identity, i != 0, False),
        # The change at the bottom reaches the result through every level.
        (lambda c, t: c & t, i != n, replacing(n, ph), i != ph, False),
        # A NaN literal is not equal to itself, so the replacer's result is taken as it is.
        (lambda c, t: c & t, NAN_FIRST, identity, NAN_FIRST, True),
        (lambda c, t: c | t, NAN_FIRST, identity, NAN_FIRST, True),
    ],
)
def test_deep_condition_of_a_reduction(combine, first, replacer, expected_first, keeps_latex):
    depth = 10_000
    cond = with_latex(chain(combine, depth, first, i <= 5), "COND")
    out = ov.replace(ov.sum((i, cond), a[i]), replacer)
    expected = ov.sum((i, chain(combine, depth, expected_first, i <= 5)), a[i])
    assert ov.is_same(out, expected) == (not keeps_latex)
    assert ("COND" in latex_of(out.condition)) == keeps_latex
    assert str(out) == str(expected)


# Element sets that hold sums over other elements, level upon level (see _nested_elements): the
# replacer is offered the same nodes as on a shallow chain (a set is not walked), and the
# identity gives an equal copy.
@pytest.mark.parametrize("shape", nested.SHAPES)
def test_nested_element_sets(shape):
    (shallow, deep), = nested.run(["replace"], shape, [3, nested.DEEP]).values()
    assert deep == shallow == [5, ["Element", "IntegerVar", "Subscript", "SumOp"], True]
