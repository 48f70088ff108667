"""Problem and ProblemSense: construction, +=, the name-ordered maps, the variable-name check,
used placeholders, and that a failed += changes nothing."""

import doctest

import pytest

import orvalis as ov

import _nested_elements as nested

DUPLICATED = "Duplicated name -- different variables share the same name(s): "


def duplicated_names(excinfo):
    text = str(excinfo.value)
    assert text.startswith(DUPLICATED)
    return text[len(DUPLICATED) :].split(", ")


def snapshot(p):
    return (
        str(p.objective),
        p.sense,
        [(k, str(v)) for k, v in p.constraints.items()],
        [(k, str(v)) for k, v in p.custom_penalty_terms.items()],
    )


@pytest.fixture
def N():
    return ov.Placeholder("N")


@pytest.fixture
def i(N):
    return ov.Element("i", belong_to=N)


@pytest.fixture
def x(N):
    return ov.BinaryVar("x", shape=(N,))


# ---------------------------------------------------------------------------------------------
# Construction and attributes


def test_fresh_problem():
    p = ov.Problem("p")
    assert p.name == "p"
    assert p.sense == ov.ProblemSense.MINIMIZE
    assert p.sense == 0
    assert type(p.objective) is ov.NumberLit and p.objective.value == 0 and type(p.objective.value) is int
    assert p.constraints == {} and p.custom_penalty_terms == {}
    assert p.used_placeholders() == []


def test_name_and_sense_by_keyword():
    p = ov.Problem(name="", sense=ov.ProblemSense.MAXIMIZE)
    assert p.name == ""
    assert p.sense == ov.ProblemSense.MAXIMIZE == 1


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((1,), {}, "argument 'name': 'int' object cannot be converted to 'PyString'"),
        ((None,), {}, "argument 'name': 'NoneType' object cannot be converted to 'PyString'"),
        (("p",), {"sense": None}, "argument 'sense': 'NoneType' object cannot be converted to 'ProblemSense'"),
        (("p",), {"sense": 1}, "argument 'sense': 'int' object cannot be converted to 'ProblemSense'"),
        (("p",), {"sense": ov.ConstraintSense.EQUAL}, "argument 'sense': 'ConstraintSense' object cannot be converted to 'ProblemSense'"),
    ],
)
def test_constructor_errors(args, kwargs, message):
    with pytest.raises(TypeError) as e:
        ov.Problem(*args, **kwargs)
    assert str(e.value) == message


def test_sense_is_keyword_only():
    with pytest.raises(TypeError):
        ov.Problem("p", ov.ProblemSense.MAXIMIZE)
    with pytest.raises(TypeError):
        ov.Problem()


def test_sense_setter():
    p = ov.Problem("p")
    p.sense = ov.ProblemSense.MAXIMIZE
    assert p.sense == ov.ProblemSense.MAXIMIZE
    with pytest.raises(TypeError) as e:
        p.sense = 0
    assert str(e.value) == "argument 'sense': 'int' object cannot be converted to 'ProblemSense'"
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del p.sense
    assert p.sense == ov.ProblemSense.MAXIMIZE
    with pytest.raises(AttributeError):
        p.name = "q"
    with pytest.raises(AttributeError):
        p.objective = 1


def test_sense_getter_gives_new_objects():
    p = ov.Problem("p")
    a, b = p.sense, p.sense
    assert a is not b and a == b


def test_no_own_equality_or_text():
    p = ov.Problem("p")
    q = ov.Problem("p")
    assert p != q and p == p
    assert repr(p).startswith("<orvalis.Problem object at ")
    assert hash(p) == hash(p)


# ---------------------------------------------------------------------------------------------
# ProblemSense


@pytest.mark.parametrize("member, value", [("MINIMIZE", 0), ("MAXIMIZE", 1)])
def test_problem_sense_members(member, value):
    s = getattr(ov.ProblemSense, member)
    assert type(s) is ov.ProblemSense
    assert repr(s) == str(s) == "ProblemSense." + member
    assert int(s) == value
    assert s == value and not (s != value)
    assert s == getattr(ov.ProblemSense, member)
    assert s != 1 - value


def test_problem_sense_comparisons():
    assert ov.ProblemSense.MAXIMIZE == True  # noqa: E712 - a bool is an integer
    assert (ov.ProblemSense.MINIMIZE == 0.0) is False
    assert ov.ProblemSense.MINIMIZE != ov.ProblemSense.MAXIMIZE
    with pytest.raises(TypeError):
        ov.ProblemSense.MINIMIZE < ov.ProblemSense.MAXIMIZE  # noqa: B015
    with pytest.raises(TypeError):
        hash(ov.ProblemSense.MINIMIZE)
    with pytest.raises(TypeError):
        ov.ProblemSense()


# ---------------------------------------------------------------------------------------------
# +=


def test_objective_grows(N):
    z = ov.BinaryVar("z")
    p = ov.Problem("p")
    before = p
    p += z
    assert p is before
    assert type(p.objective) is ov.BinaryVar and p.objective.name == "z"
    p += 2 * N
    p += 3
    assert str(p.objective) == "z + 2 * N + 3"
    p += -3
    assert str(p.objective) == "z + 2 * N"


def test_objective_takes_every_expression_class(N, i, x):
    p = ov.Problem("p")
    a = ov.Placeholder("a", ndim=1)
    for term in [1, 2.5, ov.NumberLit(4), N, ov.BinaryVar("z"), x[0], a.len_at(0), ov.abs(N), x[0] * x[1],
                 ov.min(N, 1), N % 2, N**2, ov.sum(i, x[i]), ov.prod(i, a[i]), ov.Element("e", belong_to=3)]:
        p += term
    assert isinstance(p.objective, ov.AddOp)
    # The numbers are gathered into one, last.
    assert str(p.objective) == (
        "N + z + x[0] + len(a, 0) + |N| + x[0] * x[1] + min(N, 1) + N % 2 + N ** 2 + sum(i in [0..N), x[i])"
        " + prod(i in [0..N), a[i]) + e + 7.5"
    )
    assert [type(t).__name__ for t in p.objective.terms] == [
        "Placeholder", "BinaryVar", "Subscript", "ArrayLength", "AbsOp", "MulOp", "MinOp", "ModOp", "PowOp", "SumOp",
        "ProdOp", "Element", "NumberLit",
    ]


@pytest.mark.parametrize(
    "make",
    [
        lambda x: x[0] == 1,
        lambda x: (x[0] == 1) & (x[1] == 1),
        lambda x: x,
        lambda x: x[:],
        lambda x: "x",
        lambda x: None,
        lambda x: [x[0]],
        lambda x: ov.Problem("q"),
        lambda x: ov.Placeholder("a", ndim=1),
        lambda x: ov.ConstraintSense.EQUAL,
    ],
)
def test_unsupported_operands(make, x):
    p = ov.Problem("p")
    with pytest.raises(TypeError) as e:
        p += make(x)
    assert str(e.value) == "unsupported operand type(s) for +="
    assert snapshot(p) == snapshot(ov.Problem("p"))


def test_a_constraint_built_from_a_comparison_is_filed(x):
    p = ov.Problem("p")
    p += ov.Constraint("c", x[0] == 1)
    assert list(p.constraints) == ["c"]
    assert str(p.constraints["c"]) == 'Constraint(name="c", expression=x[0] == 1)'


def test_constraints_in_name_order_and_replaced_by_name(x):
    p = ov.Problem("p")
    for name in ["b", "a", "c"]:
        p += ov.Constraint(name, x[0] <= 1)
    assert list(p.constraints) == ["a", "b", "c"]
    p += ov.Constraint("a", x[1] >= 0)
    assert list(p.constraints) == ["a", "b", "c"]
    assert str(p.constraints["a"].expression) == "x[1] >= 0"
    # Byte order: upper case before lower case, shorter prefix first, UTF-8 bytes after ASCII.
    for name in ["é", "B", "ab", "a0", "Z"]:
        p += ov.Constraint(name, x[0] <= 1)
    assert list(p.constraints) == ["B", "Z", "a", "a0", "ab", "b", "c", "é"]


def test_penalty_terms_in_name_order_and_replaced(x):
    p = ov.Problem("p")
    for name in ["y", "x", "z"]:
        p += ov.CustomPenaltyTerm(name, x[0])
    p += ov.CustomPenaltyTerm("x", 2 * x[1])
    assert list(p.custom_penalty_terms) == ["x", "y", "z"]
    assert str(p.custom_penalty_terms["x"].expression) == "2 * x[1]"


def test_a_constraint_and_a_penalty_term_may_share_a_name(x):
    p = ov.Problem("p")
    p += ov.Constraint("same", x[0] == 1)
    p += ov.CustomPenaltyTerm("same", x[1])
    assert list(p.constraints) == ["same"] and list(p.custom_penalty_terms) == ["same"]


def test_getters_hand_out_copies(x):
    p = ov.Problem("p")
    p += ov.Constraint("c", x[0] == 1)
    p += ov.CustomPenaltyTerm("t", x[1])
    p += x[2]
    d = p.constraints
    d["d"] = ov.Constraint("d", x[1] == 1)
    del d["c"]
    p.custom_penalty_terms.clear()
    assert list(p.constraints) == ["c"] and list(p.custom_penalty_terms) == ["t"]
    assert p.constraints["c"] is not p.constraints["c"]
    assert p.objective is not p.objective


def test_added_operands_stay_independent(N):
    z = ov.BinaryVar("z")
    s = z + 1
    p = ov.Problem("p")
    p += s
    s.set_latex("S")
    z.set_latex("Z")
    assert p.objective._repr_latex_() == r"$$\displaystyle z + 1$$"


# ---------------------------------------------------------------------------------------------
# Models built by +=


def test_knapsack():
    v = ov.Placeholder("v", ndim=1)
    w = ov.Placeholder("w", ndim=1)
    W = ov.Placeholder("W")
    N = v.len_at(0, latex="N")
    x = ov.BinaryVar("x", shape=(N,))
    i = ov.Element("i", belong_to=N)
    p = ov.Problem("knapsack", sense=ov.ProblemSense.MAXIMIZE)
    p += ov.sum(i, v[i] * x[i])
    p += ov.Constraint("weight", ov.sum(i, w[i] * x[i]) <= W)
    assert str(p.objective) == "sum(i in [0..len(v, 0)), v[i] * x[i])"
    assert list(p.constraints) == ["weight"]
    assert p.constraints["weight"].sense == ov.ConstraintSense.LESS_THAN_EQUAL
    assert [ph.name for ph in p.used_placeholders()] == ["W", "v", "w"]


def test_assignment_with_one_hot_constraints():
    C = ov.Placeholder("C", ndim=2)
    N = C.len_at(0, latex="N")
    x = ov.BinaryVar("x", shape=(N, N))
    i = ov.Element("i", belong_to=N)
    j = ov.Element("j", belong_to=N)
    p = ov.Problem("assignment")
    p += ov.sum([i, j], C[i, j] * x[i, j])
    p += ov.Constraint("one_agent_per_task", ov.sum(i, x[i, j]) == 1, forall=j)
    p += ov.Constraint("one_task_per_agent", ov.sum(j, x[i, j]) == 1, forall=i)
    assert list(p.constraints) == ["one_agent_per_task", "one_task_per_agent"]
    assert str(p.constraints["one_task_per_agent"]) == (
        'Constraint(name="one_task_per_agent", expression=sum(j in [0..len(C, 0)), x[i, j]) == 1, forall=[i])'
    )
    assert [ph.name for ph in p.used_placeholders()] == ["C"]


def test_forall_with_conditions():
    N = ov.Placeholder("N")
    d = ov.Placeholder("d", ndim=2)
    i = ov.Element("i", belong_to=N)
    j = ov.Element("j", belong_to=N)
    k = ov.Element("k", belong_to=N)
    x = ov.IntegerVar("x", shape=(N, N), lower_bound=0, upper_bound=N)
    p = ov.Problem("conditions")
    p += ov.sum([i, j], d[i, j] * x[i, j])
    p += ov.Constraint("limit", x[i, j] <= 1, forall=[i, (j, (j != i) & (d[i, j] > 0))])
    p += ov.Constraint("flow", ov.sum((k, k != i), x[i, k]) >= 1, forall=(i, i >= 1))
    p += ov.CustomPenaltyTerm("balance", (x[i, j] - x[j, i]) ** 2, forall=[i, (j, j > i)])
    assert list(p.constraints) == ["flow", "limit"]
    assert str(p.constraints["limit"]) == (
        'Constraint(name="limit", expression=x[i, j] <= 1, forall=[i, (j, j != i and d[i, j] > 0)])'
    )
    assert str(p.constraints["flow"]).endswith(", forall=[(i, i >= 1)])")
    forall = p.custom_penalty_terms["balance"].forall
    assert [e.name for e, _ in forall] == ["i", "j"] and str(forall[1][1]) == "j > i"


# ---------------------------------------------------------------------------------------------
# The variable-name check


def test_placeholders_clash_on_the_number_of_dimensions():
    p = ov.Problem("p")
    x = ov.BinaryVar("x", shape=(3,))
    p += ov.Placeholder("N") * x[0]
    N1 = ov.Placeholder("N", ndim=1)
    with pytest.raises(ov.ModelingError) as e:
        p += ov.Constraint("c", x[0] <= N1[0])
    assert str(e.value) == DUPLICATED + "N"


def test_placeholders_with_other_shapes_or_types_are_the_same():
    p = ov.Problem("p")
    z = ov.BinaryVar("z")
    p += ov.Placeholder("a", ndim=1, shape=[3])[0] * z
    p += ov.Placeholder("a", ndim=1, shape=[4], dtype=ov.DataType.INTEGER, jagged=True, description="d")[1] * z
    p += ov.Constraint("c", ov.Placeholder("a", ndim=1, latex="A")[0] <= z)
    assert str(p.objective) == "a[0] * z + a[1] * z"
    assert list(p.constraints) == ["c"] and str(p.constraints["c"]) == 'Constraint(name="c", expression=a[0] <= z)'
    # Each item keeps the placeholder it was given ...
    first, second = (ov.extract_nodes(t, ov.Placeholder)[0] for t in p.objective.terms)
    assert (repr(first.shape), first.dtype, first.jagged, first.description) == ("(NumberLit(value=3),)", None, False, None)
    assert (repr(second.shape), second.dtype, second.jagged, second.description) == (
        "(NumberLit(value=4),)", ov.DataType.INTEGER, True, "d")
    assert repr(ov.extract_nodes(p.constraints["c"], ov.Placeholder)[0]) == "Placeholder(name='a', ndim=1, latex='A')"
    # ... and the list of used placeholders holds the last one met: the constraint's.
    assert [repr(u) for u in p.used_placeholders()] == ["Placeholder(name='a', ndim=1, latex='A')"]


@pytest.mark.parametrize(
    "first, second",
    [
        (lambda: ov.Placeholder("x"), lambda: ov.BinaryVar("x")),
        (lambda: ov.BinaryVar("x"), lambda: ov.Placeholder("x")),
        (lambda: ov.BinaryVar("x"), lambda: ov.IntegerVar("x", lower_bound=0, upper_bound=1)),
        (lambda: ov.BinaryVar("x", shape=(2,))[0], lambda: ov.BinaryVar("x", shape=(3,))[0]),
        (lambda: ov.IntegerVar("x", lower_bound=0, upper_bound=1), lambda: ov.IntegerVar("x", lower_bound=0, upper_bound=2)),
        (lambda: ov.ContinuousVar("x", lower_bound=0, upper_bound=1), lambda: ov.SemiContinuousVar("x", lower_bound=0, upper_bound=1)),
    ],
)
def test_different_variables_of_one_name(first, second):
    for kind in ["objective", "constraint", "penalty"]:
        p = ov.Problem("p")
        p += first() + ov.BinaryVar("z")
        before = snapshot(p)
        with pytest.raises(ov.ModelingError) as e:
            if kind == "objective":
                p += second()
            elif kind == "constraint":
                p += ov.Constraint("c", second() + ov.BinaryVar("z") <= 1)
            else:
                p += ov.CustomPenaltyTerm("t", second() + ov.BinaryVar("z"))
        assert str(e.value) == DUPLICATED + "x"
        assert snapshot(p) == before


def test_equal_decision_variables_ignore_description_and_latex():
    p = ov.Problem("p")
    p += ov.BinaryVar("x", shape=(2,), description="one")[0]
    p += ov.BinaryVar("x", shape=(2,), description="two", latex="X")[1]
    assert str(p.objective) == "x[0] + x[1]"


def test_a_clash_inside_one_item(i):
    a = ov.BinaryVar("a")
    b = ov.IntegerVar("a", lower_bound=0, upper_bound=3)
    p = ov.Problem("p")
    with pytest.raises(ov.ModelingError) as e:
        p += a + b
    assert str(e.value) == DUPLICATED + "a"
    with pytest.raises(ov.ModelingError) as e:
        p += ov.Constraint("c", a <= b)
    assert str(e.value) == DUPLICATED + "a"


def test_each_clashing_name_once():
    p = ov.Problem("p")
    p += ov.BinaryVar("a") + ov.BinaryVar("b")
    item = ov.Placeholder("a") + ov.Placeholder("b") + ov.Placeholder("a") + ov.IntegerVar("b", lower_bound=0, upper_bound=1)
    with pytest.raises(ov.ModelingError) as e:
        p += item * ov.BinaryVar("z")
    assert sorted(duplicated_names(e)) == ["a", "b"]


def test_two_placeholders_of_one_name_inside_an_item():
    a1 = ov.Placeholder("a", ndim=1)
    a2 = ov.Placeholder("a", ndim=2)
    p = ov.Problem("p")
    with pytest.raises(ov.ModelingError) as e:
        p += a1[0] + a2[0, 0] + a1[1] + a2[1, 1]
    assert duplicated_names(e) == ["a"]


def test_elements_are_compared_within_the_item_only(N, x):
    M = ov.Placeholder("M")
    i_n = ov.Element("i", belong_to=N)
    i_m = ov.Element("i", belong_to=M)
    p = ov.Problem("p")
    p += ov.Constraint("c1", x[i_n] <= 1, forall=i_n)
    p += ov.Constraint("c2", x[i_m] <= 1, forall=i_m)
    with pytest.raises(ov.ModelingError) as e:
        p += ov.Constraint("c3", x[i_n] <= x[i_m], forall=[i_n, i_m])
    assert str(e.value) == DUPLICATED + "i"
    assert list(p.constraints) == ["c1", "c2"]


def test_elements_have_their_own_name_space(x):
    N = ov.Placeholder("N")
    n = ov.Element("N", belong_to=N)
    p = ov.Problem("p")
    p += ov.Constraint("c", x[n] <= 1, forall=n)
    z = ov.BinaryVar("z")
    p += ov.Constraint("d", x[ov.Element("z", belong_to=N)] <= z, forall=ov.Element("z", belong_to=N))
    assert [str(c) for c in p.constraints.values()] == [
        'Constraint(name="c", expression=x[N] <= 1, forall=[N])',
        'Constraint(name="d", expression=x[z] <= z, forall=[z])',
    ]
    # x's shape, the element, its set, and the element of the forall list with its set
    assert [(type(e).__name__, e.name) for e in ov.extract_nodes(p.constraints["c"], (ov.Element, ov.Placeholder))] == [
        ("Placeholder", "N"), ("Element", "N"), ("Placeholder", "N"), ("Element", "N"), ("Placeholder", "N")]
    assert [(type(e).__name__, e.name) for e in ov.extract_nodes(p.constraints["d"], (ov.Element, ov.BinaryVar))] == [
        ("BinaryVar", "x"), ("Element", "z"), ("BinaryVar", "z"), ("Element", "z")]
    assert [repr(u) for u in p.used_placeholders()] == ["Placeholder(name='N', ndim=0)"]


def test_reduction_indices_are_checked_as_elements(N, x):
    M = ov.Placeholder("M")
    i_n = ov.Element("i", belong_to=N)
    i_m = ov.Element("i", belong_to=M)
    p = ov.Problem("p")
    with pytest.raises(ov.ModelingError) as e:
        p += ov.sum(i_n, x[i_n]) + ov.sum(i_m, x[i_m])
    assert str(e.value) == DUPLICATED + "i"
    # The same element twice is fine.
    p += ov.sum(i_n, x[i_n]) + ov.sum(i_n, 2 * x[i_n])


def test_parent_elements_are_checked_too(x):
    E = ov.Placeholder("E", ndim=2)
    F = ov.Placeholder("F", ndim=2)
    j_e = ov.Element("j", belong_to=E)
    j_f = ov.Element("j", belong_to=F)
    i = ov.Element("i", belong_to=j_e)
    p = ov.Problem("p")
    with pytest.raises(ov.ModelingError) as e:
        p += ov.sum(i, x[i]) + x[j_f[0]]
    assert duplicated_names(e) == ["j"]


@pytest.mark.parametrize(
    "place",
    [
        pytest.param(lambda U: ov.IntegerVar("y", lower_bound=0, upper_bound=U), id="upper-bound"),
        pytest.param(lambda U: ov.IntegerVar("y", lower_bound=U, upper_bound=10), id="lower-bound"),
        pytest.param(lambda U: ov.BinaryVar("y", shape=(U,))[0], id="variable-shape"),
        pytest.param(lambda U: ov.sum(ov.Element("k", belong_to=U), ov.BinaryVar("y")), id="element-set"),
        pytest.param(lambda U: ov.sum(ov.Element("k", belong_to=(U, 9)), ov.BinaryVar("y")), id="range-start"),
        pytest.param(lambda U: ov.sum((ov.Element("k", belong_to=3), ov.Element("k", belong_to=3) < U), ov.BinaryVar("y")), id="reduction-condition"),
    ],
)
def test_placeholders_inside_variables_and_sets_are_registered_and_checked(place):
    U = ov.Placeholder("U")
    U1 = ov.Placeholder("U", ndim=1)
    # In the problem ...
    p = ov.Problem("p")
    p += place(U)
    with pytest.raises(ov.ModelingError, match="U$"):
        p += U1[0] * ov.BinaryVar("z")
    # ... and in the added item.
    q = ov.Problem("q")
    q += U1[0] * ov.BinaryVar("z")
    with pytest.raises(ov.ModelingError, match="U$"):
        q += place(U)


def test_array_lengths_and_subscript_indices_are_checked():
    a = ov.Placeholder("a", ndim=1)
    z = ov.BinaryVar("z", shape=(3,))
    p = ov.Problem("p")
    p += a.len_at(0) * z[0]
    with pytest.raises(ov.ModelingError, match="a$"):
        p += ov.Placeholder("a") * z[1]
    n = ov.Placeholder("n")
    p += z[n]
    with pytest.raises(ov.ModelingError, match="n$"):
        p += ov.Placeholder("n", ndim=2)[0, 0] * z[0]


def test_hidden_conflicts_are_not_detected(x):
    N = ov.Placeholder("N")
    a = ov.Placeholder("a", ndim=1, shape=[ov.Placeholder("N2")])
    p = ov.Problem("p")
    p += a[0] * x[0]
    # A conflict inside a placeholder's shape ...
    p += ov.Placeholder("N2", ndim=1)[0] * x[1]
    # ... or inside a forall condition.
    i = ov.Element("i", belong_to=N)
    p += ov.Constraint("c", x[i] <= 1, forall=(i, i < ov.Placeholder("x")))
    assert str(p.objective) == "a[0] * x[0] + N2[0] * x[1]"
    assert list(p.constraints) == ["c"]
    assert str(p.constraints["c"]) == 'Constraint(name="c", expression=x[i] <= 1, forall=[(i, i < x)])'
    # Both N2 (the 1-dimensional one, met last) and the placeholder x are used.
    used = p.used_placeholders()
    assert [(u.name, u.ndim) for u in used] == [("N", 0), ("N2", 1), ("a", 1), ("x", 0)]
    assert repr(used[2].shape) == "(Placeholder(name='N2', ndim=0),)"


def test_the_right_side_is_only_checked_when_the_left_side_is_clean():
    z = ov.BinaryVar("z")
    left = ov.Placeholder("a") + ov.Placeholder("a", ndim=1)[0] + z
    right = ov.Placeholder("b") + ov.Placeholder("b", ndim=1)[0]
    p = ov.Problem("p")
    with pytest.raises(ov.ModelingError) as e:
        p += ov.Constraint("c", left <= right)
    assert duplicated_names(e) == ["a"]
    with pytest.raises(ov.ModelingError) as e:
        p += ov.Constraint("c", right + z <= left)
    assert duplicated_names(e) == ["b"]
    # Names registered from the left side count on the right side.
    with pytest.raises(ov.ModelingError) as e:
        p += ov.Constraint("c", ov.Placeholder("c") + z <= ov.Placeholder("c", ndim=1)[0])
    assert duplicated_names(e) == ["c"]


def test_forall_lists_take_no_part(x):
    K = ov.Placeholder("K")
    K1 = ov.Placeholder("K", ndim=1)
    i = ov.Element("i", belong_to=3)
    p = ov.Problem("p")
    p += ov.Constraint("c", x[i] <= 1, forall=(i, i < K))
    # K occurs only in the problem's forall lists, so a 1-dimensional K is accepted.
    p += K1[0] * x[0]
    assert str(p.objective) == "K[0] * x[0]"
    assert str(p.constraints["c"]) == 'Constraint(name="c", expression=x[i] <= 1, forall=[(i, i < K)])'
    # The constraints are gone through after the objective: the K of the forall list is met last.
    assert [repr(u) for u in p.used_placeholders()] == ["Placeholder(name='K', ndim=0)", "Placeholder(name='N', ndim=0)"]


def test_replacing_leaves_the_replaced_item_out():
    N0 = ov.Placeholder("N")
    N1 = ov.Placeholder("N", ndim=1)
    z = ov.BinaryVar("z")
    p = ov.Problem("p")
    p += ov.Constraint("c", N0 * z <= 1)
    p += ov.Constraint("c", N1[0] * z <= 1)
    assert "N[0]" in str(p.constraints["c"])
    # Now the problem holds the 1-dimensional N only.
    with pytest.raises(ov.ModelingError, match="N$"):
        p += N0 * z
    p += ov.CustomPenaltyTerm("t", N1[1] * z)
    p += ov.CustomPenaltyTerm("t", z)
    p += ov.Constraint("c", N0 * z <= 1)
    p += N0 * z
    with pytest.raises(ov.ModelingError, match="N$"):
        p += ov.Constraint("d", N1[0] * z <= 1)


def test_replacing_keeps_what_other_items_use():
    N0 = ov.Placeholder("N")
    N1 = ov.Placeholder("N", ndim=1)
    z = ov.BinaryVar("z")
    p = ov.Problem("p")
    p += ov.Constraint("c", N0 * z <= 1)
    p += ov.Constraint("d", N0 * z >= 0)
    with pytest.raises(ov.ModelingError, match="N$"):
        p += ov.Constraint("c", N1[0] * z <= 1)
    p += ov.CustomPenaltyTerm("t", N0 * z)
    p += ov.Constraint("d", z >= 0)
    # The penalty term t and the constraint c still use the scalar N.
    with pytest.raises(ov.ModelingError, match="N$"):
        p += ov.Constraint("c", N1[0] * z <= 1)
    with pytest.raises(ov.ModelingError, match="N$"):
        p += ov.CustomPenaltyTerm("t", N1[0] * z)


def test_replacing_an_item_that_used_a_name_several_times():
    x = ov.BinaryVar("x")
    y = ov.IntegerVar("x", lower_bound=0, upper_bound=3)
    p = ov.Problem("p")
    p += ov.Constraint("c", x + 2 * x + x * x <= 3)
    p += ov.Constraint("c", y <= 3)
    p += ov.Constraint("d", y >= 1)
    with pytest.raises(ov.ModelingError, match="x$"):
        p += x


def test_a_constraint_and_a_penalty_term_of_one_name_are_independent():
    x = ov.BinaryVar("x")
    y = ov.IntegerVar("x", lower_bound=0, upper_bound=3)
    p = ov.Problem("p")
    p += ov.CustomPenaltyTerm("c", x)
    # Replacing a constraint named c does not leave out the penalty term named c.
    with pytest.raises(ov.ModelingError, match="x$"):
        p += ov.Constraint("c", y <= 3)


def test_a_failed_addition_changes_nothing(i, x):
    p = ov.Problem("p", sense=ov.ProblemSense.MAXIMIZE)
    p += ov.sum(i, x[i])
    p += ov.Constraint("c", x[0] <= 1)
    p += ov.CustomPenaltyTerm("t", x[1])
    before = snapshot(p)
    other = ov.IntegerVar("x", shape=(3,), lower_bound=0, upper_bound=1)
    for item in [other[0], ov.Constraint("c", other[0] <= 1), ov.Constraint("d", other[0] <= 1),
                 ov.CustomPenaltyTerm("t", other[1]), ov.CustomPenaltyTerm("u", other[1])]:
        with pytest.raises(ov.ModelingError, match="x$"):
            p += item
        assert snapshot(p) == before
    # The check state is not disturbed by the failures.
    p += ov.Constraint("d", x[2] <= 1)
    assert list(p.constraints) == ["c", "d"]


def test_many_constraints():
    N = ov.Placeholder("N")
    x = ov.BinaryVar("x", shape=(N,))
    p = ov.Problem("p")
    for k in range(300):
        p += ov.Constraint(f"c{k:03d}", x[k] + x[k + 1] <= 1)
    assert list(p.constraints) == [f"c{k:03d}" for k in range(300)]
    other = ov.IntegerVar("x", shape=(N,), lower_bound=0, upper_bound=1)
    with pytest.raises(ov.ModelingError, match="x$"):
        p += ov.Constraint("c150", other[0] <= 1)


# ---------------------------------------------------------------------------------------------
# used_placeholders


def test_used_placeholders_in_name_order_with_shapes_and_forall_sets():
    L = ov.Placeholder("L")
    S = ov.Placeholder("S")
    a = ov.Placeholder("a", ndim=1, shape=[L])
    B = ov.Placeholder("B")
    c = ov.Placeholder("c")
    U = ov.Placeholder("U")
    E = ov.Placeholder("E", ndim=2)
    j = ov.Element("j", belong_to=E)
    k = ov.Element("k", belong_to=j)
    i = ov.Element("i", belong_to=(S, B))
    x = ov.IntegerVar("x", shape=(B,), lower_bound=0, upper_bound=U)
    p = ov.Problem("p")
    p += a[0] * x[0]
    p += ov.Constraint("c", x[i] <= 1, forall=(i, i != c))
    p += ov.CustomPenaltyTerm("t", x[k], forall=[j, k])
    used = p.used_placeholders()
    assert [ph.name for ph in used] == ["B", "E", "L", "S", "U", "a", "c"]
    assert all(type(ph) is ov.Placeholder for ph in used)


def test_used_placeholders_keep_the_last_one_met():
    z = ov.BinaryVar("z")
    a1 = ov.Placeholder("a", ndim=1, description="first")
    a2 = ov.Placeholder("a", ndim=1, description="second")
    p = ov.Problem("p")
    p += a1[0] * z
    p += ov.Constraint("c", a2[0] * z <= 1)
    assert [ph.description for ph in p.used_placeholders()] == ["second"]
    p += ov.CustomPenaltyTerm("t", a1[1] * z)
    assert [ph.description for ph in p.used_placeholders()] == ["first"]


def test_used_placeholders_skip_open_axes_and_include_forall_conditions():
    L = ov.Placeholder("L")
    a = ov.Placeholder("a", ndim=2, shape=[None, L])
    z = ov.BinaryVar("z", shape=(3,))
    i = ov.Element("i", belong_to=3)
    p = ov.Problem("p")
    p += a[0, 0] * z[0]
    assert [(ph.name, ph.ndim) for ph in p.used_placeholders()] == [("L", 0), ("a", 2)]
    # Forall conditions are not name-checked, so another `a` can hide there; it is met last.
    p += ov.Constraint("c", z[i] <= 1, forall=(i, i < ov.Placeholder("a")))
    assert [(ph.name, ph.ndim) for ph in p.used_placeholders()] == [("L", 0), ("a", 0)]


# ---------------------------------------------------------------------------------------------
# Documentation


def test_documentation():
    doc = ov.Problem.__doc__
    assert doc.startswith("A class for creating an optimization problem")
    assert "A key is the name of a constraint and the value is the constraint object." in doc
    assert "Defaults to `ProblemSense.MINIMIZE`." in doc
    assert ov.Problem.__text_signature__ == "(name, *, sense)"
    assert ov.ProblemSense.__doc__ == "An optimization sense"
    assert ov.Problem.__module__ == ov.ProblemSense.__module__ == "orvalis"
    text = "\n".join(line for line in doc.splitlines() if not line.startswith("```"))
    test = doctest.DocTestParser().get_doctest(text, {}, "doc", None, 0)
    runner = doctest.DocTestRunner()
    runner.run(test, out=lambda s: None)
    result = runner.summarize(verbose=False)
    assert result.attempted > 0 and result.failed == 0


def test_an_addition_during_an_addition_is_refused():
    p = ov.Problem("p")
    inner_errors = []

    class Sneaky:
        # Converting the operand reads its integer value, which tries to add to p meanwhile.
        def __index__(self):
            nonlocal p
            q = p
            try:
                q += 1
            except TypeError as e:
                inner_errors.append(str(e))
            return 5

    p += Sneaky()
    assert inner_errors and inner_errors[0].startswith("unsupported operand type(s) for +=: 'orvalis.Problem'")
    assert str(p.objective) == "5"


# ---------------------------------------------------------------------------------------------
# Element sets that hold sums over other elements, level upon level (see _nested_elements)


@pytest.mark.parametrize("shape", nested.SHAPES)
def test_nested_element_sets(shape):
    depths = [3, nested.DEEP]
    got = nested.run(["problem", "used_placeholders", "duplicated_name", "free_element", "refiled_constraint"], shape, depths)
    for depth, problem, used, duplicated, free, refiled in zip(depths, *got.values()):
        names = ["N", *sorted(f"p{k}" for k in range(depth))] if shape == "shape" else ["N", "a"]
        names += {"subscript": ["b"], "element": ["c"], "length": ["c"]}.get(shape, [])
        assert problem == [["c", "d"], ["t"], True, names]
        assert used == [[n, 0 if n == "N" else {"b": 2, "c": 3}.get(n, 1)] for n in names]
        assert duplicated == [["ModelingError", DUPLICATED + "a"]] * 2
        assert free == [
            ["ModelingError", "Invalid forall:\nExpression contained elements not used in the forall list or any operator: i"],
            ["ModelingError", "Invalid forall -- Elements in forall list are already associated with operators in the expression: i"],
        ]
        # The refiled constraint was the only item to use q; the objective still uses it in r.
        assert refiled == [None, ["c"], ["ModelingError", DUPLICATED + "q"]]
