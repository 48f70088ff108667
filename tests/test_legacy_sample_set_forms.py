import json
import sys

import numpy as np
import orjson
import pandas as pd
import pytest

import orvalis as ov
from _legacy_samples import dense_set, sparse_set

SOLUTION_ERROR = (
    "Failed to extract a solution. The solution must be a dict of str to a list of numpy.ndarray or "
    "Tuple[List[List[int]], List[int|float], Tuple[int,..]]."
)


@pytest.mark.parametrize(
    "method, signature, head",
    [
        ("to_json", "($self)", "Serialize the `SampleSet` object into a JSON string."),
        ("from_json", "(json)", "Create a `SampleSet` object from the JSON string."),
        ("to_pandas", "($self)", "Convert into a pandas DataFrame."),
        ("to_dense", "($self)", "Return a `SampleSet` whose record is converted into a dense solution format.\n"
                                "If the record is already a dense solution format, return itself."),
        ("get_backend_calculation_time", "($self)", "Return report of the calculation time of the Corvane backends."),
    ],
)
def test_documentation(method, signature, head):
    m = getattr(ov.SampleSet, method)
    assert m.__text_signature__ == signature
    assert m.__doc__.startswith(head)


def test_to_json_is_orjson_of_the_dict_form():
    s = sparse_set(2, {"note": "n", "values": np.array([1.0, 2.0])})
    text = s.to_json()
    assert type(text) is str
    loaded = json.loads(text)
    assert list(loaded) == ["record", "evaluation", "measuring_time", "metadata"]
    assert loaded["metadata"] == {"note": "n", "values": [1.0, 2.0]}
    assert loaded["evaluation"]["energy"] == [0.0, 1.0]
    assert loaded["measuring_time"]["total"] == 3.0
    assert text == orjson.dumps(json.loads(text)).decode()


def test_sparse_json_round_trip():
    s = sparse_set(3, {"k": [1, 2]})
    back = ov.SampleSet.from_json(s.to_json())
    assert back == s
    assert back.metadata == {"k": [1, 2]} and back.metadata is not s.metadata


def with_solution(solution, n=2):
    s = dense_set(n, {"k": "v"})
    s.record = ov.Record(solution, [1] * n)
    return s


ARRAYS = {
    "zero_axes": [np.array(5.0), np.array(-0.0)],
    "one_axis": [np.array([0.0, 1.5, -2.0]), np.array([1e-300, 1e300, 0.0])],
    "two_axes": [np.arange(6.0).reshape(2, 3), np.array([[0.5, 0.0, -1.0], [2.0, 3.0, 4.0]])],
    "three_axes": [np.arange(24.0).reshape(2, 3, 4) - 7.5, np.ones((2, 3, 4))],
    "three_rows": [np.array([[0.0, 1.0], [2.0, 3.0], [4.0, 5.0]]), np.zeros((3, 1, 1))],
}


@pytest.mark.parametrize("dense", [True, False], ids=["dense", "sparse"])
@pytest.mark.parametrize("shape", list(ARRAYS))
def test_json_round_trip_of_dense_and_sparse_sets(shape, dense):
    samples = ARRAYS[shape]
    s = with_solution({"x": samples, "y": [np.array(a * 2) for a in samples]})
    if not dense:
        s = with_solution(s.record.to_sparse().solution)
    text = s.to_json()
    back = ov.SampleSet.from_json(text)
    assert back == s
    assert back.is_dense() is dense
    if dense:
        # The arrays come back as float64 arrays of their shapes, bit for bit.
        for got, want in zip(back.record.solution["x"], samples):
            assert got.dtype == np.float64 and got.shape == want.shape
            assert got.tobytes() == want.tobytes()
    assert back.to_json() == text


def test_dense_json_is_written_as_nested_lists():
    text = dense_set(2).to_json()
    assert json.loads(text)["record"]["solution"]["x"] == [[0.0, 0.0], [1.0, 0.0]]


def record_text(solution):
    return json.dumps({"record": {"solution": solution, "num_occurrences": [1]}, "evaluation": {}, "measuring_time": {}})


@pytest.mark.parametrize(
    "solution, expected",
    [
        # As to_json has always written dense arrays, JSON integers among the numbers.
        ({"x": [[[1, 2.5], [-3, 0]]]}, np.array([[1.0, 2.5], [-3.0, 0.0]])),
        ({"x": [7]}, np.array(7.0)),
        ({"x": [[[[1.0]], [[2.0]]]]}, np.array([[[1.0]], [[2.0]]])),
        # The versioned form of a record's JSON text.
        ({"x": [{"v": 1, "dim": [2, 3], "data": [0, 1, 0, 2, 0, 3.5]}]}, np.array([[0.0, 1.0, 0.0], [2.0, 0.0, 3.5]])),
        ({"x": [{"data": [5.0], "dim": [], "v": 1}]}, np.array(5.0)),
        ({"x": [{"v": 1, "dim": [2, 0], "data": []}]}, np.zeros((2, 0))),
    ],
)
def test_from_json_reads_dense_samples(solution, expected):
    back = ov.SampleSet.from_json(record_text(solution))
    assert back.is_dense()
    (got,) = back.record.solution["x"]
    assert got.dtype == np.float64 and got.shape == expected.shape
    assert got.tobytes() == expected.tobytes()


@pytest.mark.parametrize(
    "solution",
    [
        {"x": [[[1.0, 2.0], [3.0]]]},
        {"x": [[[1.0, 2.0], 3.0]]},
        {"x": [[1.0, [2.0]]]},
        {"x": [[1.0, True]]},
        {"x": [[1.0, None]]},
        {"x": [["1.0"]]},
        {"x": ["1.0"]},
        {"x": [[0.0, 1.0]], "y": [[[[1]], [1.0], [2]]]},
        {"x": [[0.0, 1.0], [[[1]], [1.0], [2]]]},
        {"x": [{"v": 2, "dim": [1], "data": [1.0]}]},
        {"x": [{"v": 1, "dim": [2, 2], "data": [1.0]}]},
        {"x": [{"v": 1, "dim": [1], "data": [1.0], "extra": 0}]},
        {"x": [{"v": 1, "dim": [-1], "data": []}]},
        {"x": [{"v": 1, "data": [1.0]}]},
        {"x": [{"v": True, "dim": [1], "data": [1.0]}]},
        {"x": [{"v": 1, "dim": [2**32, 2**32, 2**32], "data": [1.0]}]},
        {"x": [{"v": 1, "dim": [2**32, 2**32], "data": []}]},
        {"x": [{"v": 1, "dim": [1], "data": [None]}]},
        {"x": [1, 2], "y": {"a": 1}},
    ],
    ids=["ragged", "list_and_number", "number_and_list", "bool", "null", "str", "bare_str", "mixed_names",
         "mixed_samples", "version", "count", "extra_member", "negative_extent", "missing_member", "bool_version",
         "huge_extents", "wrapping_extents", "null_data", "samples_not_a_list"],
)
def test_from_json_refuses_what_is_no_solution(solution):
    with pytest.raises(TypeError) as e:
        ov.SampleSet.from_json(record_text(solution))
    assert str(e.value) == SOLUTION_ERROR


@pytest.mark.parametrize("dense", [True, False], ids=["dense", "sparse"])
def test_nan_is_written_as_null_and_refused_on_reading(dense):
    s = with_solution({"x": [np.array([1.0, np.nan]), np.array([np.inf, 0.0])]})
    if not dense:
        s = with_solution(s.record.to_sparse().solution)
    text = s.to_json()
    assert "null" in json.dumps(json.loads(text)["record"]["solution"])
    with pytest.raises(TypeError) as e:
        ov.SampleSet.from_json(text)
    assert str(e.value) == SOLUTION_ERROR


def test_from_dict_and_the_constructor_keep_refusing_lists():
    d = json.loads(dense_set(2).to_json())
    with pytest.raises(TypeError) as e:
        ov.SampleSet.from_dict(d)
    assert str(e.value) == SOLUTION_ERROR
    with pytest.raises(TypeError) as e:
        ov.Record(d["record"]["solution"], [1, 1])
    assert str(e.value) == "argument 'solution': " + SOLUTION_ERROR
    with pytest.raises(TypeError) as e:
        ov.Record({"x": [np.array([1, 2])]}, [1])
    assert str(e.value) == "argument 'solution': " + SOLUTION_ERROR


def test_unserialisable_metadata_raises_orjson_error():
    s = sparse_set(1, {"bad": object()})
    with pytest.raises(TypeError):
        s.to_json()


@pytest.mark.parametrize(
    "text, error, message",
    [
        ("[1, 2]", TypeError, "'list' object cannot be converted to 'PyDict'"),
        ("{}", ValueError, "the key 'record' is not included in the dict"),
        ('{"record": 1}', TypeError, "the value of the key 'record' is not dict"),
    ],
)
def test_from_json_errors(text, error, message):
    with pytest.raises(error) as e:
        ov.SampleSet.from_json(text)
    assert str(e.value) == message


def test_from_json_passes_orjson_decode_errors():
    with pytest.raises(orjson.JSONDecodeError):
        ov.SampleSet.from_json("{")


def test_from_json_refuses_non_str():
    with pytest.raises(TypeError) as e:
        ov.SampleSet.from_json(b"{}")
    assert str(e.value) == "argument 'json': 'bytes' object cannot be converted to 'PyString'"


def test_scripts_run_as_a_module_of_an_empty_name():
    # Each call runs its script in the module "" of the module table, which keeps what the
    # scripts before it defined.
    sparse_set(1).to_json()
    module = sys.modules[""]
    assert module.__name__ == ""
    assert module.dump({"a": np.array([[1.0, 2.5]]), "b": None}) == '{"a":[[1.0,2.5]],"b":null}'
    assert module.default(np.array([1, 2])) == [1, 2] and module.default("x") == "x"
    ov.SampleSet.from_json(sparse_set(1).to_json())
    assert sys.modules[""] is module
    assert module.load('{"a": [1, 2.5], "b": null}') == {"a": [1, 2.5], "b": None}
    sparse_set(1, {"solve": span("a", None)}).get_backend_calculation_time()
    assert module.timedelta("2024-05-01T10:00:00.000000Z", "2024-05-01T10:00:02.250000Z") == 2.25
    assert module.reformat({"a": {"time": 1.5}, "b": {"c": {"time": 2.0}}}) == {"a": 1.5, "b": {"c": 2.0}}
    assert module.aggregate({"r": {"span_id": "1", "time": 3.0}}, "r") == {"r": {"time": 3.0}}


def test_to_pandas():
    s = sparse_set(2)
    df = s.to_pandas()
    assert isinstance(df, pd.DataFrame)
    assert list(df.columns) == ["solution[x]", "num_occurrences", "energy", "objective", "constraint_forall",
                                "constraint_values", "constraint_violation[c]", "penalty[p]"]
    assert list(df["num_occurrences"]) == [1, 2]
    assert list(df["penalty[p]"]) == [0.5, 0.5]
    assert list(df["solution[x]"]) == [(([0],), [1.0], (2,)), (([1],), [1.0], (2,))]


def test_to_pandas_puts_the_record_before_the_evaluation_in_name_order():
    record = ov.Record({"y": [((), [3.0], ()), ((), [4.0], ())], "x": [(([0],), [1.0], (2,)), (([1],), [2.0], (2,))]},
                       [5, 6])
    evaluation = ov.Evaluation(energy=[1.0, 2.0], objective=[3.0, 4.0], constraint_violations={"b": [0.5, 0.0], "a": [0.0, 0.25]},
                               constraint_forall={"a": [[0]]}, constraint_values=[{"a": [0.0]}, {"a": [0.25]}],
                               penalty={"p": [0.5, 0.0]})
    df = ov.SampleSet(record, evaluation, ov.MeasuringTime()).to_pandas()
    assert list(df.index) == [0, 1]
    assert df.to_dict("list") == {
        "solution[x]": [(([0],), [1.0], (2,)), (([1],), [2.0], (2,))],
        "solution[y]": [((), [3.0], ()), ((), [4.0], ())],
        "num_occurrences": [5, 6],
        "energy": [1.0, 2.0],
        "objective": [3.0, 4.0],
        "constraint_forall": [{"a": [[0]]}, {"a": [[0]]}],
        "constraint_values": [{"a": [0.0]}, {"a": [0.25]}],
        "constraint_violation[a]": [0.0, 0.25],
        "constraint_violation[b]": [0.5, 0.0],
        "penalty[p]": [0.5, 0.0],
    }
    assert list(df.columns) == list(df.to_dict("list"))


def test_to_dense():
    s = sparse_set(2, {"m": 1})
    d = s.to_dense()
    assert d.is_dense()
    assert [a.tolist() for a in d.record.solution["x"]] == [[1.0, 0.0], [0.0, 1.0]]
    assert d.evaluation == s.evaluation and d.measuring_time == s.measuring_time
    assert d.metadata is s.metadata
    again = d.to_dense()
    assert again is not d and again == d and again.metadata is d.metadata


def test_to_dense_error():
    s = sparse_set(1)
    s.record = ov.Record({"x": [(([5],), [1.0], (2,))]}, [1])
    with pytest.raises(IndexError, match="^Failed to get a mutable reference to the array at \\[5\\]"):
        s.to_dense()


def span(span_id, parent, start="2024-05-01T10:00:00.000000Z", end="2024-05-01T10:00:01.500000Z"):
    return {"start_time": start, "end_time": end, "context": {"span_id": span_id}, "parent_id": parent}


def report(metadata):
    return sparse_set(1, metadata).get_backend_calculation_time()


@pytest.mark.parametrize(
    "metadata, expected",
    [
        ({"solve": span("a", None)}, {"solve": 1.5}),
        ({}, {}),
        ({"x": span("x", "p"), "note": "text", "n": 3}, {}),
        ({"x": span("x", "None")}, {}),
        ({"no_parent": {"start_time": 1}}, {}),
        (
            {
                "r": span("r", None),
                "x": span("x", "r", end="2024-05-01T10:00:02.250000Z"),
                "y": span("y", "r", start="2024-05-01T10:00:01.000000Z"),
            },
            {"r": {"x": 2.25, "y": 0.5}},
        ),
        (
            {
                "r": span("r", None),
                "x": span("x", "r"),
                "y": span("y", "x", end="2024-05-01T10:00:00.250000Z"),
                "s": span("s", None, end="2024-05-01T10:01:00.000000Z"),
            },
            {"r": {"x": {"y": 0.25}}, "s": 60.0},
        ),
    ],
)
def test_backend_calculation_time(metadata, expected):
    assert report(metadata) == expected


def test_backend_calculation_time_leaves_metadata_unchanged():
    metadata = {"r": span("r", None), "x": span("x", "r")}
    copy = json.loads(json.dumps(metadata))
    assert report(metadata) == {"r": {"x": 1.5}}
    assert metadata == copy


def test_backend_calculation_time_errors():
    with pytest.raises(TypeError) as e:
        report({1: span("a", None)})
    assert str(e.value) == "'int' object cannot be converted to 'PyString'"
    bad = span("a", None)
    del bad["end_time"]
    with pytest.raises(KeyError):
        report({"a": bad})
    with pytest.raises(ValueError):
        report({"a": span("a", None, start="2024-05-01 10:00:00")})
