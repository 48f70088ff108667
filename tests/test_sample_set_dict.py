import copy

import numpy as np
import pytest

import orvalis as ov

ex = ov.experimental
SampleSet = ex.SampleSet
Sample = ex.Sample
VarType = ex.VarType

SOLVING = {"compiling_time": 0.0, "transpiling_time": 0.0, "preprocess_time": 0.0, "solving_time": 0.0,
           "decoding_time": 0.0, "postprocess_time": 0.0}
SYSTEM = {"posting_time": None, "request_queuing_time": None, "fetching_problem_time": None,
          "fetching_result_time": None, "deserialize_time": None}
MEASURING = {"solving_time": SOLVING, "system_time": SYSTEM}
EVAL = {"objective": 0.0, "constraints": {}, "penalties": {}}
SPARSE_EXPECTED = "failed to parse sparse var values -- key must be a tuple of unsigned integers"


def sample_dict(**changes):
    d = {"run_id": "r", "num_occurrences": 1, "run_info": {}, "var_values": {}, "eval": copy.deepcopy(EVAL)}
    d.update(changes)
    return d


def var_dict(**changes):
    d = {"name": "x", "values": [((0, 1), 3.0)], "shape": (2, 2), "var_type": "CONTINUOUS"}
    d.update(changes)
    return d


def set_dict(**changes):
    d = {"data": [], "set_id": "id", "set_info": {}, "run_info": {}, "measuring_time": copy.deepcopy(MEASURING),
         "run_times": {}}
    d.update(changes)
    return d


def full_set():
    v = ex.SparseVarValues("x", {(0, 1): 1.0, (2, 0): 2.5}, (3, 2), VarType.BINARY)
    scalar = ex.SparseVarValues("s", {(): 4.0}, ())
    e = ex.EvaluationResult(1.5, {"c1": ex.Violation("c2", 0.5, {(0,): 0.5, (1,): 0.0})},
                            {"p": ex.Violation("p", 2.0, {})})
    smp = Sample(3, "run", {"a": None, "b": [1, "x", 2.5], "c": {"n": {"m": 1}}}, {"x": v, "s": scalar}, e)
    t = ex.MeasuringTime(ex.SolvingTime(1.0, 2.0), ex.SystemTime(posting_time=0.5, deserialize_time=1.0))
    return SampleSet([smp, Sample(run_id="other")], set_id="set", set_info={"k": [1, 2]}, run_info={"run": "ok"},
                     measuring_time=t, run_times={"run": t})


def test_empty_set_to_dict():
    s = SampleSet(set_id="id")
    d = s.to_dict()
    assert list(d) == ["data", "set_id", "set_info", "run_info", "measuring_time", "run_times"]
    assert d == set_dict()
    assert list(d["measuring_time"]) == ["solving_time", "system_time"]
    assert list(d["measuring_time"]["solving_time"]) == list(SOLVING)
    assert list(d["measuring_time"]["system_time"]) == list(SYSTEM)


def test_sample_to_dict():
    v = ex.SparseVarValues("x", {(0, 1): 1.0}, [2, 3], VarType.INTEGER)
    e = ex.EvaluationResult(1, {"c1": ex.Violation("c2", 0.5, {(0,): 0.5})})
    d = Sample(2, "r", {"k": 1}, {"x": v}, e).to_dict()
    assert list(d) == ["run_id", "num_occurrences", "run_info", "var_values", "eval"]
    assert d == {
        "run_id": "r", "num_occurrences": 2, "run_info": {"k": 1},
        "var_values": {"x": {"name": "x", "values": [((0, 1), 1.0)], "shape": (2, 3), "var_type": "INTEGER"}},
        "eval": {"objective": 1.0, "constraints": {"c1": {"name": "c2", "total_violation": 0.5,
                                                          "expr_values": [((0,), 0.5)]}}, "penalties": {}},
    }
    assert list(d["var_values"]["x"]) == ["name", "values", "shape", "var_type"]
    assert list(d["eval"]) == ["objective", "constraints", "penalties"]
    assert list(d["eval"]["constraints"]["c1"]) == ["name", "total_violation", "expr_values"]
    assert type(d["eval"]["objective"]) is float


def test_scalar_values_are_written_with_the_empty_key():
    d = Sample(var_values={"s": ex.SparseVarValues("s", {(): 4.0}, ())}).to_dict()
    assert d["var_values"]["s"]["values"] == [((), 4.0)]
    assert d["var_values"]["s"]["shape"] == ()


def test_round_trips():
    s = full_set()
    assert SampleSet.from_dict(s.to_dict()) == s
    smp = s[0]
    assert Sample.from_dict(smp.to_dict()) == smp
    back = SampleSet.from_dict(s.to_dict())
    assert back[0].eval.constraints["c1"].name == "c2"


def test_round_trip_of_json_text():
    import json
    s = full_set()
    assert SampleSet.from_dict(json.loads(json.dumps(s.to_dict()))) == s


def test_wrapper_rule():
    d = set_dict(data=[sample_dict(eval={"PyEvaluation": {"objective": 2, "constraints": {}, "penalties": {}}})])
    s = SampleSet.from_dict({"PySampleSet": d, "ignored": 1})
    assert s == SampleSet.from_dict(d)
    assert s[0].eval.objective == 2.0
    # A wrapper key whose value is not a dict names no field.
    assert SampleSet.from_dict(set_dict(PySampleSet=1)).set_id == "id"


def test_unknown_keys_are_skipped():
    s = SampleSet.from_dict(set_dict(comment={"a": [1, (2, None)], "b": True}))
    assert s.set_id == "id"
    with pytest.raises(RuntimeError) as e:
        SampleSet.from_dict(set_dict(comment=[{1, 2}]))
    assert str(e.value) == "Unsupported type: <class 'set'>"
    with pytest.raises(OverflowError):
        SampleSet.from_dict(set_dict(comment=2**63))


def test_positional_records():
    d = set_dict(measuring_time=[SOLVING, SYSTEM, "ignored"])
    assert str(SampleSet.from_dict(d).measuring_time) == str(ex.MeasuringTime())
    d = set_dict(measuring_time=(list(SOLVING.values()), [None, 1, None, None, 2.5]))
    t = SampleSet.from_dict(d).measuring_time.view_system_time()
    assert (t.posting_time, t.request_queuing_time, t.deserialize_time) == (None, 1.0, 2.5)
    s = Sample.from_dict(sample_dict(eval=[1, {}, {}]))
    assert s.eval.objective == 1.0


def test_system_time_keys_are_optional():
    d = set_dict(measuring_time={"solving_time": SOLVING, "system_time": {"posting_time": None, "deserialize_time": 2}})
    t = SampleSet.from_dict(d).measuring_time.view_system_time()
    assert t.posting_time is None and t.deserialize_time == 2.0
    d = set_dict(measuring_time={"solving_time": SOLVING, "system_time": {}})
    assert SampleSet.from_dict(d).measuring_time.total() == 0.0


def test_values_as_lists_and_repeated_keys():
    s = Sample.from_dict(sample_dict(var_values={"x": var_dict(values=[[[0, 1], 3], [[0, 1], 4.0, 9], [(), 1]])}))
    v = s.var_values["x"]
    assert v.values == {(0, 1): 4.0, (): 1.0}
    assert s.to_dict()["var_values"]["x"]["shape"] == (2, 2)


def test_shape_list_written_back_as_tuple():
    s = Sample.from_dict(sample_dict(var_values={"x": var_dict(shape=[2, 3], values=[])}))
    assert s.to_dict()["var_values"]["x"]["shape"] == (2, 3)
    assert s.var_values["x"].shape == (2, 3)


@pytest.mark.parametrize("var_type, expected", [("BINARY", VarType.BINARY), ({"INTEGER": None}, VarType.INTEGER),
                                                ({"CONTINUOUS": [1, {2}]}, VarType.CONTINUOUS)])
def test_var_type_forms(var_type, expected):
    s = Sample.from_dict(sample_dict(var_values={"x": var_dict(var_type=var_type)}))
    assert s.var_values["x"].var_type == expected


def test_nothing_is_validated():
    d = sample_dict(run_id="not-a-uuid", var_values={"k": var_dict(name="other", values=[((9, 9, 9), 1.0)])})
    s = Sample.from_dict(d)
    assert s.run_id == "not-a-uuid"
    assert s.var_values["k"].name == "other"
    assert s.var_values["k"].values == {(9, 9, 9): 1.0}


def test_numpy_float_reads_as_float():
    s = Sample.from_dict(sample_dict(eval={"objective": np.float64(2.5), "constraints": {}, "penalties": {}}))
    assert s.eval.objective == 2.5


def test_dict_subclass_is_accepted():
    class D(dict):
        pass

    assert Sample.from_dict(D(sample_dict())).run_id == "r"


def test_from_dict_refuses_non_dicts():
    for cls in (SampleSet, Sample):
        with pytest.raises(TypeError) as e:
            cls.from_dict([])
        assert str(e.value) == "argument 'dict': 'list' object cannot be converted to 'PyDict'"
    with pytest.raises(TypeError) as e:
        SampleSet.from_dict(list(set_dict().values()))
    assert "'PyDict'" in str(e.value)
    with pytest.raises(TypeError) as e:
        SampleSet.from_dict()
    assert str(e.value) == "SampleSet.from_dict() missing 1 required positional argument: 'dict'"


def test_from_dict_by_keyword():
    assert Sample.from_dict(dict=sample_dict()).run_id == "r"


def _set_with_sample(**changes):
    return set_dict(data=[sample_dict(**changes)])


def _with_var(**changes):
    return _set_with_sample(var_values={"x": var_dict(**changes)})


def _with_eval(**changes):
    e = copy.deepcopy(EVAL)
    e.update(changes)
    return _set_with_sample(eval=e)


@pytest.mark.parametrize(
    "d, message",
    [
        ({}, "missing field `data`"),
        (set_dict(run_times=None) | {"run_times": {}, "set_id": 1}, "invalid type: integer `1`, expected a string"),
        ({k: v for k, v in set_dict().items() if k != "run_times"}, "missing field `run_times`"),
        ({k: v for k, v in set_dict().items() if k != "set_info"}, "missing field `set_info`"),
        (set_dict(data=1), "invalid type: integer `1`, expected a sequence"),
        (set_dict(data="ab"), 'invalid type: string "ab", expected a sequence'),
        (set_dict(data=[1]), "invalid type: integer `1`, expected struct PySample"),
        (set_dict(data=[None]), "invalid type: Option value, expected struct PySample"),
        (set_dict(data=[{}]), "missing field `run_id`"),
        (set_dict(data=[["r", 1]]), "invalid length 2, expected struct PySample with 5 elements"),
        (set_dict(set_info=[]), "invalid type: sequence, expected a map"),
        (set_dict(set_info={1: 1}), "invalid type: integer `1`, expected a string"),
        (set_dict(set_info={"a": True}), "data did not match any variant of untagged enum InfoValue"),
        (set_dict(set_info={"a": {1: 2}}), "data did not match any variant of untagged enum InfoValue"),
        (set_dict(set_info={"a": [1, False]}), "data did not match any variant of untagged enum InfoValue"),
        (set_dict(measuring_time=None), "invalid type: Option value, expected struct PyMeasuringTime"),
        (set_dict(measuring_time=[SOLVING]), "invalid length 1, expected struct PyMeasuringTime with 2 elements"),
        (set_dict(measuring_time={"solving_time": SOLVING}), "missing field `system_time`"),
        (set_dict(measuring_time={"solving_time": {}, "system_time": {}}), "missing field `compiling_time`"),
        (set_dict(measuring_time={"solving_time": list(SOLVING.values())[:5], "system_time": {}}),
         "invalid length 5, expected struct PySolvingTime with 6 elements"),
        (set_dict(measuring_time={"solving_time": SOLVING, "system_time": [None] * 4}),
         "invalid length 4, expected struct PySystemTime with 5 elements"),
        (set_dict(measuring_time={"solving_time": SOLVING, "system_time": {"posting_time": "1"}}),
         'invalid type: string "1", expected f64'),
        (set_dict(measuring_time={"solving_time": SOLVING, "system_time": 1.5}),
         "invalid type: floating point `1.5`, expected struct PySystemTime"),
        (set_dict(run_times={"r": True}), "invalid type: boolean `true`, expected struct PyMeasuringTime"),
        (set_dict(run_times=[]), "invalid type: sequence, expected a map"),
        (set_dict() | {1: 2}, "invalid type: integer `1`, expected field identifier"),
        (_set_with_sample(num_occurrences=3.0), "invalid type: floating point `3.0`, expected u64"),
        (_set_with_sample(num_occurrences=-1), "invalid value: integer `-1`, expected u64"),
        (_set_with_sample(num_occurrences=True), "invalid type: boolean `true`, expected u64"),
        (_set_with_sample(run_id=None), "invalid type: Option value, expected a string"),
        (_set_with_sample(var_values={"x": 1}), "invalid type: integer `1`, expected struct PyVarValue"),
        (_set_with_sample(var_values={"x": {}}), "missing field `name`"),
        (_with_var(values={(0, 1): 3.0}), f"invalid type: map, expected {SPARSE_EXPECTED}"),
        (_with_var(values="ab"), f'invalid type: string "ab", expected {SPARSE_EXPECTED}'),
        (_with_var(values=[[5, 1.0]]), "invalid type: integer `5`, expected a sequence"),
        (_with_var(values=[[[0, 1]]]), "invalid length 1, expected a tuple of size 2"),
        (_with_var(values=[[]]), "invalid length 0, expected a tuple of size 2"),
        (_with_var(values=[1.5]), "invalid type: floating point `1.5`, expected a tuple of size 2"),
        (_with_var(values=[[[-1], 1.0]]), "invalid value: integer `-1`, expected usize"),
        (_with_var(values=[[[0], "1"]]), 'invalid type: string "1", expected f64'),
        (_with_var(shape="ab"), 'invalid type: string "ab", expected a sequence'),
        (_with_var(shape=[2, -1]), "invalid value: integer `-1`, expected usize"),
        (_with_var(shape=[2.0]), "invalid type: floating point `2.0`, expected usize"),
        (_with_var(var_type="binary"),
         "unknown variant `binary`, expected one of `CONTINUOUS`, `INTEGER`, `BINARY`"),
        (_with_var(var_type={"Binary": 1}),
         "unknown variant `Binary`, expected one of `CONTINUOUS`, `INTEGER`, `BINARY`"),
        (_with_var(var_type=2), "invalid type: integer `2`, expected enum PyVarType"),
        (_with_var(var_type=0), "invalid type: integer `0`, expected enum PyVarType"),
        (_with_var(var_type={}), "invalid type: map, expected enum PyVarType"),
        (_with_var(var_type={"BINARY": 1, "INTEGER": 2}), "invalid type: map, expected enum PyVarType"),
        (_with_var(var_type={1: "BINARY"}), "invalid type: map, expected enum PyVarType"),
        (_with_var(var_type=["BINARY"]), "invalid type: sequence, expected enum PyVarType"),
        (_with_var(var_type=None), "invalid type: Option value, expected enum PyVarType"),
        (_with_eval(objective="1.5"), 'invalid type: string "1.5", expected f64'),
        (_with_eval(objective=None), "invalid type: Option value, expected f64"),
        (_with_eval(objective="x", penalties=1), "invalid type: integer `1`, expected a map"),
        (_with_eval(constraints={"c": {"name": "c", "total_violation": 1.0}}), "missing field `expr_values`"),
        (_with_eval(constraints={"c": {"name": "c", "total_violation": 1.0, "expr_values": {}}}),
         f"invalid type: map, expected {SPARSE_EXPECTED}"),
        (_with_eval(constraints={"c": ["c", 1.0]}), "invalid length 2, expected struct PyViolation with 3 elements"),
        (_with_eval(penalties={"p": "x"}), 'invalid type: string "x", expected struct PyViolation'),
        (set_dict(data=[sample_dict(eval=[])]), "invalid length 0, expected struct PyEvaluation with 3 elements"),
    ],
)
def test_read_errors(d, message):
    with pytest.raises(RuntimeError) as e:
        SampleSet.from_dict(d)
    assert type(e.value) is RuntimeError
    assert str(e.value) == message


def test_duplicate_field():
    class Key(str):
        def __hash__(self):
            return 1

        def __eq__(self, other):
            return self is other

    d = sample_dict()
    d[Key("run_id")] = "again"
    with pytest.raises(RuntimeError) as e:
        Sample.from_dict(d)
    assert str(e.value) == "duplicate field `run_id`"


def test_last_wrong_entry_is_reported():
    d = {"run_id": 1, "num_occurrences": 1, "run_info": {}, "var_values": {}, "eval": "bad"}
    with pytest.raises(RuntimeError) as e:
        Sample.from_dict(d)
    assert str(e.value) == 'invalid type: string "bad", expected struct PyEvaluation'
    with pytest.raises(RuntimeError) as e:
        Sample.from_dict({"run_id": 1, "eval": copy.deepcopy(EVAL)})
    assert str(e.value) == "invalid type: integer `1`, expected a string"
    with pytest.raises(RuntimeError) as e:
        Sample.from_dict({"eval": 1, "run_id": "r"})
    assert str(e.value) == "invalid type: integer `1`, expected struct PyEvaluation"
    with pytest.raises(RuntimeError) as e:
        Sample.from_dict({"run_id": "r", "eval": copy.deepcopy(EVAL)})
    assert str(e.value) == "missing field `num_occurrences`"


def test_positional_item_failure_before_missing():
    with pytest.raises(RuntimeError) as e:
        Sample.from_dict(sample_dict(eval=["x"]))
    assert str(e.value) == 'invalid type: string "x", expected f64'


@pytest.mark.parametrize(
    "d, error",
    [
        (_set_with_sample(num_occurrences=2**63), OverflowError),
        (set_dict(set_info={"a": 2**63}), OverflowError),
        (set_dict(set_info={"a": [True, 2**64]}), OverflowError),
        (_set_with_sample(num_occurrences=np.int64(1)), RuntimeError),
        (set_dict(set_id="\ud800"), UnicodeEncodeError),
    ],
)
def test_host_errors_pass_through(d, error):
    with pytest.raises(error) as e:
        SampleSet.from_dict(d)
    assert type(e.value) is error


def test_unsupported_types_in_records():
    with pytest.raises(RuntimeError) as e:
        SampleSet.from_dict(_set_with_sample(num_occurrences=np.int64(1)))
    assert str(e.value) == "Unsupported type: <class 'numpy.int64'>"
    with pytest.raises(RuntimeError) as e:
        SampleSet.from_dict(set_dict(data=[Sample()]))
    assert str(e.value) == "Unsupported type: <class 'orvalis.experimental.Sample'>"
    with pytest.raises(RuntimeError) as e:
        SampleSet.from_dict(set_dict(measuring_time=ex.MeasuringTime()))
    assert str(e.value) == "Unsupported type: <class 'orvalis.experimental.MeasuringTime'>"
    with pytest.raises(RuntimeError) as e:
        SampleSet.from_dict(_with_var(var_type=VarType.BINARY))
    assert str(e.value) == "Unsupported type: <class 'orvalis.experimental.VarType'>"
    with pytest.raises(RuntimeError) as e:
        SampleSet.from_dict(set_dict(set_info={"a": {1, 2}}))
    assert str(e.value) == "Unsupported type: <class 'set'>"
    with pytest.raises(RuntimeError) as e:
        SampleSet.from_dict(set_dict(data=range(2)))
    assert str(e.value) == "Unsupported type: <class 'range'>"


@pytest.mark.parametrize(
    "value, text",
    [
        (2.0, "floating point `2.0`"),
        (1e-7, "floating point `0.0000001`"),
        (1e20, "floating point `100000000000000000000.0`"),
        (float("nan"), "floating point `NaN`"),
        (float("-inf"), "floating point `-inf`"),
        (-0.0, "floating point `-0.0`"),
        ('a"b\\c\td\r\n\0', 'string "a\\"b\\\\c\\td\\r\\n\\0"'),
        ("\x1b", 'string "\\u{1b}"'),
        (False, "boolean `false`"),
        (-5, "integer `-5`"),
        ((), "sequence"),
    ],
)
def test_value_descriptions(value, text):
    with pytest.raises(RuntimeError) as e:
        Sample.from_dict(sample_dict(run_info=value))
    assert str(e.value) == f"invalid type: {text}, expected a map"


def test_argument_is_not_changed():
    d = set_dict(data=[sample_dict(var_values={"x": var_dict()})])
    before = copy.deepcopy(d)
    SampleSet.from_dict(d)
    assert d == before


def test_deep_nesting_does_not_crash():
    deep = []
    for _ in range(200_000):
        deep = [deep]
    with pytest.raises((RecursionError, RuntimeError)):
        SampleSet.from_dict(set_dict(set_info={"a": deep}))
    with pytest.raises((RecursionError, RuntimeError)):
        SampleSet.from_dict(set_dict(comment=deep))
    cyclic = []
    cyclic.append(cyclic)
    with pytest.raises(RecursionError):
        SampleSet.from_dict(set_dict(set_info={"a": cyclic}))
