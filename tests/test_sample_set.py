import re

import numpy as np
import pytest

import orvalis as ov

ex = ov.experimental
SampleSet = ex.SampleSet
Sample = ex.Sample

UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
DEFAULT_MEASURING = (
    "MeasuringTime(solving_time=SolvingTime(compiling_time=0, transpiling_time=0, preprocess_time=0, "
    "solving_time=0, decoding_time=0, postprocess_time=0), system_time=SystemTime(posting_time=None, "
    "request_queuing_time=None, fetching_problem_time=None, fetching_result_time=None, deserialize_time=None))"
)


def sample(objective=0.0, *totals, run_id="r", num_occurrences=1):
    c = {f"c{i}": ex.Violation(f"c{i}", t, {(i,): t}) for i, t in enumerate(totals)}
    return Sample(num_occurrences, run_id, eval=ex.EvaluationResult(objective, c))


def test_default_set():
    s = SampleSet()
    assert len(s) == 0 and not s
    assert s.data == []
    assert s.set_info == {} and s.run_info == {} and s.run_times == {}
    assert str(s.measuring_time) == DEFAULT_MEASURING
    assert len(s.set_id) == 36
    assert [s.set_id[i] for i in (8, 13, 18, 23)] == ["-"] * 4 and s.set_id[14] == "4"
    assert UUID4.match(s.set_id)
    assert SampleSet().set_id != s.set_id


def test_constructor_keeps_its_arguments():
    t = ex.MeasuringTime(ex.SolvingTime(1.0))
    s = SampleSet([sample(1.0), sample(2.0)], set_id="id", set_info={"a": 1}, run_info={"r": {"k": "v"}},
                  measuring_time=t, run_times={"r": t})
    assert len(s) == 2 and s
    assert s.set_id == "id"
    assert s.set_info == {"a": 1} and s.run_info == {"r": {"k": "v"}}
    assert s.measuring_time.total() == 1.0 and s.measuring_time is not t
    assert list(s.run_times) == ["r"] and s.run_times["r"].total() == 1.0
    assert s.data == [sample(1.0), sample(2.0)]


def test_info_none_is_empty():
    s = SampleSet(data=[], set_info=None, run_info=None)
    assert s.set_info == {} and s.run_info == {}


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((None,), {}, "argument 'data': 'NoneType' object cannot be converted to 'Sequence'"),
        (("ab",), {}, "argument 'data': Can't extract `str` to `Vec`"),
        (([1],), {}, "argument 'data': 'int' object cannot be converted to 'Sample'"),
        ((), {"set_id": None}, "argument 'set_id': 'NoneType' object cannot be converted to 'PyString'"),
        ((), {"set_info": []}, "argument 'set_info': 'list' object cannot be converted to 'PyDict'"),
        ((), {"run_info": {1: 1}}, "argument 'run_info': 'int' object cannot be converted to 'PyString'"),
        ((), {"set_info": {"a": [set()]}}, "argument 'set_info': Unsupported type: list"),
        ((), {"measuring_time": None},
         "argument 'measuring_time': 'NoneType' object cannot be converted to 'MeasuringTime'"),
        ((), {"run_times": None}, "argument 'run_times': 'NoneType' object cannot be converted to 'PyDict'"),
        ((), {"run_times": {"r": ex.SolvingTime()}},
         "argument 'run_times': 'SolvingTime' object cannot be converted to 'MeasuringTime'"),
        (([], "id"), {}, "SampleSet.__new__() takes from 0 to 1 positional arguments but 2 were given"),
        ((), {"foo": 1}, "SampleSet.__new__() got an unexpected keyword argument 'foo'"),
        ((), {"set_id": 1, "data": None}, "argument 'data': 'NoneType' object cannot be converted to 'Sequence'"),
    ],
)
def test_constructor_refuses(args, kwargs, message):
    with pytest.raises(TypeError) as e:
        SampleSet(*args, **kwargs)
    assert str(e.value) == message


def test_indexing():
    a, b = sample(1.0, run_id="a"), sample(2.0, run_id="b")
    s = SampleSet([a, b])
    assert s[1] == b and s[0] == a
    assert s[0] is not s[0]
    with pytest.raises(IndexError) as e:
        s[2]
    assert str(e.value) == "SampleSet index out of range"
    with pytest.raises(OverflowError):
        s[-1]
    with pytest.raises(TypeError) as e:
        s[0:1]
    assert str(e.value) == "argument 'idx': 'slice' object cannot be interpreted as an integer"
    with pytest.raises(TypeError, match="^argument 'idx': "):
        s[1.0]


def test_data_is_a_copy():
    s = SampleSet([sample()])
    data = s.data
    data.append(sample())
    assert len(s) == 1
    assert s.data[0] is not s.data[0]


def test_equality():
    s = SampleSet([sample(1.0)], set_id="x")
    assert s == s
    assert s == SampleSet([sample(1.0)], set_id="x")
    assert s != SampleSet([sample(1.0)], set_id="y")
    assert s != SampleSet([sample(1.0), sample(1.0)], set_id="x")
    assert not (s == 1) and s != 1
    with pytest.raises(TypeError):
        s < s  # noqa: B015
    with pytest.raises(TypeError):
        hash(s)


def test_nan_objective_makes_a_set_unequal_to_itself():
    s = SampleSet([sample(float("nan"))])
    assert not (s == s)


@pytest.mark.parametrize(
    "field, a, b",
    [
        ("set_info", {"k": 1}, {"k": 1.0}),
        ("run_info", {"r": 1}, {}),
        ("measuring_time", ex.MeasuringTime(), ex.MeasuringTime(system_time=ex.SystemTime(0.0))),
        ("run_times", {"r": ex.MeasuringTime()}, {"r": ex.MeasuringTime(ex.SolvingTime(1.0))}),
        ("run_times", {"r": ex.MeasuringTime()}, {"q": ex.MeasuringTime()}),
    ],
)
def test_every_field_counts_for_equality(field, a, b):
    assert SampleSet(set_id="x", **{field: a}) == SampleSet(set_id="x", **{field: a})
    assert SampleSet(set_id="x", **{field: a}) != SampleSet(set_id="x", **{field: b})


def test_text_forms():
    v = ex.Violation("c", 1.0, {(0,): 1.0})
    smp = Sample(run_id="r", eval=ex.EvaluationResult(0.0, {"c": v}))
    s = SampleSet([smp], set_id='i"d', set_info={"b": 1, "a": [1.5, None]}, run_info={"r": "x"},
                  run_times={"s": ex.MeasuringTime(), "r": ex.MeasuringTime()})
    tail = (f', set_id="i"d", set_info={{"a": [1.5, null], "b": 1}}, run_info={{"r": "x"}}, '
            f'measuring_time={DEFAULT_MEASURING}, run_times={{"r": {DEFAULT_MEASURING}, "s": {DEFAULT_MEASURING}}})')
    assert repr(s) == f"SampleSet(data=[{repr(smp)}]" + tail
    assert str(s) == f"SampleSet(data=[{str(smp)}]" + tail
    assert str(s) != repr(s)


def test_text_form_of_empty_set():
    s = SampleSet(set_id="i")
    assert str(s) == repr(s) == (f'SampleSet(data=[], set_id="i", set_info={{}}, run_info={{}}, '
                                 f"measuring_time={DEFAULT_MEASURING}, run_times={{}})")


def test_text_form_joins_samples():
    a, b = Sample(run_id="a"), Sample(run_id="b")
    assert repr(SampleSet([a, b])).startswith(f"SampleSet(data=[{repr(a)}, {repr(b)}], set_id=")


# --- feasibles / lowest ----------------------------------------------------------------------


def test_feasibles():
    s = SampleSet([sample(0.0, 1.0, run_id="a"), sample(0.0, run_id="b"), sample(0.0, 1e-8, run_id="c"),
                   sample(0.0, float("nan"), run_id="d")],
                  set_id="id", set_info={"k": 1}, run_info={"x": 1}, run_times={"x": ex.MeasuringTime()})
    f = s.feasibles()
    assert [x.run_id for x in f] == ["b", "c"]
    assert f.set_id == "id" and f.set_info == {"k": 1} and f.run_info == {"x": 1} and list(f.run_times) == ["x"]
    assert [x.run_id for x in s.feasibles(epsilon=-1.0)] == []
    assert [x.run_id for x in s.feasibles(1.0)] == ["a", "b", "c"]
    assert [x.run_id for x in s.feasibles(float("inf"))] == ["a", "b", "c"]


@pytest.mark.parametrize(
    "objectives, expected",
    [
        ([1.0, 1.000000005, 1.1], [0, 1]),
        ([float("nan"), 2.0], [1]),
        ([2.0, float("nan"), 2.0], [0, 2]),
        ([float("nan"), float("nan")], []),
        ([], []),
        ([3.0, -1.0, -1.0], [1, 2]),
    ],
)
def test_lowest(objectives, expected):
    s = SampleSet([sample(o, run_id=str(i)) for i, o in enumerate(objectives)])
    got = s.lowest()
    assert isinstance(got, list)
    assert [x.run_id for x in got] == [str(i) for i in expected]


def test_lowest_ignores_infeasible_samples():
    s = SampleSet([sample(0.0, 1.0, run_id="a"), sample(5.0, run_id="b")])
    assert [x.run_id for x in s.lowest()] == ["b"]
    assert SampleSet([sample(0.0, 1.0)]).lowest() == []
    assert [x.run_id for x in s.lowest(epsilon=10.0)] == ["a", "b"]
    assert s.lowest(-1.0) == []


@pytest.mark.parametrize("method", ["feasibles", "lowest"])
def test_epsilon_argument(method):
    with pytest.raises(TypeError) as e:
        getattr(SampleSet(), method)("x")
    assert str(e.value) == "argument 'epsilon': must be real number, not str"


# --- concat / separate / from_array ----------------------------------------------------------


def test_concat_empty():
    c = SampleSet.concat([])
    assert len(c) == 0 and UUID4.match(c.set_id)


def test_concat_one():
    t = ex.MeasuringTime(ex.SolvingTime(1.0))
    a = SampleSet([sample(1.0)], set_id="a", set_info={"k": 1}, run_info={"r": 1}, measuring_time=t,
                  run_times={"r": t})
    c = SampleSet.concat([a])
    assert c.data == a.data
    assert c.set_id != "a" and c.set_info == {} and c.run_info == {"r": 1}
    assert str(c.measuring_time) == DEFAULT_MEASURING
    assert c.run_times["r"].total() == 1.0


def test_concat_merges_runs():
    a = SampleSet([sample(1.0, run_id="x")], run_info={"r": 1},
                  run_times={"r": ex.MeasuringTime(ex.SolvingTime(1.0), ex.SystemTime(posting_time=2.0))})
    b = SampleSet([sample(2.0, run_id="y")], run_info={"r": 2, "q": 3},
                  run_times={"r": ex.MeasuringTime(ex.SolvingTime(0.5)), "q": ex.MeasuringTime()})
    c = SampleSet.concat(family=(a, b))
    assert [x.run_id for x in c] == ["x", "y"]
    assert c.run_info == {"r": 2, "q": 3}
    assert c.run_times["r"].view_solving_time().compiling_time == 1.5
    assert c.run_times["r"].view_system_time().posting_time == 2.0
    assert set(c.run_times) == {"r", "q"}


@pytest.mark.parametrize(
    "family, message",
    [
        ("ab", "argument 'family': Can't extract `str` to `Vec`"),
        (1, "argument 'family': 'int' object cannot be converted to 'Sequence'"),
        ([SampleSet(), 1], "argument 'family': 'int' object cannot be converted to 'SampleSet'"),
    ],
)
def test_concat_refuses(family, message):
    with pytest.raises(TypeError) as e:
        SampleSet.concat(family)
    assert str(e.value) == message


def test_separate():
    assert SampleSet().separate() == {}
    s = SampleSet([sample(1.0, run_id="x"), sample(2.0, run_id="y"), sample(3.0, run_id="x")], set_id="id",
                  set_info={"k": 1}, run_info={"x": "ix", "z": "iz"}, measuring_time=ex.MeasuringTime(ex.SolvingTime(1.0)),
                  run_times={"y": ex.MeasuringTime(ex.SolvingTime(2.0)), "z": ex.MeasuringTime()})
    groups = s.separate()
    assert set(groups) == {"x", "y"}
    x, y = groups["x"], groups["y"]
    assert [v.eval.objective for v in x] == [1.0, 3.0]
    assert [v.eval.objective for v in y] == [2.0]
    assert len({x.set_id, y.set_id, s.set_id}) == 3
    assert x.set_info == y.set_info == {"k": 1}
    assert x.run_info == {"x": "ix"} and y.run_info == {}
    assert x.run_times == {} and list(y.run_times) == ["y"] and y.run_times["y"].total() == 2.0
    assert x.measuring_time.total() == 0.0


def test_from_array():
    assert len(SampleSet.from_array([])) == 0
    s = SampleSet.from_array([{"x": np.array([0.0, 1.0])}, {"x": [2.0, 0.0], "y": np.array(1.0)}])
    assert len(s) == 2
    a, b = s
    assert a.run_id == b.run_id and UUID4.match(a.run_id)
    assert a.num_occurrences == b.num_occurrences == 1
    assert a.eval.objective == 0.0 and a.run_info == {}
    assert a.var_values["x"].values == {(1,): 1.0}
    assert b.var_values["y"].values == {(): 1.0}
    assert s.set_info == {} and s.run_info == {} and s.run_times == {}
    assert SampleSet.from_array([{}]).data[0].run_id != a.run_id


@pytest.mark.parametrize(
    "samples, error, message",
    [
        ("ab", TypeError, "argument 'samples': Can't extract `str` to `Vec`"),
        ([1], TypeError, "argument 'samples': 'int' object cannot be converted to 'PyDict'"),
        ([{"x": 1.0}], TypeError, "argument 'samples': failed to extract enum ArrayUnion ('NdArray | List')\n"
                                  "- variant NdArray (NdArray): TypeError: 'float' object cannot be converted to "
                                  "'PyArray<T, D>'\n- variant List (List): TypeError: 'float' object cannot be "
                                  "converted to 'PyList'"),
        ([{"x": [1.0]}, {"x": [1]}], TypeError, "type mismatch:\n from=int64, to=float64"),
    ],
)
def test_from_array_refuses(samples, error, message):
    with pytest.raises(error) as e:
        SampleSet.from_array(samples)
    assert str(e.value) == message


def test_static_methods_take_one_argument():
    with pytest.raises(TypeError) as e:
        SampleSet.concat()
    assert str(e.value) == "SampleSet.concat() missing 1 required positional argument: 'family'"
    with pytest.raises(TypeError) as e:
        SampleSet.from_array([], [])
    assert str(e.value) == "SampleSet.from_array() takes 1 positional argument but 2 were given"
    with pytest.raises(TypeError) as e:
        SampleSet().separate(1)
    assert str(e.value) == "SampleSet.separate() takes 0 positional arguments but 1 was given"


def test_read_only_attributes():
    s = SampleSet()
    for name in ("data", "set_id", "set_info", "run_info", "measuring_time", "run_times"):
        with pytest.raises(AttributeError):
            setattr(s, name, None)


def test_docs():
    assert SampleSet.__doc__ == ""
    assert SampleSet.__text_signature__ == (
        "(data=..., *, set_id=..., set_info=None, run_info=None, measuring_time=..., run_times=...)")
    assert SampleSet.from_array.__doc__ == (
        "Builds a SampleSet from a list of dictionaries, where each entry is interpreted as a sample.\n\n"
        "Args\n-----\n- `samples`(`list[dict[str, list | numpy.ndarray]]`)")
    assert SampleSet.concat.__doc__ == (
        "Creates a single SampleSet by concatenating a list of multiple SampleSets.\n\n"
        "Args\n-----\n- `family` (`list[SampleSet]`)")
    assert SampleSet.from_dict.__doc__ == (
        "Converts a python dictionary into a SampleSet.\n\n"
        "This is intended to be used primarily with dictionaries generated by\n"
        "the `to_dict()` method. As such sparse value maps must be represented as\n"
        "association lists.")
    assert SampleSet.to_dict.__doc__ == (
        "Converts this SampleSet into a regular python dictionary.\n\n"
        "Note that this dictionary has a slightly different structure to better support JSON\n"
        "serialization of the output dictionary: sparse values are stored differently. Any mapping\n"
        "with tuples as keys is transformed into an association list of key-value pairs,\n"
        "that is, `[(k1, v1), (k2, v2), ...]`.")
    assert SampleSet.feasibles.__doc__ == (
        "Returns a SampleSet containing only the feasible samples.\n\n"
        "Args\n-----\n- `epsilon` (`float`, optional): Tolerance threshold for constraint violations. "
        "Defaults to $1e-8$.\n\nReturns\n--------\n- `SampleSet`: a feasible subset of the current set.")
    assert SampleSet.separate.__doc__ == (
        "Splits this `SampleSet` based on the `run_id` of the samples.\n\n"
        "In other words, for each distinct `run_id` among the `Sample`s contained in this instance, a\n"
        "new `SampleSet` is created to store all `Sample`s with that ID.\n\n"
        "Returns\n-----\n- `sets` (dict[str, SampleSet]): The separated SampleSets. Keys are the run IDs.")
    assert SampleSet.lowest.__doc__ == (
        "Returns a list of the feasible samples which have the lowest objective value.\n"
        "If there are no feasible solutions, this returns an empty list.\n\n"
        "Args\n-----\n- `epsilon` (`float`, optional): Tolerance threshold. Objective values within this "
        "tolerance are included, even if not exactly the minimum value. Defaults to $1e-8$.\n\n"
        "Returns\n-----\n`lowest_samples`: A list of Sample objects with the lowest ojective value in this SampleSet.")
    sigs = {"from_array": "(samples)", "concat": "(family)", "from_dict": "(dict)", "to_dict": "($self)",
            "feasibles": "($self, epsilon=1e-8)", "separate": "($self)", "lowest": "($self, epsilon=1e-8)"}
    for name, sig in sigs.items():
        assert getattr(SampleSet, name).__text_signature__ == sig
