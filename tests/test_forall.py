"""Forall lists: reading them from Python, their two rules, their match with the expression
they govern, and their text and LaTeX forms (seen through Constraint and CustomPenaltyTerm)."""

import pytest

import orvalis as ov

FORALL_TYPE_ERROR = "^argument 'forall': failed to create a forall list object$"
UNLISTED = "Expression contained elements not used in the forall list or any operator: "
UNUSED = "Forall list contained elements not in expression or already associated with operators: "
BOUND = "Invalid forall -- Elements in forall list are already associated with operators in the expression: "


@pytest.fixture
def N():
    return ov.Placeholder("N")


@pytest.fixture
def i(N):
    return ov.Element("i", belong_to=N)


@pytest.fixture
def j(N):
    return ov.Element("j", belong_to=N)


@pytest.fixture
def k(N):
    return ov.Element("k", belong_to=N)


@pytest.fixture
def x(N):
    return ov.BinaryVar("x", shape=(N, N))


@pytest.fixture
def y(N):
    return ov.BinaryVar("y", shape=(N,))


def names_of(forall):
    return [(e.name, None if c is None else str(c)) for e, c in forall]


# ---------------------------------------------------------------------------------------------
# Reading from Python


@pytest.mark.parametrize("make", [lambda c: ov.Constraint("c", c[0], forall=c[1]), lambda c: ov.CustomPenaltyTerm("c", c[0].left, forall=c[1])])
def test_forms_accepted_by_both_classes(make, i, j, x):
    cases = [
        (i, [("i", None)]),
        ((i, None), [("i", None)]),
        ((i, i < 3), [("i", "i < 3")]),
        ([i, (j, j != i)], [("i", None), ("j", "j != i")]),
        ((i, j), [("i", None), ("j", None)]),
        ([i, j], [("i", None), ("j", None)]),
        ([(i, None), (j, (j != i) & (j < 5))], [("i", None), ("j", "j != i and j < 5")]),
    ]
    for forall, expected in cases:
        expr = x[i, j] == 1 if len(expected) == 2 else x[i, i] == 1
        assert names_of(make((expr, forall)).forall) == expected


@pytest.mark.parametrize("forall", [[], ()])
def test_empty_sequences_give_an_empty_list(forall, x):
    c = ov.Constraint("c", x[0, 0] == 1, forall=forall)
    assert c.forall == []
    assert str(c) == 'Constraint(name="c", expression=x[0, 0] == 1)'


def test_any_sequence_is_read(i, j, x):
    class Seq:
        def __len__(self):
            return 2

        def __getitem__(self, n):
            if n >= 2:
                raise IndexError
            return [i, (j, j != i)][n]

    c = ov.Constraint("c", x[i, j] == 1, forall=Seq())
    assert names_of(c.forall) == [("i", None), ("j", "j != i")]


@pytest.mark.parametrize(
    "make_forall",
    [
        pytest.param(lambda i, j: "i", id="str"),
        pytest.param(lambda i, j: [i, "j"], id="str-item"),
        pytest.param(lambda i, j: [i, 5], id="int-item"),
        pytest.param(lambda i, j: 5, id="int"),
        pytest.param(lambda i, j: {"i": i}, id="dict"),
        pytest.param(lambda i, j: [i, [j, j != i]], id="list-entry"),
        pytest.param(lambda i, j: [i, (j, j != i, None)], id="three-tuple-entry"),
        pytest.param(lambda i, j: [i, (j, 1)], id="number-condition"),
        pytest.param(lambda i, j: [i, (j, j + 1)], id="expression-condition"),
        pytest.param(lambda i, j: [i, i], id="duplicate"),
        pytest.param(lambda i, j: [(j, j != i), i], id="scope-later-element"),
        pytest.param(lambda i, j: [(j, j != i)], id="scope-missing-element"),
        pytest.param(lambda i, j: (j, j != i), id="scope-single-entry"),
    ],
)
def test_unreadable_forall_lists(make_forall, i, j, x):
    forall = make_forall(i, j)
    with pytest.raises(TypeError, match=FORALL_TYPE_ERROR):
        ov.Constraint("c", x[i, j] == 1, forall=forall)
    with pytest.raises(TypeError, match=FORALL_TYPE_ERROR):
        ov.CustomPenaltyTerm("c", x[i, j], forall=forall)


def test_elements_equal_by_name_and_set_are_duplicates(N, x):
    i1 = ov.Element("i", belong_to=N, description="one", latex="I")
    i2 = ov.Element("i", belong_to=N, description="two")
    with pytest.raises(TypeError, match=FORALL_TYPE_ERROR):
        ov.Constraint("c", x[i1, i1] == 1, forall=[i1, i2])
    # Equal elements serve in the forall list and in the expression alike.
    c = ov.Constraint("c", x[i2, i2] == 1, forall=i1)
    assert c.forall[0][0].description == "one"


def test_elements_of_one_name_over_different_sets_are_different(N, x):
    i1 = ov.Element("i", belong_to=N)
    i2 = ov.Element("i", belong_to=ov.Placeholder("M"))
    c = ov.Constraint("c", x[i1, i2] == 1, forall=[i1, i2])
    assert [e.name for e, _ in c.forall] == ["i", "i"]


def test_a_condition_may_bind_its_own_indices(N, i, k, x):
    a = ov.Placeholder("a", ndim=1)
    c = ov.Constraint("c", x[i, i] == 1, forall=(i, ov.sum(k, a[k]) >= i))
    assert names_of(c.forall) == [("i", "sum(k in [0..N), a[k]) >= i")]


def test_getter_returns_fresh_objects(i, j, x):
    c = ov.Constraint("c", x[i, j] == 1, forall=[i, (j, j != i)])
    first, second = c.forall, c.forall
    assert first is not second
    assert first[1][0] is not second[1][0]
    assert isinstance(first[1][1], ov.NotEqualOp)
    first.append(None)
    assert len(c.forall) == 2


# ---------------------------------------------------------------------------------------------
# Validation against the expression


def test_free_elements_must_all_be_listed(i, x, y):
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", y[i] == 1)
    assert str(e.value) == "Invalid forall:\n" + UNLISTED + "i"
    assert ov.Constraint("c", y[i] == 1, forall=[i]).forall[0][0].name == "i"


def test_bound_elements_may_not_be_listed(i, y):
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", ov.sum(i, y[i]) == 1, forall=i)
    assert str(e.value) == BOUND + "i"


def test_listed_elements_must_occur(i, j, y):
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", ov.sum(i, y[i]) == 1, forall=j)
    assert str(e.value) == "Invalid forall:\n" + UNUSED + "j"


def test_both_lines_of_the_mismatch(i, j, k, y):
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", y[i] + y[j] == 1, forall=[i])
    assert str(e.value) == "Invalid forall:\n" + UNLISTED + "j"
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", y[i] + y[j] == 1, forall=[i, k])
    assert str(e.value) == "Invalid forall:\n" + UNLISTED + "j\n" + UNUSED + "k"


def test_names_of_several_elements(i, j, k, x):
    e3 = ov.Element("l", belong_to=3)
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", x[i, j] + x[k, e3] == 1)
    head, names = str(e.value).split(": ")
    assert head == "Invalid forall:\n" + UNLISTED[:-2]
    assert sorted(names.split(", ")) == ["i", "j", "k", "l"]


def test_both_sides_of_a_constraint_count(i, j, x, y):
    c = ov.Constraint("c", y[i] <= ov.sum(j, x[i, j]), forall=i)
    assert names_of(c.forall) == [("i", None)]
    with pytest.raises(ov.ModelingError, match="^" + BOUND + "j$"):
        ov.Constraint("c", y[j] <= ov.sum(j, x[i, j]), forall=[i, j])


def test_walk_order_decides_whether_a_use_is_free(i, y):
    # A use after the sum that binds the element is not free ...
    c = ov.Constraint("c", ov.sum(i, y[i]) + y[i] == 1)
    assert c.forall == []
    with pytest.raises(ov.ModelingError, match="^" + BOUND.replace("(", r"\(") + "i$"):
        ov.Constraint("c", ov.sum(i, y[i]) + y[i] == 1, forall=i)
    # ... a use before it is.
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", y[i] + ov.sum(i, y[i]) == 1)
    assert str(e.value) == "Invalid forall:\n" + UNLISTED + "i"
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", y[i] + ov.sum(i, y[i]) == 1, forall=i)
    assert str(e.value) == BOUND + "i"


def test_parent_elements_are_free_too(N):
    E = ov.Placeholder("E", ndim=2)
    j = ov.Element("j", belong_to=E)
    i = ov.Element("i", belong_to=j)
    x = ov.BinaryVar("x", shape=(N,))
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", x[i] == 1, forall=i)
    assert str(e.value) == "Invalid forall:\n" + UNLISTED + "j"
    assert names_of(ov.Constraint("c", x[i] == 1, forall=[j, i]).forall) == [("j", None), ("i", None)]
    # The parent of a sum's index is free.
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", ov.sum(i, x[i]) == 1)
    assert str(e.value) == "Invalid forall:\n" + UNLISTED + "j"
    assert ov.Constraint("c", ov.sum(i, x[i]) == 1, forall=j).forall[0][0].name == "j"


def test_elements_in_sets_shapes_and_lengths_are_free(N, i, j):
    a = ov.Placeholder("a", ndim=2)
    k = ov.Element("k", belong_to=a[i])
    z = ov.BinaryVar("z", shape=(N,))
    # k runs over a[i]: i is free through k's set.
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", z[k] == 1, forall=k)
    assert str(e.value) == "Invalid forall:\n" + UNLISTED + "i"
    # A range end, and the array of an array length.
    m = ov.Element("m", belong_to=(0, j))
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", z[m] == 1, forall=m)
    assert str(e.value) == "Invalid forall:\n" + UNLISTED + "j"
    with pytest.raises(ov.ModelingError) as e:
        ov.Constraint("c", z[0] == a[i].len_at(0))
    assert str(e.value) == "Invalid forall:\n" + UNLISTED + "i"


def test_penalty_terms_are_validated_the_same_way(i, j, y):
    with pytest.raises(ov.ModelingError) as e:
        ov.CustomPenaltyTerm("p", y[i] + y[j], forall=[i])
    assert str(e.value) == "Invalid forall:\n" + UNLISTED + "j"
    with pytest.raises(ov.ModelingError) as e:
        ov.CustomPenaltyTerm("p", ov.sum(i, y[i]), forall=i)
    assert str(e.value) == BOUND + "i"


# ---------------------------------------------------------------------------------------------
# Text and LaTeX


def test_text_form(i, j, x):
    c = ov.Constraint("c", x[i, j] <= 2, forall=[i, (j, j != i)])
    assert str(c) == 'Constraint(name="c", expression=x[i, j] <= 2, forall=[i, (j, j != i)])'
    p = ov.CustomPenaltyTerm("p", x[i, j], forall=[i, (j, (j != i) | (j == 0))])
    assert str(p) == 'CustomPenaltyTerm(name="p", expression=x[i, j], forall=[i, (j, j != i or j == 0)])'


def forall_latex(c):
    # The forall cell of the constraint's single row.
    row = c._repr_latex_().split("\n")[1]
    assert row.endswith(" \\\\")
    return row[: -len(" \\\\")].split(" & ")[-1]


def test_latex_of_a_range(N):
    i = ov.Element("i", belong_to=(0, 10))
    x = ov.BinaryVar("x", shape=(N,))
    assert forall_latex(ov.Constraint("c", x[i] == 1, forall=i)) == r"\forall i \in \left\{0,\ldots,9\right\}"
    assert (
        forall_latex(ov.Constraint("c", x[i] == 1, forall=(i, i != 2)))
        == r"\forall i \in \left\{i \in \left\{0,\ldots,9\right\} \mid i \neq 2 \right\}"
    )


def test_latex_of_range_ends(N):
    x = ov.BinaryVar("x", shape=(N,))
    S = ov.Placeholder("S", latex=r"\sigma")
    i = ov.Element("i", belong_to=(S, N))
    assert forall_latex(ov.Constraint("c", x[i] == 1, forall=i)) == r"\forall i \in \left\{\sigma,\ldots,N - 1\right\}"
    j = ov.Element("j", belong_to=(2, 2.5))
    assert forall_latex(ov.Constraint("c", x[j] == 1, forall=j)) == r"\forall j \in \left\{2,\ldots,1.5\right\}"


def test_latex_of_two_entries_and_custom_texts(N):
    i = ov.Element("i", belong_to=N, latex=r"\iota")
    j = ov.Element("j", belong_to=N)
    x = ov.BinaryVar("x", shape=(N, N))
    cond = j != i
    cond.set_latex(r"\star")
    c = ov.Constraint("c", x[i, j] == 1, forall=[i, (j, cond)])
    assert forall_latex(c) == (
        r"\forall \iota \in \left\{0,\ldots,N - 1\right\} "
        r"\forall j \in \left\{j \in \left\{0,\ldots,N - 1\right\} \mid \star \right\}"
    )
    c = ov.Constraint("c", x[i, j] == 1, forall=[(i, i > 0), (j, j != i)])
    assert forall_latex(c) == (
        r"\forall \iota \in \left\{\iota \in \left\{0,\ldots,N - 1\right\} \mid \iota > 0 \right\} "
        r"\forall j \in \left\{j \in \left\{0,\ldots,N - 1\right\} \mid j \neq \iota \right\}"
    )


def test_latex_of_array_sets(N):
    E = ov.Placeholder("E", ndim=2)
    F = ov.Placeholder("F", ndim=1, latex=r"\mathcal{F}")
    e = ov.Element("e", belong_to=E)
    f = ov.Element("f", belong_to=F)
    g = ov.Element("g", belong_to=e)
    G = ov.Element("G", belong_to=E, latex=r"\gamma")
    h = ov.Element("h", belong_to=G)
    s = ov.Element("s", belong_to=E[0])
    x = ov.BinaryVar("x", shape=(N,))
    cases = [
        (f, r"\forall f \in \mathcal{F}"),
        (g, r"\forall g \in e"),
        (h, r"\forall h \in \gamma"),
        (s, r"\forall s \in E_{0}"),
    ]
    for element, expected in cases:
        parent = element.belong_to
        forall = [parent, element] if isinstance(parent, ov.Element) else element
        latex = forall_latex(ov.Constraint("c", x[element] == 1, forall=forall))
        assert latex.split(" ")[-4:] == expected.split(" ")
    assert forall_latex(ov.Constraint("c", x[e[0]] == 1, forall=e)) == r"\forall e \in E"
    row = E[1]
    row.set_latex(r"\mathcal{E}_1")
    t = ov.Element("t", belong_to=row)
    assert forall_latex(ov.Constraint("c", x[t] == 1, forall=t)) == r"\forall t \in \mathcal{E}_1"
