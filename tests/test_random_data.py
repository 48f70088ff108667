import math

import numpy as np
import pytest
from _xoshiro import DEFAULT_SIZE, DEFAULT_VALUE, MAX, M64, EmptyRange, Xoshiro

import orvalis as ov

INT = ov.DataType.INTEGER
FLOAT = ov.DataType.FLOAT


def problem_using(*items):
    p = ov.Problem("p")
    for item in items:
        p += item
    return p


def scalar_problem(name="a", dtype=FLOAT):
    return problem_using(ov.Placeholder(name, dtype=dtype))


def vector_problem(shape=(None,), dtype=FLOAT, jagged=False):
    a = ov.Placeholder("a", shape=shape, dtype=dtype, jagged=jagged)
    return problem_using(a[(0,) * len(shape)])


def inc(v):
    return ("in", v)


def exc(v):
    return ("ex", v)


# ---------------------------------------------------------------------------------------------
# The documented example and the generator.


def documented_problem():
    N = ov.Placeholder("N", dtype=INT)
    c = ov.Placeholder("c", dtype=FLOAT, shape=(N,))
    x = ov.BinaryVar("x", shape=(N,))
    i = ov.Element("i", belong_to=N)
    return problem_using(ov.sum(i, c[i] * x[i]))


DOCUMENTED_OPTIONS = {"N": {"value": range(10, 20)}, "c": {"value": ov.range.value.closed(-1.0, 1.0)}}


def test_documented_example():
    data = documented_problem().generate_random_dataset(seed=123, options=DOCUMENTED_OPTIONS)
    assert list(data) == ["N", "c"]
    assert type(data["N"]) is float and data["N"] == 11.0
    c = data["c"]
    assert isinstance(c, np.ndarray) and c.dtype == np.float64 and c.shape == (11,)
    printed = [0.93914459, -0.06511935, -0.7460324, -0.32443706, 0.99981451, -0.24407535, 0.31329469,
               0.52206453, -0.1291936, 0.30443087, 0.53125838]  # fmt: skip
    assert [round(v, 8) for v in c.tolist()] == printed
    g = Xoshiro.seeded(123)
    assert g.scalar(inc(10.0), exc(20.0), integer=True) == 11.0
    assert c.tolist() == [g.closed(-1.0, 1.0) for _ in range(11)]


def test_documented_example_in_docstring():
    doc = ov.Problem.generate_random_dataset.__doc__
    assert doc.startswith("Generates a dictionary of random `InstanceDataValue` for a given problem.")
    assert "- `seed` (optional): seed for random number generation." in doc
    assert "- `default` (optional): default range parameters for placeholders which is not specified in `options`." in doc
    assert "Range Parameters and Range Syntax" in doc
    assert "0.93914459, -0.06511935, -0.7460324" in doc
    assert ov.Problem.generate_random_dataset.__text_signature__ == "(seed, default, options)"


def test_seed_zero_state_and_stream():
    g = Xoshiro.seeded(0)
    assert g.s == [0xE220A8397B1DCDAF, 0x6E789E6AA1B965F4, 0x06C45D188009454F, 0xF88BB8A8724C81EC]
    assert g.next() == 0x99EC5F36CB75F2B4
    # Unbounded values are U01 draws: the top 53 bits of each output, in order.
    documented = Xoshiro([0xE220A8397B1DCDAF, 0x6E789E6AA1B965F4, 0x06C45D188009454F, 0xF88BB8A8724C81EC])
    data = vector_problem(shape=(8,)).generate_random_dataset(seed=0, default={"value": (None, None)})
    assert data["a"].tolist() == [documented.u01() for _ in range(8)]
    assert data["a"][0] == (0x99EC5F36CB75F2B4 >> 11) * 2.0**-53


def test_same_seed_same_data_and_entropy_without_seed():
    p = documented_problem()
    a = p.generate_random_dataset(seed=7)
    b = p.generate_random_dataset(seed=7)
    assert a["N"] == b["N"] and a["c"].tolist() == b["c"].tolist()
    q = vector_problem(shape=(6,))
    draws = [q.generate_random_dataset(default={"value": (None, None)})["a"].tolist() for _ in range(2)]
    assert draws[0] != draws[1]
    assert all(0.0 <= v < 1.0 for v in draws[0] + draws[1])
    assert q.generate_random_dataset(seed=None)["a"].shape == (6,)


def test_positional_parameter_order():
    p = documented_problem()
    by_position = p.generate_random_dataset({"value": (0.0, 1.0)}, DOCUMENTED_OPTIONS, 5)
    by_keyword = p.generate_random_dataset(seed=5, options=DOCUMENTED_OPTIONS, default={"value": (0.0, 1.0)})
    assert by_position["N"] == by_keyword["N"]
    assert by_position["c"].tolist() == by_keyword["c"].tolist()


# ---------------------------------------------------------------------------------------------
# Generation order and the shape graph.


def test_independent_placeholders_in_descending_name_order():
    p = problem_using(ov.Placeholder("A") + ov.Placeholder("B") + ov.Placeholder("C"))
    data = p.generate_random_dataset(seed=3, default={"value": (None, None)})
    g = Xoshiro.seeded(3)
    expected = {name: g.u01() for name in ("C", "B", "A")}
    assert list(data) == ["A", "B", "C"]
    assert data == expected


def test_shape_dependency_comes_first():
    A = ov.Placeholder("A", dtype=INT)
    B = ov.Placeholder("B")
    C = ov.Placeholder("C", shape=(A,))
    p = problem_using(B + C[0])
    data = p.generate_random_dataset(
        seed=9, default={"value": (None, None)}, options={"A": {"value": 2}, "unused": {"value": 100}}
    )
    g = Xoshiro.seeded(9)
    b = g.u01()
    a = g.scalar(inc(2.0), inc(2.0), integer=True)
    c = [g.u01() for _ in range(2)]
    assert list(data) == ["A", "B", "C"]
    assert data["A"] == a == 2.0
    assert data["B"] == b
    assert data["C"].tolist() == c


def test_shape_expression_with_several_placeholders():
    n = ov.Placeholder("n", dtype=INT)
    m = ov.Placeholder("m", dtype=INT)
    a = ov.Placeholder("a", shape=(n + m, n))
    data = problem_using(a[0, 0]).generate_random_dataset(
        seed=2, options={"n": {"value": 2}, "m": {"value": 1}}, default={"value": 0.5}
    )
    assert data["a"].shape == (3, 2)
    assert (data["a"] == 0.5).all()


def test_shapes_referring_to_their_own_name_use_the_innermost_record():
    # The schema keeps the placeholder met last for each name, which is the one found inside
    # the shape: a shape can never refer back to the record that holds it.
    a = ov.Placeholder("a", dtype=INT)
    b = ov.Placeholder("b", shape=(a,))
    outer_a = ov.Placeholder("a", shape=(ov.Placeholder("b", dtype=INT),))
    p = problem_using(outer_a[0] + b[0])
    assert p.get_problem_schema()["inputs"]["a"] == INT
    data = p.generate_random_dataset(seed=1, options={"a": {"value": 2}})
    assert data["a"] == 2.0 and data["b"].shape == (2,)


@pytest.mark.parametrize("seed", [0, None])
def test_problem_without_placeholders(seed):
    assert problem_using(ov.BinaryVar("x")).generate_random_dataset(seed=seed) == {}
    assert ov.Problem("p").generate_random_dataset(seed=seed) == {}


def test_missing_shape():
    a = ov.Placeholder("a", ndim=1)
    b = ov.Placeholder('b"\n', ndim=2)
    p = problem_using(ov.Placeholder("z"), a[0], b[0, 0])
    with pytest.raises(ValueError) as info:
        p.generate_random_dataset(seed=1)
    assert str(info.value) == 'Placeholder "a": no shape is given!'
    with pytest.raises(ValueError) as info:
        problem_using(b[0, 0]).generate_random_dataset(seed=1)
    assert str(info.value) == 'Placeholder "b\\"\\n": no shape is given!'


def test_missing_shape_is_reported_before_cycles():
    a = ov.Placeholder("a", shape=(ov.Placeholder("a"),))
    b = ov.Placeholder("b", ndim=1)
    with pytest.raises(ValueError, match="no shape is given"):
        problem_using(a[0], b[0]).generate_random_dataset(seed=1)


def test_float_placeholder_as_length():
    M = ov.Placeholder("M")
    p = problem_using(ov.Placeholder("b", shape=(M,))[0])
    drawn = Xoshiro.seeded(1).closed(-1.0, 1.0)
    with pytest.raises(ov.ModelingError) as info:
        p.generate_random_dataset(seed=1)
    assert str(info.value) == "Expected an integer, but got " + repr(drawn)


@pytest.mark.parametrize(
    "length, message",
    [
        (2.5, "Expected an integer, but got 2.5"),
        (-1, "Expected an integer, but got -1"),
        (-1.0, "Expected an integer, but got -1"),
        (1e20, "Expected an integer, but got 100000000000000000000"),
        (float("nan"), "Expected an integer, but got NaN"),
        (float("inf"), "Expected an integer, but got inf"),
        (float("-inf"), "Expected an integer, but got -inf"),
    ],
)
def test_lengths_that_are_not_whole(length, message):
    p = problem_using(ov.Placeholder("b", shape=(length,))[0])
    with pytest.raises(ov.ModelingError) as info:
        p.generate_random_dataset(seed=1)
    assert str(info.value) == message


@pytest.mark.parametrize("length, size", [(3.0, 3), (-0.0, 0), (0, 0)])
def test_whole_lengths(length, size):
    p = problem_using(ov.Placeholder("b", shape=(length,))[0])
    assert p.generate_random_dataset(seed=1)["b"].shape == (size,)


def test_shape_with_an_element_fails_to_evaluate():
    i = ov.Element("i", belong_to=ov.Placeholder("N"))
    p = problem_using(ov.Placeholder("a", shape=(i,))[0])
    with pytest.raises(ov.InterpreterError, match="^Unbound element 'i' is used$"):
        p.generate_random_dataset(seed=1)


def test_schema_errors_pass_through():
    x = ov.IntegerVar("x", lower_bound=0, upper_bound=3)
    p = problem_using(ov.Placeholder("a", shape=(x,))[0])
    with pytest.raises(ov.ModelingError, match="^DecisionVar is not allowed in dimension$"):
        p.generate_random_dataset(seed=1)


# ---------------------------------------------------------------------------------------------
# Hints: which ranges the Python forms give, checked through the exact draws.


@pytest.mark.parametrize(
    "form, start, end",
    [
        (3, inc(3), inc(3)),
        (True, inc(1), inc(1)),
        (np.int64(2), inc(2), inc(2)),
        (range(2, 10), inc(2), exc(10)),
        (range(3, 4), inc(3), exc(4)),
        ((2, 7), inc(2), exc(7)),
        ((None, 3), None, exc(3)),
        (({"Included": 2}, {"Excluded": 4}), inc(2), exc(4)),
        (({"Excluded": 1}, {"Included": 3}), exc(1), inc(3)),
        (ov.range.size.closed_open(1, 5), inc(1), exc(5)),
        (ov.range.closed(2, 2.0), inc(2), inc(2)),
        ({"start": "Unbounded", "end": {"Included": 2}}, None, inc(2)),
        ({"start": {"Unbounded": 5}, "end": {"Included": 2}}, None, inc(2)),
        ({"PySizeRange": {"start": {"Included": 2}, "end": {"Included": 3}}}, inc(2), inc(3)),
        ({"start": {"Included": 1}, "end": {"Included": 2}, "extra": [1, {"k": None}, "s", True, 1.5]}, inc(1), inc(2)),
    ],
)
def test_size_forms(form, start, end):
    data = vector_problem().generate_random_dataset(seed=11, options={"a": {"size": form}})
    g = Xoshiro.seeded(11)
    n = g.size(start, end)
    assert data["a"].tolist() == [g.scalar(*DEFAULT_VALUE) for _ in range(n)]


@pytest.mark.parametrize(
    "form, start, end",
    [
        (3, inc(3.0), inc(3.0)),
        (-2, inc(-2.0), inc(-2.0)),
        (2.5, inc(2.5), inc(2.5)),
        (range(10, 20), inc(10.0), exc(20.0)),
        ((1.2, 4), inc(1.2), exc(4.0)),
        ((None, None), None, None),
        ((-3, None), inc(-3.0), None),
        ((None, 2.0), None, exc(2.0)),
        (({"Excluded": 1}, {"Excluded": 2.5}), exc(1.0), exc(2.5)),
        (({"Excluded": -1}, {"Unbounded": None}), exc(-1.0), None),
        (({"Included": -1}, {"Unbounded": 3}), inc(-1.0), None),
        (({"Unbounded": 1}, {"Included": 0.5}), None, inc(0.5)),
        ({"start": "Unbounded", "end": {"Included": 2.5}}, None, inc(2.5)),
        ({"PyValueRange": {"start": {"Excluded": 0}, "end": {"Included": 1}}}, exc(0.0), inc(1.0)),
        (ov.range.value.open_closed(-1, 1), exc(-1.0), inc(1.0)),
        (ov.range.closed(-1.5, 3), inc(-1.5), inc(3.0)),
    ],
)
@pytest.mark.parametrize("dtype", [FLOAT, INT])
def test_value_forms(form, start, end, dtype):
    data = vector_problem(shape=(4,), dtype=dtype).generate_random_dataset(seed=21, default={"value": form})
    g = Xoshiro.seeded(21)
    assert data["a"].tolist() == [g.scalar(start, end, integer=dtype == INT) for _ in range(4)]


@pytest.mark.parametrize("hint", [{}, {"size": None, "value": None}, {"Size": 7, "VALUE": 3}])
def test_built_in_hint(hint):
    p = vector_problem(shape=(2, None))
    g = Xoshiro.seeded(4)
    n = g.size(*DEFAULT_SIZE)
    expected = [[g.scalar(*DEFAULT_VALUE) for _ in range(n)] for _ in range(2)]
    assert p.generate_random_dataset(seed=4, default=hint)["a"].tolist() == expected
    assert p.generate_random_dataset(seed=4, options={"a": hint})["a"].tolist() == expected
    assert p.generate_random_dataset(seed=4)["a"].tolist() == expected


def test_options_hint_replaces_the_default_as_a_whole():
    p = problem_using(ov.Placeholder("x", shape=(None,))[0] + ov.Placeholder("y"))
    data = p.generate_random_dataset(seed=8, default={"value": (5, 6)}, options={"x": {"size": 2}, "zz": {"size": 1}})
    g = Xoshiro.seeded(8)
    y = g.scalar(inc(5.0), exc(6.0))
    n = g.size(inc(2), inc(2))
    x = [g.scalar(*DEFAULT_VALUE) for _ in range(n)]
    assert data["y"] == y
    assert data["x"].tolist() == x


def test_hint_dict_subclass_and_item_access():
    class Hint(dict):
        pass

    class Missing(dict):
        def __missing__(self, key):
            raise RuntimeError("no " + key)

    p = scalar_problem()
    assert p.generate_random_dataset(seed=1, default=Hint(value=0.25)) == {"a": 0.25}
    g = Xoshiro.seeded(1)
    assert p.generate_random_dataset(seed=1, default=Missing()) == {"a": g.scalar(*DEFAULT_VALUE)}


# ---------------------------------------------------------------------------------------------
# Hint errors.

SIZE_TYPE = "failed to convert into size range; value of type {} given."
VALUE_TYPE = "failed to convert into size range."
STEP = "Range must have step 1 and starts from a non-negative number."


@pytest.mark.parametrize(
    "hint, exc_type, message",
    [
        ([1], TypeError, "Unsupported type for instance data hint: <class 'list'>"),
        (None, TypeError, "Unsupported type for instance data hint: <class 'NoneType'>"),
        ({"size": range(0, 10, 2)}, ValueError, STEP),
        ({"value": range(0, 10, 2)}, ValueError, STEP),
        ({"size": range(-1, 5)}, TypeError, SIZE_TYPE.format("<class 'range'>")),
        ({"size": range(5, 3)}, ValueError, "Invalid range: PySizeRange { start: Included(5), end: Excluded(3) }"),
        ({"size": 2.0}, TypeError, SIZE_TYPE.format("<class 'float'>")),
        ({"size": -1}, TypeError, SIZE_TYPE.format("<class 'int'>")),
        ({"size": (3,)}, TypeError, SIZE_TYPE.format("<class 'tuple'>")),
        ({"size": (1, 2, 3)}, TypeError, SIZE_TYPE.format("<class 'tuple'>")),
        ({"size": [1, 2]}, TypeError, SIZE_TYPE.format("<class 'list'>")),
        ({"size": "3"}, TypeError, SIZE_TYPE.format("<class 'str'>")),
        ({"size": (1, {"Included": 2})}, TypeError, SIZE_TYPE.format("<class 'tuple'>")),
        ({"size": ({"Included": -1}, {"Included": 2})}, TypeError, SIZE_TYPE.format("<class 'tuple'>")),
        ({"size": (5, 3)}, ValueError, "Invalid range: PySizeRange { start: Included(5), end: Excluded(3) }"),
        ({"size": ({"Excluded": 3}, {"Excluded": 3})}, ValueError,
         "Invalid range: PySizeRange { start: Excluded(3), end: Excluded(3) }"),
        ({"size": ov.range.closed(5, 3)}, ValueError, "Invalid range: PySizeRange { start: Included(5), end: Included(3) }"),
        ({"value": (2.0, 1.0)}, ValueError, "Invalid range: PyValueRange { start: Included(2.0), end: Excluded(1.0) }"),
        ({"value": ov.range.value.open(1e20, 1e-5)}, ValueError,
         "Invalid range: PyValueRange { start: Excluded(1e20), end: Excluded(1e-5) }"),
        ({"value": ({"Included": 0.123}, {"Included": float("nan")})}, ValueError,
         "Invalid range: PyValueRange { start: Included(0.123), end: Included(NaN) }"),
        ({"value": (-1, {"Included": 1})}, TypeError, VALUE_TYPE),
        ({"value": {"start": "Unbounded"}}, TypeError, VALUE_TYPE),
        ({"value": {"start": {"Included": "1"}, "end": "Unbounded"}}, TypeError, VALUE_TYPE),
        ({"value": {"start": {"Included": 2**63}, "end": "Unbounded"}}, TypeError, VALUE_TYPE),
        ({"value": "x"}, TypeError, VALUE_TYPE),
        ({"value": [1, 2]}, TypeError, VALUE_TYPE),
        ({"size": 2.0, "value": "x"}, TypeError, SIZE_TYPE.format("<class 'float'>")),
    ],
)
@pytest.mark.parametrize("argument", ["default", "options"])
def test_hint_errors(hint, exc_type, message, argument):
    p = vector_problem()
    kwargs = {"default": hint} if argument == "default" else {"options": {"a": hint}}
    with pytest.raises(exc_type) as info:
        p.generate_random_dataset(seed=1, **kwargs)
    assert type(info.value) is exc_type
    prefix = f"argument '{argument}': " if exc_type is TypeError else ""
    assert str(info.value) == prefix + message


@pytest.mark.parametrize(
    "size_dict, message",
    [
        ({"start": {"Included": 1}}, "missing field `end`"),
        ({"end": {"Included": 1}}, "missing field `start`"),
        ({}, "missing field `start`"),
        ({"PySizeRange": 1}, "missing field `start`"),
        ({"start": {"Included": 1}, "end": "Included"}, "invalid type: unit variant, expected newtype variant"),
        ({"start": {"Included": -1}, "end": "Unbounded"}, "invalid value: integer `-1`, expected usize"),
        ({"start": {"included": 1}, "end": "Unbounded"},
         "unknown variant `included`, expected one of `Included`, `Excluded`, `Unbounded`"),
        ({"start": "x", "end": "Unbounded"}, "unknown variant `x`, expected one of `Included`, `Excluded`, `Unbounded`"),
        ({"start": 3, "end": "Unbounded"}, "invalid type: integer `3`, expected enum Bound"),
        ({"start": None, "end": "Unbounded"}, "invalid type: Option value, expected enum Bound"),
        ({"start": ["x"], "end": "Unbounded"}, "invalid type: sequence, expected enum Bound"),
        ({"start": {"Included": 1, "Excluded": 2}, "end": "Unbounded"}, "invalid type: map, expected enum Bound"),
        ({"start": {1: 1}, "end": "Unbounded"}, "invalid type: map, expected enum Bound"),
        ({"start": {"Included": 1.5}, "end": "Unbounded"}, "invalid type: floating point `1.5`, expected usize"),
        ({"start": {"Included": 2.0}, "end": "Unbounded"}, "invalid type: floating point `2.0`, expected usize"),
        ({"start": {"Included": 1e-7}, "end": "Unbounded"}, "invalid type: floating point `0.0000001`, expected usize"),
        ({"start": {"Included": float("inf")}, "end": "Unbounded"}, "invalid type: floating point `inf`, expected usize"),
        ({"start": {"Included": True}, "end": "Unbounded"}, "invalid type: boolean `true`, expected usize"),
        ({"start": {"Included": None}, "end": "Unbounded"}, "invalid type: Option value, expected usize"),
        ({"start": {"Included": 'a"b\n'}, "end": "Unbounded"}, 'invalid type: string "a\\"b\\n", expected usize'),
        ({"start": {"Included": {}}, "end": "Unbounded"}, "invalid type: map, expected usize"),
        ({"start": {"Included": ()}, "end": "Unbounded"}, "invalid type: sequence, expected usize"),
        ({1: 2, "start": {"Included": 1}, "end": "Unbounded"}, "invalid type: integer `1`, expected field identifier"),
        ({"start": 1, "end": 2}, "invalid type: integer `2`, expected enum Bound"),
        ({"start": {"Included": 1}, "end": "Unbounded", "x": {1, 2}}, "Unsupported type: <class 'set'>"),
        ({"start": {"Included": 1}, "end": "Unbounded", "x": [b"a"]}, "Unsupported type: <class 'bytes'>"),
        ({"start": {"Included": 1}, "end": "Unbounded", "x": {"y": range(2)}}, "Unsupported type: <class 'range'>"),
    ],
)
def test_size_dict_errors(size_dict, message):
    p = vector_problem()
    with pytest.raises(RuntimeError) as info:
        p.generate_random_dataset(seed=1, options={"a": {"size": size_dict}})
    assert type(info.value) is RuntimeError
    assert str(info.value) == message


def test_size_dict_overflow_passes_through():
    p = vector_problem()
    with pytest.raises(OverflowError):
        p.generate_random_dataset(seed=1, options={"a": {"size": {"start": {"Included": 2**63}, "end": "Unbounded"}}})
    with pytest.raises(OverflowError):
        p.generate_random_dataset(
            seed=1, options={"a": {"size": {"start": {"Included": 1}, "end": "Unbounded", "x": 2**70}}}
        )


def test_size_dict_nesting_is_guarded():
    deep = []
    deep.append(deep)
    with pytest.raises(RecursionError):
        vector_problem().generate_random_dataset(
            seed=1, options={"a": {"size": {"start": {"Included": 1}, "end": "Unbounded", "x": deep}}}
        )


def test_failing_size_is_reported_before_value():
    with pytest.raises(ValueError, match="^Invalid range: PySizeRange"):
        vector_problem().generate_random_dataset(seed=1, default={"size": (4, 2), "value": "x"})


# ---------------------------------------------------------------------------------------------
# Other argument errors.


@pytest.mark.parametrize(
    "kwargs, exc_type, message",
    [
        ({"options": None}, TypeError, "argument 'options': 'NoneType' object cannot be converted to 'PyDict'"),
        ({"options": [("a", {})]}, TypeError, "argument 'options': 'list' object cannot be converted to 'PyDict'"),
        ({"options": {1: {}}}, TypeError, "argument 'options': 'int' object cannot be converted to 'PyString'"),
        ({"seed": -1}, OverflowError, "can't convert negative int to unsigned"),
        ({"seed": 2**64}, OverflowError, None),
        ({"seed": 1.0}, TypeError, "argument 'seed': 'float' object cannot be interpreted as an integer"),
        ({"seed": "1"}, TypeError, "argument 'seed': 'str' object cannot be interpreted as an integer"),
        ({"default": [1], "options": None, "seed": -1}, TypeError,
         "argument 'default': Unsupported type for instance data hint: <class 'list'>"),
        ({"options": None, "seed": -1}, TypeError, "argument 'options': 'NoneType' object cannot be converted to 'PyDict'"),
        ({"sed": 1}, TypeError, "Problem.generate_random_dataset() got an unexpected keyword argument 'sed'"),
    ],
)
def test_argument_errors(kwargs, exc_type, message):
    with pytest.raises(exc_type) as info:
        scalar_problem().generate_random_dataset(**kwargs)
    assert type(info.value) is exc_type
    if message is not None:
        assert str(info.value) == message


def test_seed_accepts_index_objects_and_the_full_range():
    p = scalar_problem()
    assert p.generate_random_dataset(seed=np.uint64(5)) == p.generate_random_dataset(seed=5)
    g = Xoshiro.seeded(M64)
    assert p.generate_random_dataset(seed=M64) == {"a": g.scalar(*DEFAULT_VALUE)}


# ---------------------------------------------------------------------------------------------
# Draws.


def test_integer_data_under_the_built_in_range():
    data = vector_problem(shape=(50,), dtype=INT).generate_random_dataset(seed=6)
    g = Xoshiro.seeded(6)
    expected = [g.scalar(*DEFAULT_VALUE, integer=True) for _ in range(50)]
    assert data["a"].tolist() == expected
    assert set(expected) <= {0.0, 1.0}


def test_integer_values_of_a_half_open_range():
    data = vector_problem(shape=(200,), dtype=INT).generate_random_dataset(seed=6, default={"value": range(10, 20)})
    values = data["a"].tolist()
    assert set(values) == {float(v) for v in range(10, 20)}


@pytest.mark.parametrize(
    "form, allowed",
    [
        ((-20, -10), range(-20, -10)),
        ((-5, 0), range(-5, 0)),
        (ov.range.value.closed(-3, -1), range(-3, -1)),
        (ov.range.value.less_than(0), None),
    ],
)
def test_integer_values_of_a_range_below_zero_stay_in_it(form, allowed):
    data = vector_problem(shape=(300,), dtype=INT).generate_random_dataset(seed=12, default={"value": form})
    values = data["a"].tolist()
    assert all(v == math.floor(v) and v < 0 for v in values)
    if allowed is not None:
        assert set(values) == {float(v) for v in allowed}
    g = Xoshiro.seeded(12)
    start, end = _bounds(form)
    assert values == [g.scalar(start, end, integer=True) for _ in range(300)]


def _bounds(form):
    if isinstance(form, tuple):
        return inc(float(form[0])), exc(float(form[1]))
    convert = {"Included": inc, "Excluded": exc}
    return tuple(
        None if b == "Unbounded" else convert[next(iter(b))](next(iter(b.values()))) for b in (form["start"], form["end"])
    )


def test_single_value_range():
    assert scalar_problem().generate_random_dataset(seed=1, default={"value": 2.5}) == {"a": 2.5}
    assert scalar_problem(dtype=INT).generate_random_dataset(seed=1, default={"value": 2.5}) == {"a": 2.0}


@pytest.mark.parametrize(
    "hint",
    [
        {"value": (1.0, 1.0)},
        {"value": (3, 3)},
        {"value": ({"Excluded": 1.0}, {"Excluded": 1.0})},
        {"value": ({"Excluded": 1.0}, {"Included": 1.0})},
        {"value": {"start": "Unbounded", "end": {"Excluded": -MAX}}},
        {"size": range(3, 3)},
        {"size": range(0, 0)},
        {"size": (0, 0)},
        {"size": ({"Excluded": 5}, {"Included": 5})},
    ],
)
def test_empty_ranges(hint):
    with pytest.raises(ValueError, match="^cannot sample empty range$"):
        vector_problem().generate_random_dataset(seed=1, default=hint)


def test_closed_range_overflow():
    below_max = math.nextafter(MAX, 0.0)
    with pytest.raises(ValueError, match="^Uniform::new_inclusive: range overflow$"):
        scalar_problem().generate_random_dataset(seed=1, default={"value": ov.range.value.closed(0.0, below_max)})


def test_wide_ranges_follow_the_wide_formulas():
    hint = {"value": ov.range.value.closed(-MAX, MAX)}
    data = vector_problem(shape=(5,)).generate_random_dataset(seed=1, default=hint)
    g = Xoshiro.seeded(1)
    assert data["a"].tolist() == [g.scalar(inc(-MAX), inc(MAX)) for _ in range(5)]


def test_huge_drawn_sizes_raise_memory_error():
    with pytest.raises(MemoryError):
        vector_problem().generate_random_dataset(seed=1, default={"size": (2**40, None)})
    with pytest.raises(MemoryError):
        vector_problem(shape=(None, None), jagged=True).generate_random_dataset(seed=1, default={"size": 2**62})
    with pytest.raises(MemoryError):
        vector_problem(shape=(None, None, None)).generate_random_dataset(seed=1, default={"size": 2**32})


def test_dense_array_draws_sizes_before_values():
    data = vector_problem(shape=(2, None)).generate_random_dataset(seed=15)
    g = Xoshiro.seeded(15)
    n = g.size(*DEFAULT_SIZE)
    expected = [[g.scalar(*DEFAULT_VALUE) for _ in range(n)] for _ in range(2)]
    assert data["a"].shape == (2, n)
    assert data["a"].tolist() == expected


def test_jagged_array_draws_depth_first():
    data = vector_problem(shape=(2, None), jagged=True).generate_random_dataset(seed=15)
    a = data["a"]
    assert isinstance(a, ov.JaggedArray) and a.dim == 2
    g = Xoshiro.seeded(15)
    for row in range(2):
        n = g.size(*DEFAULT_SIZE)
        assert a.size_at([row]) == n
        for k in range(n):
            assert a.get([row, k]) == g.scalar(*DEFAULT_VALUE)


def test_jagged_array_three_levels():
    data = vector_problem(shape=(None, 2, None), dtype=INT, jagged=True).generate_random_dataset(
        seed=30, default={"value": range(0, 100)}
    )
    a = data["a"]
    g = Xoshiro.seeded(30)
    outer = g.size(*DEFAULT_SIZE)
    assert a.size_at([]) == outer
    for i in range(outer):
        for j in range(2):
            n = g.size(*DEFAULT_SIZE)
            assert a.size_at([i, j]) == n
            for k in range(n):
                assert a.get([i, j, k]) == g.scalar(inc(0.0), exc(100.0), integer=True)


def test_empty_jagged_array():
    data = vector_problem(shape=(None,), jagged=True).generate_random_dataset(seed=1, default={"size": 0})
    assert data["a"].dim == 1
    assert str(data["a"]) == "JaggedArray { data: Node([]), dim: 1 }"


def test_jagged_debug_text_of_drawn_values():
    assert str(ov.JaggedArray([[0.3943568331199232, 0.123, 1e-7, 1e20]])) == (
        "JaggedArray { data: Node([Node([Leaf(0.3943568331199232), Leaf(0.123), Leaf(1e-7), Leaf(1e20)])]), dim: 2 }"
    )


def test_data_feeds_an_interpreter():
    p = documented_problem()
    data = p.generate_random_dataset(seed=123, options=DOCUMENTED_OPTIONS)
    interp = ov.Interpreter(data)
    assert interp.get_instance_data("N") == 11.0
    assert interp.get_instance_data("c").tolist() == data["c"].tolist()


def test_a_failing_draw_ends_the_whole_generation():
    p = problem_using(ov.Placeholder("a") + ov.Placeholder("b"))
    # b is drawn first and succeeds; a's empty range then fails the call.
    with pytest.raises(ValueError, match="^cannot sample empty range$"):
        p.generate_random_dataset(seed=1, options={"a": {"value": (1, 1)}})
    with pytest.raises(EmptyRange):
        Xoshiro.seeded(1).scalar(inc(1.0), exc(1.0))


# ---------------------------------------------------------------------------------------------
# Random instances.


def knapsack():
    N = ov.Placeholder("N", dtype=INT)
    v = ov.Placeholder("v", shape=(N,))
    w = ov.Placeholder("w", shape=(N,))
    W = ov.Placeholder("W")
    x = ov.BinaryVar("x", shape=(N,))
    i = ov.Element("i", belong_to=N)
    p = ov.Problem("knapsack", sense=ov.ProblemSense.MAXIMIZE)
    p += ov.sum(i, v[i] * x[i])
    p += ov.Constraint("weight", ov.sum(i, w[i] * x[i]) <= W)
    return p


KNAPSACK_OPTIONS = {"N": {"value": range(4, 8)}, "v": {"value": (1, 10)}, "w": {"value": (1, 5)}, "W": {"value": 8}}


def linear_terms(f):
    assert f.WhichOneof("form") == "linear"
    return [(t.id, t.coefficient) for t in f.linear.terms], f.linear.constant


def test_random_knapsack_instance():
    import vantor.v1 as vv

    p = knapsack()
    inst = p.generate_random_instance(seed=42, options=KNAPSACK_OPTIONS)
    data = p.generate_random_dataset(seed=42, options=KNAPSACK_OPTIONS)
    n = int(data["N"])
    assert type(inst) is vv.Instance
    assert inst.description.name == "knapsack" and inst.description.creator == "orvalis-1.10.1"
    assert inst.sense == 2
    assert linear_terms(inst.objective) == ([(k, data["v"][k]) for k in range(n)], 0.0)
    (c,) = inst.constraints
    assert c.name == "weight"
    assert linear_terms(c.function) == ([(k, data["w"][k]) for k in range(n)], -8.0)
    assert [(d.id, d.name, list(d.subscripts)) for d in inst.decision_variables] == [(k, "x", [k]) for k in range(n)]
    assert all(1.0 <= data["v"][k] < 10.0 and 1.0 <= data["w"][k] < 5.0 for k in range(n))
    again = p.generate_random_instance(options=KNAPSACK_OPTIONS, seed=42)
    assert again.to_bytes() == inst.to_bytes()
    positional = p.generate_random_instance({}, KNAPSACK_OPTIONS, 42)
    assert positional.to_bytes() == inst.to_bytes()


def test_random_instance_without_seed_and_placeholders():
    x = ov.BinaryVar("x")
    inst = problem_using(x).generate_random_instance()
    assert [d.name for d in inst.decision_variables] == ["x"]
    assert len(knapsack().generate_random_instance(options=KNAPSACK_OPTIONS).decision_variables) in range(4, 8)


def test_random_instance_documentation():
    method = ov.Problem.generate_random_instance
    assert method.__text_signature__ == "(seed, default, options)"
    assert method.__doc__.startswith("Generates random `vantor.v1.Instance` for a given problem.")
    assert "- `seed` (optional): seed for random number generation." in method.__doc__
    assert "- `default` (optional): default range parameters for placeholders which is not specified in `options`." in (
        method.__doc__
    )


def test_random_instance_errors():
    x = ov.BinaryVar("x")
    p = problem_using(x)
    p += ov.CustomPenaltyTerm("t", x)
    with pytest.raises(ov.InterpreterError, match="^Custom penalty term is not supported yet$"):
        p.generate_random_instance(seed=1)
    with pytest.raises(TypeError, match="^argument 'default': Unsupported type for instance data hint: <class 'NoneType'>$"):
        knapsack().generate_random_instance(default=None)
    with pytest.raises(ValueError, match='^Placeholder "a": no shape is given!$'):
        problem_using(ov.Placeholder("a", ndim=1)[0]).generate_random_instance(seed=1)
    with pytest.raises(OverflowError):
        knapsack().generate_random_instance(seed=-1)
