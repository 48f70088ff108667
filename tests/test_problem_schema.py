import pytest

import orvalis as ov

import _nested_elements as nested


def problem_using(*items):
    p = ov.Problem("p")
    for item in items:
        p += item
    return p


def test_signature_and_doc():
    assert ov.Problem.get_problem_schema.__text_signature__ == "($self)"
    assert ov.Problem.get_problem_schema.__doc__ == "Returns the schema of the problem."


def test_problem_without_placeholders():
    x = ov.BinaryVar("x")
    assert ov.Problem("p").get_problem_schema() == {"version": "0", "inputs": {}}
    assert problem_using(x).get_problem_schema() == {"version": "0", "inputs": {}}


def test_documented_example():
    N = ov.Placeholder("N", dtype=ov.DataType.INTEGER)
    c = ov.Placeholder("c", dtype=ov.DataType.FLOAT, shape=(N,))
    x = ov.BinaryVar("x", shape=(N,))
    i = ov.Element("i", belong_to=N)
    schema = problem_using(ov.sum(i, c[i] * x[i])).get_problem_schema()
    assert list(schema) == ["version", "inputs"]
    assert schema["version"] == "0"
    inputs = schema["inputs"]
    assert list(inputs) == ["N", "c"]
    assert type(inputs["N"]) is ov.DataType and inputs["N"] == ov.DataType.INTEGER
    assert inputs["N"] is not ov.DataType.INTEGER
    c_schema = inputs["c"]
    assert list(c_schema) == ["element", "dim", "shape", "constructor"]
    assert c_schema["element"] == ov.DataType.FLOAT
    assert c_schema["dim"] == 1
    assert c_schema["constructor"] == "array"
    [entry] = c_schema["shape"]
    assert type(entry) is ov.Placeholder and entry.name == "N"


def test_placeholder_only_in_a_shape_is_included():
    M = ov.Placeholder("M", dtype=ov.DataType.INTEGER)
    a = ov.Placeholder("a", shape=(M + 1,))
    inputs = problem_using(a[0]).get_problem_schema()["inputs"]
    assert list(inputs) == ["M", "a"]
    [entry] = inputs["a"]["shape"]
    assert type(entry) is ov.AddOp


def test_ndim_without_shape():
    a = ov.Placeholder("a", ndim=2)
    assert problem_using(a[0, 0]).get_problem_schema()["inputs"]["a"] == {
        "element": ov.DataType.FLOAT,
        "dim": 2,
        "shape": None,
        "constructor": "array",
    }


def test_jagged_with_open_axis():
    a = ov.Placeholder("a", shape=(2, None), dtype=ov.DataType.INTEGER, jagged=True)
    s = problem_using(a[0, 0]).get_problem_schema()["inputs"]["a"]
    assert s["constructor"] == "jagged_array"
    assert s["element"] == ov.DataType.INTEGER
    assert s["dim"] == 2
    first, second = s["shape"]
    assert type(first) is ov.NumberLit and first.value == 2
    assert second is None


def test_keys_in_byte_order():
    names = ["b", "B", "a", "A", "_", "aa"]
    p = ov.Problem("p")
    for n in names:
        p += ov.Placeholder(n)
    assert list(p.get_problem_schema()["inputs"]) == sorted(names)


def test_placeholders_of_constraints_forall_and_penalties():
    N = ov.Placeholder("N")
    a = ov.Placeholder("a", ndim=1)
    b = ov.Placeholder("b")
    t = ov.Placeholder("t")
    x = ov.ContinuousVar("x", shape=(3,), lower_bound=0, upper_bound=1)
    y = ov.BinaryVar("y")
    i = ov.Element("i", belong_to=N)
    p = ov.Problem("p")
    p += ov.Constraint("c", x[i] <= b, forall=[(i, a[i] >= 0)])
    p += ov.CustomPenaltyTerm("q", t * y)
    assert list(p.get_problem_schema()["inputs"]) == ["N", "a", "b", "t"]


def test_missing_data_type_reads_as_float():
    a = ov.Placeholder("a")
    assert problem_using(a).get_problem_schema()["inputs"]["a"] == ov.DataType.FLOAT


def test_schema_is_fresh_each_call():
    a = ov.Placeholder("a", shape=(3,))
    p = problem_using(a[0])
    s1 = p.get_problem_schema()
    s1["inputs"]["a"]["shape"].append(None)
    assert p.get_problem_schema()["inputs"]["a"]["shape"][0].value == 3
    assert len(p.get_problem_schema()["inputs"]["a"]["shape"]) == 1


def test_decision_variable_in_a_shape():
    x = ov.IntegerVar("x", lower_bound=0, upper_bound=3)
    a = ov.Placeholder("a", shape=(x,))
    p = problem_using(a[0])
    with pytest.raises(ov.ModelingError, match="^DecisionVar is not allowed in dimension$"):
        p.get_problem_schema()


def test_refuses_arguments():
    with pytest.raises(TypeError):
        ov.Problem("p").get_problem_schema(1)


# Element sets that hold sums over other elements, level upon level (see _nested_elements): the
# schema of a deep chain is that of a shallow one (but for the placeholder of each level of
# `shape`), and a placeholder met again in a set after another of its name is the one used.
@pytest.mark.parametrize("shape", nested.SHAPES)
def test_nested_element_sets(shape):
    depths = [3, nested.DEEP]
    got = nested.run(["schema", "last_meeting"], shape, depths)
    (shallow, deep), (last_shallow, last_deep) = got.values()
    if shape == "shape":
        assert deep.count("'constructor': 'array'") == nested.DEEP
    else:
        assert deep == shallow
    assert last_deep == last_shallow
    assert last_deep[1] == ["a", "(NumberLit(value=2),)"]
