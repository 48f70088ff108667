import pytest

import orvalis as ov

import _nested_elements as nested

NODE_CLASSES = tuple(
    getattr(ov, name) for name in ov.__all__ if isinstance(getattr(ov, name), type) and not issubclass(getattr(ov, name), BaseException)
)


def names(objects):
    return [type(o).__name__ for o in objects]


@pytest.fixture
def n():
    return ov.Placeholder("n")


@pytest.fixture
def i(n):
    return ov.Element("i", belong_to=(0, n))


@pytest.fixture
def x(n):
    return ov.BinaryVar("x", shape=[n])


def small_problem():
    a = ov.Placeholder("a")
    x = ov.BinaryVar("x")
    y = ov.BinaryVar("y")
    z = ov.BinaryVar("z")
    w = ov.BinaryVar("w")
    p = ov.Problem("p")
    p += a * x
    p += ov.Constraint("b", y <= 1)
    p += ov.Constraint("a", z >= 0)
    p += ov.CustomPenaltyTerm("q", w)
    return p


# ---------------------------------------------------------------------------------------------
# extract_nodes


def test_placeholders_of_a_sum():
    a = ov.Placeholder("a")
    b = ov.Placeholder("b")
    nodes = ov.extract_nodes(a + b, ov.Placeholder)
    assert len(nodes) == 2
    assert ov.is_same(nodes[0], a) and ov.is_same(nodes[1], b)


def test_walk_order_of_a_sum_over_a_subscript(n, i, x):
    nodes = ov.extract_nodes(ov.sum(i, x[i]), NODE_CLASSES)
    assert names(nodes) == [
        "SumOp",
        "Element", "NumberLit", "Placeholder",
        "Subscript",
        "BinaryVar", "Placeholder", "NumberLit", "NumberLit",
        "Element", "NumberLit", "Placeholder",
    ]  # fmt: skip
    assert [o.value for o in nodes if isinstance(o, ov.NumberLit)] == [0, 1, 0, 0]
    assert ov.is_same(ov.extract_nodes(ov.sum(i, x[i]), ov.Element), [i, i])
    assert ov.is_same(ov.extract_nodes(ov.sum(i, x[i]), ov.Placeholder), [n, n, n])


def test_decision_var_matches_only_its_own_class():
    a = ov.Placeholder("a")
    L = ov.Placeholder("L")
    U = ov.Placeholder("U")
    y = ov.BinaryVar("y")
    c = ov.ContinuousVar("c", lower_bound=L, upper_bound=U)
    nodes = ov.extract_nodes(a * y + c + 1, (ov.BinaryVar, ov.Placeholder))
    assert ov.is_same(nodes, [a, y, U, L])
    assert ov.is_same(ov.extract_nodes(a * y + c + 1, ov.ContinuousVar), [c])


def test_binary_var_bounds_upper_first():
    nodes = ov.extract_nodes(ov.BinaryVar("x"), ov.NumberLit)
    assert [(type(o.value), o.value) for o in nodes] == [(int, 1), (int, 0)]


def test_element_and_its_range(n, i):
    nodes = ov.extract_nodes(i, (ov.Element, ov.NumberLit, ov.Placeholder))
    assert names(nodes) == ["Element", "NumberLit", "Placeholder"]
    assert ov.is_same(nodes, [i, 0, n])
    assert ov.extract_nodes(i, ov.Range) == []


def test_element_chain():
    E = ov.Placeholder("E", ndim=2)
    i = ov.Element("i", belong_to=E)
    j = ov.Element("j", belong_to=i)
    assert ov.is_same(ov.extract_nodes(j, ov.Element), [j, i])
    assert ov.is_same(ov.extract_nodes(j, (ov.Element, ov.Placeholder)), [j, i, E])


def test_a_match_does_not_stop_the_descent():
    a = ov.Placeholder("a")
    nodes = ov.extract_nodes(ov.abs(ov.abs(a)), ov.AbsOp)
    assert ov.is_same(nodes, [ov.abs(ov.abs(a)), ov.abs(a)])


def test_placeholder_shape_is_not_walked_but_a_decision_var_shape_is(n):
    p = ov.Placeholder("p", shape=[n])
    assert ov.is_same(ov.extract_nodes(p[0], ov.Placeholder), [p])
    y = ov.BinaryVar("y", shape=[n])
    assert ov.is_same(ov.extract_nodes(y[0], ov.Placeholder), [n])


def test_operators_and_array_length():
    a = ov.Placeholder("a", ndim=1)
    b = ov.Placeholder("b")
    expr = ov.min(b, ov.floor(b) ** 2 % 3) + a.len_at(0)
    assert names(ov.extract_nodes(expr, NODE_CLASSES)) == [
        "AddOp", "MinOp", "Placeholder", "ModOp", "PowOp", "FloorOp", "Placeholder", "NumberLit", "NumberLit",
        "ArrayLength", "Placeholder",
    ]  # fmt: skip


def test_type_listed_twice_gives_one_result_per_node():
    a = ov.Placeholder("a")
    assert len(ov.extract_nodes(a + 1, (ov.Placeholder, ov.Placeholder))) == 1


@pytest.mark.parametrize(
    "make",
    [
        lambda: 1,
        lambda: ov.Placeholder("a") + 1,
        lambda: ov.BinaryVar("x") <= 1,
        small_problem,
        lambda: ov.Constraint("c", ov.BinaryVar("x") <= 1),
        lambda: ov.CustomPenaltyTerm("p", ov.BinaryVar("x")),
        lambda: [ov.Element("i", belong_to=3)],
        lambda: [],
    ],
    ids=["int", "expression", "condition", "problem", "constraint", "penalty", "forall", "empty list"],
)
def test_empty_tuple_gives_empty_list(make):
    assert ov.extract_nodes(make(), ()) == []


@pytest.mark.parametrize("cls", [object, ov.Range, ov.Constraint, int, type("Mine", (), {})])
def test_types_that_no_node_has(cls, n, i, x):
    assert ov.extract_nodes(ov.sum(i, x[i]) + 1, cls) == []


@pytest.mark.parametrize(
    "filter_, message",
    [
        ([ov.Placeholder], "2nd arg of extract_node() must be a type or tuple of types, but the given type is list"),
        (None, "2nd arg of extract_node() must be a type or tuple of types, but the given type is NoneType"),
        (ov.Placeholder("a"), "2nd arg of extract_node() must be a type or tuple of types, but the given type is orvalis.Placeholder"),
        ((ov.Placeholder, 3), "the type of obj (= int) is unsupported"),
        ((ov.Placeholder, (ov.Element,)), "the type of obj (= tuple) is unsupported"),
    ],
)
def test_filter_errors(filter_, message):
    with pytest.raises(TypeError) as e:
        ov.extract_nodes(ov.Placeholder("a"), filter_)
    assert str(e.value) == "argument 'class_or_tuple': " + message


def test_filter_is_read_before_the_object():
    with pytest.raises(TypeError, match="^argument 'class_or_tuple'"):
        ov.extract_nodes("not a model object", [1])


@pytest.mark.parametrize(
    "obj, type_name",
    [
        ("ab", "str"),
        (None, "NoneType"),
        (ov.BinaryVar("v", shape=[2])[:], "orvalis.DummyIndexedVar"),
        (ov.BinaryVar("v", shape=[2]), "orvalis.BinaryVar"),
    ],
)
def test_unsupported_object(obj, type_name):
    for call in (lambda: ov.extract_nodes(obj, ()), lambda: ov.extract_variables(obj)):
        with pytest.raises(TypeError) as e:
            call()
        assert str(e.value) == "the type of obj (= " + type_name + ") is unsupported"


def test_list_breaking_forall_rules_is_unsupported():
    i = ov.Element("i", belong_to=3)
    with pytest.raises(TypeError, match=r"^the type of obj \(= list\) is unsupported$"):
        ov.extract_nodes([i, i], ov.Element)


def test_comparison_object_and_constraint():
    x = ov.BinaryVar("x")
    assert names(ov.extract_nodes(x <= 1, NODE_CLASSES)) == ["LessThanEqualOp", "BinaryVar", "NumberLit", "NumberLit", "NumberLit"]
    assert ov.is_same(ov.extract_nodes(x <= 1, ov.LessThanEqualOp), [x <= 1])
    assert ov.extract_nodes(ov.Constraint("c", x <= 1), ov.LessThanEqualOp) == []


def test_conditions_of_forall_and_reductions():
    n = ov.Placeholder("n")
    i = ov.Element("i", belong_to=n)
    j = ov.Element("j", belong_to=n)
    k = ov.Element("k", belong_to=n)
    a = ov.Placeholder("a", ndim=1)
    x = ov.BinaryVar("x", shape=[n])
    cond = (i != j) & (a[i] >= 1)
    c = ov.Constraint("c", ov.sum((k, k != i), x[k]) + x[j] <= 1, forall=[i, (j, cond)])
    found = ov.extract_nodes(c, (ov.NotEqualOp, ov.AndOp, ov.GreaterThanEqualOp))
    assert names(found) == ["NotEqualOp", "AndOp", "NotEqualOp", "GreaterThanEqualOp"]
    assert names(ov.extract_nodes([i, (j, cond)], (ov.AndOp, ov.Element))) == ["Element", "Element", "AndOp", "Element", "Element", "Element"]


def test_problem_order():
    p = small_problem()
    found = ov.extract_nodes(p, (ov.BinaryVar, ov.Placeholder))
    assert [o.name for o in found] == ["a", "x", "z", "y", "w"]


def test_single_forall_tuple_and_non_scalar_element():
    E = ov.Placeholder("E", ndim=1)
    e = ov.Element("e", belong_to=E)
    assert ov.is_same(ov.extract_nodes((e, e != 0), ov.Element), [e, e])
    big = ov.Element("big", belong_to=ov.Placeholder("F", ndim=2))
    assert names(ov.extract_nodes(big, NODE_CLASSES)) == ["Element", "Placeholder"]


def test_results_are_copies():
    a = ov.Placeholder("a")
    s = ov.sum(ov.Element("i", belong_to=3), a)
    found = ov.extract_nodes(s, ov.SumOp)
    found[0].set_latex("changed")
    assert s._repr_latex_() != "$$\\displaystyle changed$$"
    assert found[0]._repr_latex_() == "$$\\displaystyle changed$$"
    assert ov.extract_nodes(s, ov.SumOp)[0]._repr_latex_() == s._repr_latex_()


def test_extract_nodes_by_keyword_and_arguments():
    a = ov.Placeholder("a")
    assert ov.is_same(ov.extract_nodes(class_or_tuple=ov.Placeholder, obj=a), [a])
    with pytest.raises(TypeError, match=r"extract_nodes\(\) missing 1 required positional argument: 'class_or_tuple'"):
        ov.extract_nodes(a)


def test_extract_nodes_surface():
    doc = ov.extract_nodes.__doc__
    assert ov.extract_nodes.__text_signature__ == "(obj, class_or_tuple)"
    assert doc.startswith("Extract all nodes from the given object.\n")
    for line in [
        "Args\n-----\n",
        "- `obj`: An expression defined by Orvalis's module, or a `Problem`, `Constraint`, `CustomPenaltyTerm`, or a list of forall object.\n",
        "- `class_or_tuple`: A type or tuple of types of nodes to be extracted.\n",
        "Returns\n--------\n`list`: A list of nodes whose type is `type`.\n",
        "Examples\n---------\n",
    ]:
        assert line in doc


def test_deep_tree_raises_recursion_error():
    e = ov.NumberLit(1)
    for _ in range(200_000):
        e = pow(e, 2, 3)
    with pytest.raises(RecursionError):
        ov.extract_nodes(e, ov.NumberLit)
    with pytest.raises(RecursionError):
        ov.extract_variables(e)


# ---------------------------------------------------------------------------------------------
# extract_variables


def test_docstring_problem():
    n = ov.Placeholder("n")
    i = ov.Element("i", belong_to=n)
    x = ov.BinaryVar("x", shape=[10])
    y = ov.BinaryVar("y", shape=[10])
    z = ov.BinaryVar("z", shape=[10])
    p = ov.Problem("p")
    p += ov.sum(i, x[i])
    p += ov.Constraint("c", y[i] == 1, forall=i)
    p += ov.CustomPenaltyTerm("q", z[i], forall=i)
    found = ov.extract_variables(p)
    assert names(found) == ["Element", "Placeholder", "BinaryVar", "BinaryVar", "BinaryVar"]
    assert ov.is_same(found, [i, n, x, y, z])
    assert ov.is_same(ov.extract_variables(obj=p.constraints["c"]), [y, i, n])
    assert ov.is_same(ov.extract_variables(p.custom_penalty_terms["q"]), [z, i, n])


def test_each_variable_once():
    x = ov.BinaryVar("x")
    assert ov.is_same(ov.extract_variables(x + x), [x])


@pytest.mark.parametrize("obj", [5, 2.5, [], ov.NumberLit(3)])
def test_no_variables(obj):
    assert ov.extract_variables(obj) == []


def test_bounds_upper_first():
    L = ov.Placeholder("L")
    U = ov.Placeholder("U")
    y = ov.IntegerVar("y", lower_bound=L, upper_bound=U)
    assert ov.is_same(ov.extract_variables(y), [y, U, L])


def test_placeholder_shape_not_listed():
    N = ov.Placeholder("N")
    x = ov.Placeholder("x", shape=(N,))
    assert ov.is_same(ov.extract_variables(x[0]), [x])


def test_array_length_then_its_array():
    a = ov.Placeholder("a", ndim=1)
    found = ov.extract_variables(a.len_at(0))
    assert names(found) == ["ArrayLength", "Placeholder"]
    assert ov.is_same(found[1], a)
    assert found[0].axis == 0


def test_element_chain_variables():
    E = ov.Placeholder("E", ndim=2)
    i = ov.Element("i", belong_to=E)
    j = ov.Element("j", belong_to=i)
    assert ov.is_same(ov.extract_variables(j), [j, i, E])


def test_distinct_by_kind_and_dimensions_but_not_latex():
    a1 = ov.Placeholder("a", ndim=1)
    a2 = ov.Placeholder("a", ndim=2)
    assert ov.is_same(ov.extract_variables(a1[0] + a2[0, 0]), [a1, a2])
    first = ov.Placeholder("b", latex="B_1")
    second = ov.Placeholder("b", latex="B_2")
    found = ov.extract_variables(first + 2 * second)
    assert len(found) == 1
    assert found[0]._repr_latex_() == "$$\\displaystyle B_1$$"
    x = ov.BinaryVar("a")
    assert names(ov.extract_variables(ov.Placeholder("a") * x)) == ["Placeholder", "BinaryVar"]


def test_reduction_index_comes_first():
    n = ov.Placeholder("n")
    i = ov.Element("i", belong_to=(1, n))
    v = ov.Placeholder("v", ndim=1)
    x = ov.BinaryVar("x", shape=[5])
    found = ov.extract_variables(ov.sum((i, v[i] > 0), x[i] * v[i]))
    assert ov.is_same(found, [i, n, v, x])


def test_non_scalar_element_is_a_forall_list():
    E = ov.Placeholder("E", ndim=2)
    e = ov.Element("e", belong_to=E)
    assert ov.is_same(ov.extract_variables(e), [e, E])


def test_list_with_repeated_element_is_refused():
    i = ov.Element("i", belong_to=3)
    with pytest.raises(TypeError) as e:
        ov.extract_variables([i, i])
    assert str(e.value) == "the type of obj (= list) is unsupported"


def test_extract_variables_arguments_and_surface():
    with pytest.raises(TypeError, match=r"extract_variables\(\) missing 1 required positional argument: 'obj'"):
        ov.extract_variables()
    assert ov.extract_variables.__text_signature__ == "(obj)"
    assert ov.extract_variables.__doc__.startswith("Extract all variables from the given object without duplication.\n")


# ---------------------------------------------------------------------------------------------
# Element sets that hold sums over other elements, level upon level (see _nested_elements)


def nested_variables(shape, depth):
    """What extract_variables gives for the chain of `depth` levels of `shape`."""
    down = [["Element", f"j{k}"] for k in reversed(range(depth))]
    if shape in ("end", "start", "condition"):
        return down + [["Placeholder", "N"], ["Placeholder", "a"]]
    if shape == "subscript":
        return down[:1] + [["Placeholder", "b"]] + down[1:] + [["Placeholder", "N"], ["Placeholder", "a"]]
    if shape == "shape":
        return [["Element", f"j{depth - 1}"], ["ArrayLength", f"len(p{depth - 1}, 0)"], ["Placeholder", f"p{depth - 1}"]]
    sets = [["Element", f"m{k}"] for k in reversed(range(depth))]
    ups = []
    for k in range(depth):
        ups.append(["Element", f"j{k}"])
        if shape == "length":
            ups.append(["ArrayLength", f"len(m{k}, 0)"])
        if k == 0:
            ups.append(["Placeholder", "a"])
    return sets[:1] + [["Placeholder", "c"]] + sets[1:] + [["Placeholder", "N"]] + ups


@pytest.mark.parametrize("shape", nested.SHAPES)
def test_nested_element_sets(shape):
    depths = [3, nested.DEEP]
    got = nested.run(["extract_variables", "extract_variables_problem", "extract_nodes"], shape, depths)
    for depth, variables, of_problem, nodes in zip(depths, *got.values()):
        assert variables == nested_variables(shape, depth)
        assert of_problem == [["Element", "i"], *nested_variables(shape, depth), ["IntegerVar", "x"]]
        # x in the objective; no variable in the chain; x in each item of the problem.
        assert nodes == [[["IntegerVar", "x"]], [], 4]
