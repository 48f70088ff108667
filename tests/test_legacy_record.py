import math

import numpy as np
import pandas as pd
import pytest

import orvalis as ov

NAN = float("nan")
SOLUTION_ERROR = (
    "Failed to extract a solution. The solution must be a dict of str to a list of numpy.ndarray or "
    "Tuple[List[List[int]], List[int|float], Tuple[int,..]]."
)
X_DENSE = np.array([[0.0, 1.0, 0.0], [2.0, 0.0, 3.0]])
X_SPARSE = (([0, 1, 1], [1, 0, 2]), [1.0, 2.0, 3.0], (2, 3))


def dense(**solution):
    return ov.Record({k: [np.asarray(a, dtype=np.float64) for a in v] for k, v in solution.items()}, [1] * max(
        (len(v) for v in solution.values()), default=0))


def test_class_surface():
    assert ov.Record.__text_signature__ == "(solution, num_occurrences)"
    doc = ov.Record.__doc__
    assert doc.startswith("A class for representing a record.\n\nThere are two types of solutions")
    assert "(([0, 1, 1, 1], [0, 0, 1, 2]), [1.0, 2.0, 3.0, 4.0], (2, 3))" in doc
    assert doc.endswith(
        "- `num_occurrences` (`List[int]`): A list of the number of occurrences in which the solution is observed."
    )
    for method, head in [
        ("to_dict", "Convert into a dict."),
        ("from_dict", "Create a Record object from the given dict."),
        ("to_pandas", "Convert into a pandas DataFrame."),
        ("is_dense", "Return true if the solution is dense."),
        ("is_sparse", "Return true if the solution is sparse."),
        ("to_dense", "Return a `Record` object whose solution is dense."),
        ("to_sparse", "Return a `Record` object whose solution is sparse."),
        ("to_json", "Serialize the `Record` object into a JSON string."),
        ("from_json", "Create a `Record` object from the JSON string."),
    ]:
        assert getattr(ov.Record, method).__doc__.startswith(head)


def test_empty_solution_is_sparse():
    r = ov.Record({}, [])
    assert r.is_sparse() and not r.is_dense()
    assert r.solution == {}
    assert r.num_occurrences == []
    assert r.to_dict() == {"solution": {}, "num_occurrences": []}


def test_name_without_samples_is_sparse():
    r = ov.Record({"x": []}, [])
    assert r.is_sparse()
    assert r.solution == {"x": []}


def test_dense_solution():
    r = ov.Record({"x": [X_DENSE], "a": [np.zeros(2)]}, [4])
    assert r.is_dense()
    sol = r.solution
    assert list(sol) == ["a", "x"]
    assert sol["x"][0].dtype == np.float64
    np.testing.assert_array_equal(sol["x"][0], X_DENSE)
    assert r.num_occurrences == [4]


def test_sparse_solution_forms():
    r = ov.Record({"x": [X_SPARSE, [[[1]], [2], [3]]]}, [1, 2])
    assert r.solution == {"x": [X_SPARSE, (([1],), [2.0], (3,))]}
    value = r.solution["x"][1][1][0]
    assert type(value) is float


@pytest.mark.parametrize(
    "solution",
    [
        {"x": [np.array([1, 2])]},
        {"x": [[1.0, 2.0]]},
        {"x": [np.zeros(2)], "y": [X_SPARSE]},
        {"x": [[[0], [1.0], (3,)]]},
        {"x": [([[0]], [1.0])]},
        {"x": [([["a"]], [1.0], (1,))]},
        {"x": "abc"},
        {1: [X_SPARSE]},
        [("x", [X_SPARSE])],
        None,
    ],
)
def test_refused_solutions(solution):
    with pytest.raises(TypeError) as e:
        ov.Record(solution, [1])
    assert str(e.value) == "argument 'solution': " + SOLUTION_ERROR


@pytest.mark.parametrize(
    "counts, error, message",
    [
        ("12", TypeError, "argument 'num_occurrences': Can't extract `str` to `Vec`"),
        (3, TypeError, "argument 'num_occurrences': 'int' object cannot be converted to 'Sequence'"),
        ([1.5], TypeError, "argument 'num_occurrences': 'float' object cannot be interpreted as an integer"),
        ([-1], OverflowError, "can't convert negative int to unsigned"),
        ([2**64], OverflowError, None),
    ],
)
def test_refused_counts(counts, error, message):
    with pytest.raises(error) as e:
        ov.Record({}, counts)
    assert type(e.value) is error
    if message is not None:
        assert str(e.value) == message


def test_counts_accept_sequences_of_integers():
    assert ov.Record({}, (1, np.uint64(2), True)).num_occurrences == [1, 2, 1]
    assert ov.Record({}, np.array([2**64 - 1], dtype=np.uint64)).num_occurrences == [2**64 - 1]


def test_setters():
    r = ov.Record({}, [])
    r.solution = {"x": [X_DENSE]}
    assert r.is_dense()
    r.num_occurrences = [7]
    assert r.num_occurrences == [7]
    with pytest.raises(TypeError, match="^argument 'solution': Failed to extract a solution"):
        r.solution = 1
    assert r.is_dense()
    with pytest.raises(TypeError, match="^argument 'num_occurrences': "):
        r.num_occurrences = "1"
    assert r.num_occurrences == [7]
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del r.solution


def test_record_owns_its_arrays():
    a = np.array([1.0, 2.0])
    r = ov.Record({"x": [a]}, [1])
    a[0] = 9.0
    got = r.solution["x"][0]
    got[1] = 9.0
    np.testing.assert_array_equal(r.solution["x"][0], [1.0, 2.0])


def test_non_contiguous_arrays_are_read_in_row_major_order():
    a = np.arange(6.0).reshape(2, 3).T
    r = ov.Record({"x": [a]}, [1])
    np.testing.assert_array_equal(r.solution["x"][0], a)


def test_zero_axis_samples():
    r = ov.Record({"y": [np.array(5.0)]}, [1])
    s = r.to_sparse()
    assert s.solution == {"y": [((), [5.0], ())]}
    back = s.to_dense().solution["y"][0]
    assert back.shape == () and back == 5.0
    empty = ov.Record({"y": [((), [], ())]}, [1]).to_dense().solution["y"][0]
    assert empty.shape == () and empty == 0.0


def test_to_sparse_keeps_nan_and_drops_zeros():
    r = ov.Record({"y": [np.array([[0.0, -0.0], [NAN, 2.0]])]}, [1]).to_sparse()
    (indices, values, shape), = r.solution["y"]
    assert indices == ([1, 1], [0, 1])
    assert math.isnan(values[0]) and values[1] == 2.0
    assert shape == (2, 2)


def test_dense_sparse_round_trip():
    r = ov.Record({"x": [X_DENSE, np.array([[1.0, 0.0, 0.0], [2.0, 3.0, 4.0]])], "y": [np.array([0.0, 0.0, 1.0])] * 2},
                  [1, 2])
    s = r.to_sparse()
    assert s.solution == {
        "x": [X_SPARSE, (([0, 1, 1, 1], [0, 0, 1, 2]), [1.0, 2.0, 3.0, 4.0], (2, 3))],
        "y": [(([2],), [1.0], (3,))] * 2,
    }
    assert s.to_dense() == r
    assert s.to_sparse() == s
    assert r.to_dense() == r


@pytest.mark.parametrize(
    "sample, message",
    [
        (([[3]], [1.0], [3]), "Failed to get a mutable reference to the array at [3]. This might be caused by the "
                              "shape mismatch. shape: [3]"),
        (([[0]], [1.0, 2.0], [3]), "index out of bounds: the len is 1 but the index is 1"),
        (([[0], [0]], [1.0], [3]), "Failed to get a mutable reference to the array at [0, 0]. This might be caused "
                                   "by the shape mismatch. shape: [3]"),
    ],
)
def test_to_dense_errors(sample, message):
    r = ov.Record({"x": [sample]}, [1])
    with pytest.raises(IndexError) as e:
        r.to_dense()
    assert str(e.value) == message
    assert r.is_sparse()


def test_to_dense_later_entry_wins_and_extra_indices_are_ignored():
    r = ov.Record({"x": [([[1, 1, 0]], [2.0, 5.0], [2])]}, [1]).to_dense()
    np.testing.assert_array_equal(r.solution["x"][0], [0.0, 5.0])


def test_equality():
    r = ov.Record({"x": [X_DENSE]}, [1])
    assert r == ov.Record({"x": [X_DENSE.copy()]}, [1])
    assert r != r.to_sparse()
    assert r != ov.Record({"x": [X_DENSE]}, [2])
    assert r != ov.Record({"x": [X_DENSE.reshape(3, 2)]}, [1])
    assert ov.Record({"x": [np.array([NAN])]}, [1]) != ov.Record({"x": [np.array([NAN])]}, [1])
    assert (r == 1) is False
    with pytest.raises(TypeError) as e:
        r < r
    assert str(e.value) == "Comparison '<' not supported for Record"
    with pytest.raises(TypeError):
        hash(r)


@pytest.mark.parametrize(
    "solution, counts, text",
    [
        ({"y": [np.array([0.0, 1.0])]}, [3], "Record(solution={'y': [[0, 1]]}, num_occurrences=[3])"),
        ({"y": [(([1],), [1.0], (2,))]}, [3], "Record(solution={'y': [(([1],), [1.0], (2,))]}, num_occurrences=[3])"),
        ({"x": [X_DENSE]}, [1], "Record(solution={'x': [[[0, 1, 0],\n [2, 0, 3]]]}, num_occurrences=[1])"),
        ({"x": [X_SPARSE]}, [1, 2],
         "Record(solution={'x': [(([0, 1, 1], [1, 0, 2]), [1.0, 2.0, 3.0], (2, 3))]}, num_occurrences=[1, 2])"),
        ({}, [], "Record(solution={}, num_occurrences=[])"),
        ({"s": [np.array(2.5)]}, [1], "Record(solution={'s': [2.5]}, num_occurrences=[1])"),
        ({"z": [np.zeros((2, 0))]}, [1], "Record(solution={'z': [[[]]]}, num_occurrences=[1])"),
        ({"v": [np.array([0.5, -0.0, NAN, np.inf, 1e20])]}, [1],
         "Record(solution={'v': [[0.5, -0, NaN, inf, 100000000000000000000]]}, num_occurrences=[1])"),
        ({"w": [((), [1e16, 1.5e-7, 0.0001, NAN], ())]}, [1],
         "Record(solution={'w': [((), [1e16, 1.5e-7, 0.0001, NaN], ())]}, num_occurrences=[1])"),
        ({"it's": [((), [], ())]}, [], "Record(solution={'it's': [((), [], ())]}, num_occurrences=[])"),
        ({"t": [np.arange(8.0).reshape(2, 2, 2)]}, [1],
         "Record(solution={'t': [[[[0, 1],\n  [2, 3]],\n\n [[4, 5],\n  [6, 7]]]]}, num_occurrences=[1])"),
    ],
)
def test_text_form(solution, counts, text):
    r = ov.Record(solution, counts)
    assert str(r) == repr(r) == text


def test_text_of_large_arrays_is_shortened():
    r = ov.Record({"v": [np.arange(500.0)]}, [1])
    assert str(r) == "Record(solution={'v': [[0, 1, 2, 3, 4, ..., 495, 496, 497, 498, 499]]}, num_occurrences=[1])"
    whole = ov.Record({"v": [np.arange(499.0)]}, [1])
    assert "..." not in str(whole)
    m = ov.Record({"m": [np.arange(600.0).reshape(20, 30)]}, [1])
    lines = str(m).split("\n")
    assert lines[0] == "Record(solution={'m': [[[0, 1, 2, 3, 4, ..., 25, 26, 27, 28, 29],"
    assert lines[5] == " ...,"
    assert len(lines) == 11
    cube = str(ov.Record({"c": [np.zeros((10, 10, 10))]}, [1]))
    assert cube.count("...,\n") == 1  # only the first axis (limit 6) is shortened


def test_from_dict():
    r = ov.Record({"x": [X_DENSE]}, [1])
    assert ov.Record.from_dict(r.to_dict()) == r
    empty = ov.Record.from_dict({})
    assert empty.is_sparse() and empty.solution == {} and empty.num_occurrences == []
    assert ov.Record.from_dict({"num_occurrences": [1], "other": 0}).num_occurrences == [1]
    d = r.to_dict()
    assert list(d) == ["solution", "num_occurrences"]


@pytest.mark.parametrize(
    "d, error, message",
    [
        ({"solution": None}, TypeError, SOLUTION_ERROR),
        ({"solution": None, "num_occurrences": "x"}, TypeError, SOLUTION_ERROR),
        ({"num_occurrences": "x"}, TypeError, "Can't extract `str` to `Vec`"),
        ({"num_occurrences": None}, TypeError, "'NoneType' object cannot be converted to 'Sequence'"),
        ({"num_occurrences": [-2]}, OverflowError, "can't convert negative int to unsigned"),
    ],
)
def test_from_dict_errors(d, error, message):
    with pytest.raises(error) as e:
        ov.Record.from_dict(d)
    assert str(e.value) == message


def test_from_dict_refuses_non_dict():
    with pytest.raises(TypeError) as e:
        ov.Record.from_dict([])
    assert str(e.value) == "argument 'dict': 'list' object cannot be converted to 'PyDict'"


def test_to_pandas():
    df = ov.Record({"b": [np.array([1.0]), np.array([2.0])], "a": [np.array([3.0]), np.array([4.0])]},
                   [1, 2]).to_pandas()
    assert isinstance(df, pd.DataFrame)
    assert list(df.columns) == ["solution[a]", "solution[b]", "num_occurrences"]
    assert list(df["num_occurrences"]) == [1, 2]
    np.testing.assert_array_equal(df["solution[b]"][1], [2.0])
    sparse = ov.Record({"x": [X_SPARSE]}, [5]).to_pandas()
    assert sparse["solution[x]"][0] == X_SPARSE


def test_to_pandas_passes_pandas_errors():
    with pytest.raises(ValueError):
        ov.Record({"x": [X_SPARSE]}, [1, 2]).to_pandas()


# ---------------------------------------------------------------------------------------------
# JSON form.

DENSE_JSON = '{"solution":{"Dense":{"x":[{"v":1,"dim":[2,3],"data":[0.0,1.0,0.0,2.0,0.0,3.0]}]}},"num_occurrences":[1]}'
SPARSE_JSON = '{"solution":{"Sparse":{"x":[[[[0,1,1],[1,0,2]],[1.0,2.0,3.0],[2,3]]]}},"num_occurrences":[1]}'


def test_to_json():
    r = ov.Record({"x": [X_DENSE]}, [1])
    assert r.to_json() == DENSE_JSON
    assert r.to_sparse().to_json() == SPARSE_JSON
    assert ov.Record({}, []).to_json() == '{"solution":{"Sparse":{}},"num_occurrences":[]}'
    assert ov.Record({"y": [np.array(5.0)]}, [1]).to_json() == (
        '{"solution":{"Dense":{"y":[{"v":1,"dim":[],"data":[5.0]}]}},"num_occurrences":[1]}'
    )
    assert ov.Record({'a"b\n': []}, []).to_json() == '{"solution":{"Sparse":{"a\\"b\\n":[]}},"num_occurrences":[]}'


def test_json_round_trip():
    r = ov.Record({"x": [X_DENSE, np.array([[1e-7, 1e300, -2.5], [0, 0, 0]])], "y": [np.array(5.0)] * 2}, [3, 4])
    assert ov.Record.from_json(r.to_json()) == r
    s = r.to_sparse()
    assert ov.Record.from_json(s.to_json()) == s
    zero_axis = ov.Record.from_json(ov.Record({"y": [np.array(5.0)]}, [1]).to_json()).solution["y"][0]
    assert zero_axis.shape == () and zero_axis == 5.0


def test_nan_is_written_as_null_and_refused_on_reading():
    text = ov.Record({"x": [np.array([NAN])]}, [1]).to_json()
    assert '"data":[null]' in text
    with pytest.raises(ValueError, match="^invalid type: null, expected f64 at line 1 column "):
        ov.Record.from_json(text)


@pytest.mark.parametrize(
    "text, expected",
    [
        ('{"solution":{"Sparse":{"x":[{"non_zero_indices":[[1]],"non_zero_values":[1],"shape":[2],"z":0}]}},'
         '"num_occurrences":[1]}', ov.Record({"x": [(([1],), [1.0], (2,))]}, [1])),
        ('{"solution":{"Dense":{"x":[[1, [2], [0.0, 1.0]]]}},"num_occurrences":[1]}',
         ov.Record({"x": [np.array([0.0, 1.0])]}, [1])),
        ('{"solution":{"Dense":{"x":[{"data":[1,2],"dim":[2],"v":1}]}},"num_occurrences":[]}',
         ov.Record({"x": [np.array([1.0, 2.0])]}, [])),
        ('[{"Sparse":{"b":[],"a":[]}}, [5]]', ov.Record({"a": [], "b": []}, [5])),
        ('{"other":{"deep":[[[]]]},"num_occurrences":[],"solution":{"Sparse":{"x":[],"x":[[[],[],[]]]}}}',
         ov.Record({"x": [((), [], ())]}, [])),
    ],
)
def test_from_json(text, expected):
    assert ov.Record.from_json(text) == expected


@pytest.mark.parametrize(
    "text, message",
    [
        ('{"solution":{"Dense":{"x":[{"v":2,"dim":[2],"data":[0.0,1.0]}]}},"num_occurrences":[1]}',
         "unknown array version: 2 at line 1 column 33"),
        ('{"solution":{"Dense":{"x":[{"v":1,"dim":[2,2],"data":[0.0]}]}},"num_occurrences":[1]}',
         "data and dimension must match in size at line 1 column 59"),
        ('{"solution":{"Dense":{"x":[{"v":1,"dim":[2],"data":[0,1],"q":1}]}},"num_occurrences":[1]}',
         "unknown field `q`, expected one of `v`, `dim`, `data` at line 1 column 60"),
        ('{"solution":{"Dense":{"x":[{"dim":[1],"data":[0]}]}},"num_occurrences":[1]}',
         "missing field `v` at line 1 column 49"),
        ('{"solution":{"Dense":{"x":[{"dim":[1],"v":1}]}},"num_occurrences":[1]}',
         "missing field `data` at line 1 column 44"),
        ('{"solution":{"Sparse":{}}}', "missing field `num_occurrences` at line 1 column 26"),
        ('{"num_occurrences":[]}', "missing field `solution` at line 1 column 22"),
        ('{"solution":{"Sparse":{}},"solution":{"Sparse":{}},"num_occurrences":[]}',
         "duplicate field `solution` at line 1 column 36"),
        ('[{"Sparse":{}}]', "invalid length 1, expected struct PyRecord with 2 elements at line 1 column 15"),
        ('[{"Sparse":{}}, [], 1]', "trailing characters at line 1 column 21"),
        ('{"solution":{"Foo":{}},"num_occurrences":[]}',
         "unknown variant `Foo`, expected `Sparse` or `Dense` at line 1 column 18"),
        ('{"solution":"Sparse","num_occurrences":[]}',
         "invalid type: unit variant, expected newtype variant at line 1 column 20"),
        ('{"solution":{"Sparse":{"x":[[[], []]]}},"num_occurrences":[]}',
         "invalid length 2, expected struct COOFormat with 3 elements at line 1 column 36"),
        ('{"solution":{"Sparse":{"x":[{"shape":[]}]}},"num_occurrences":[]}',
         "missing field `non_zero_indices` at line 1 column 40"),
        ('{"solution":{"Sparse":{}},"num_occurrences":[-1]}',
         "invalid value: integer `-1`, expected u64 at line 1 column 47"),
        ('{"solution":{"Sparse":{}},"num_occurrences":[1.5]}',
         "invalid type: floating point `1.5`, expected u64 at line 1 column 48"),
        ('{"solution":{"Sparse":{}},"num_occurrences":[18446744073709551616]}',
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 65"),
        ("[] x", "invalid length 0, expected struct PyRecord with 2 elements at line 1 column 2"),
        ('{"solution":{"Sparse":{}},"num_occurrences":[]} x', "trailing characters at line 1 column 49"),
        ('{"solution":{"Sparse":{}},"num_occurrences":[1,]}', "trailing comma at line 1 column 48"),
        ('{"solution":{"Sparse":{}} "num_occurrences":[]}', "expected `,` or `}` at line 1 column 27"),
        ('{"solution":{"Sparse":{}},"num_occurrences":[01]}', "invalid number at line 1 column 47"),
    ],
)
def test_from_json_errors(text, message):
    with pytest.raises(ValueError) as e:
        ov.Record.from_json(text)
    assert str(e.value) == message


def test_from_json_refuses_non_str():
    with pytest.raises(TypeError) as e:
        ov.Record.from_json(None)
    assert str(e.value) == "argument 'json': 'NoneType' object cannot be converted to 'PyString'"


def test_deeply_nested_skipped_member():
    text = '{"x":' + "[" * 100000 + "]" * 100000 + ',"solution":{"Sparse":{}},"num_occurrences":[]}'
    assert ov.Record.from_json(text) == ov.Record({}, [])
