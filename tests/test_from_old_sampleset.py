import math
import re

import numpy as np
import pytest

import orvalis as ov

ex = ov.experimental
from_old = ex.from_old_sampleset

UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


def legacy(solution=None, num_occurrences=(1,), metadata=None, **evaluation):
    evaluation.setdefault("objective", [0.0] * len(num_occurrences))
    evaluation.setdefault("constraint_values", [{} for _ in evaluation["objective"]])
    record = ov.Record(solution if solution is not None else {}, list(num_occurrences))
    return ov.SampleSet(record, ov.Evaluation(**evaluation), ov.MeasuringTime(), metadata)


def test_experimental_set_comes_back_as_a_copy():
    s = ex.SampleSet([ex.Sample(run_id="r")], set_id="id", set_info={"a": 1}, run_info={"r": 2},
                     run_times={"r": ex.MeasuringTime(ex.SolvingTime(1.0))})
    c = from_old(s)
    assert c is not s and c == s
    assert c.set_id == "id"


@pytest.mark.parametrize(
    "value, type_name",
    [(42, "int"), ({}, "dict"), ([], "list"), (None, "NoneType"), (ov.Record({}, []), "orvalis.Record"),
     (ex.Sample(), "orvalis.experimental.Sample")],
)
def test_refuses_other_objects(value, type_name):
    with pytest.raises(TypeError) as e:
        from_old(value)
    assert str(e.value) == "Input type must be SampleSet, but was " + type_name


def test_argument_errors():
    with pytest.raises(TypeError) as e:
        from_old()
    assert str(e.value) == "from_old_sampleset() missing 1 required positional argument: 'sampleset'"
    assert from_old(sampleset=legacy()).data[0].num_occurrences == 1


def test_function_surface():
    assert from_old.__text_signature__ == "(sampleset)"
    assert from_old.__doc__ is None
    assert ex.__all__[-1] == "from_old_sampleset"
    assert from_old.__module__ is None


def test_dense_conversion():
    x = [np.array([0.0, 2.0]), np.array([[1.0, 0.0], [0.0, np.nan]])]
    s = from_old(legacy({"x": x, "y": [np.array(3.0)]}, num_occurrences=(4, 5), objective=[1.5, -2.0],
                        energy=[9.0, 9.0]))
    assert len(s) == 2
    a, b = s
    assert a.var_values["x"].values == {(1,): 2.0}
    assert a.var_values["x"].shape == (2,)
    assert a.var_values["x"].var_type == ex.VarType.CONTINUOUS
    assert a.var_values["y"].values == {(): 3.0} and a.var_values["y"].shape == ()
    assert set(b.var_values) == {"x"}
    assert b.var_values["x"].shape == (2, 2)
    assert b.var_values["x"].values[(0, 0)] == 1.0 and math.isnan(b.var_values["x"].values[(1, 1)])
    assert len(b.var_values["x"].values) == 2
    assert (a.num_occurrences, b.num_occurrences) == (4, 5)
    assert (a.eval.objective, b.eval.objective) == (1.5, -2.0)
    assert a.run_info == {} and a.eval.constraints == {} and a.eval.penalties == {}


def test_sparse_conversion():
    x = [(([0, 1],), [0.0, 2.0], (2,)), ((), [], ()), ((), [5.0, 6.0], ()), (([1, 1], [0, 2]), [1.0, 3.0], (2, 3))]
    s = from_old(legacy({"x": x}, num_occurrences=(1, 1, 1, 1)))
    values = [smp.var_values["x"].values for smp in s]
    assert values == [{(0,): 0.0, (1,): 2.0}, {(): 0.0}, {(): 5.0}, {(1, 0): 1.0, (1, 2): 3.0}]
    assert [smp.var_values["x"].shape for smp in s] == [(2,), (), (), (2, 3)]


def test_sparse_repeated_key_keeps_the_later_value_and_keys_beyond_the_shape():
    s = from_old(legacy({"x": [(([0, 0, 9],), [1.0, 2.0, 3.0], (2,))]}))
    assert s[0].var_values["x"].values == {(0,): 2.0, (9,): 3.0}


def test_identifiers_are_new():
    s = from_old(legacy(num_occurrences=(1, 1)))
    ids = {s[0].run_id, s[1].run_id, s.set_id}
    assert len(ids) == 3
    assert all(UUID4.match(i) for i in ids)


def test_constraints_and_penalties():
    s = from_old(legacy(
        num_occurrences=(1, 1),
        objective=[0.0, 1.0],
        constraint_violations={"c": [0.0, 2.0], "d": [1.0, 1.0]},
        constraint_forall={"c": [[0], [1], [2]], "d": [[0, 1], [0, 1]], "only_forall": [[0]]},
        constraint_values=[{"c": [1.0, 2.0], "d": [3.0, 4.0]}, {"c": [5.0, 6.0, 7.0, 8.0], "d": [], "extra": [1.0]}],
        penalty={"p": [0.5, 0.25]},
    ))
    a, b = s
    assert set(a.eval.constraints) == {"c", "d"}
    c = a.eval.constraints["c"]
    assert (c.name, c.total_violation, c.expr_values) == ("c", 0.0, {(0,): 1.0, (1,): 2.0})
    assert a.eval.constraints["d"].expr_values == {(0, 1): 4.0}
    assert b.eval.constraints["c"].expr_values == {(0,): 5.0, (1,): 6.0, (2,): 7.0}
    assert b.eval.constraints["c"].total_violation == 2.0
    assert b.eval.constraints["d"].expr_values == {}
    p = b.eval.penalties["p"]
    assert (p.name, p.total_violation, p.expr_values) == ("p", 0.25, {})
    assert not a.is_feasible() and not b.is_feasible()


def test_empty_objective_gives_no_samples():
    s = from_old(legacy(num_occurrences=(), metadata={"solver": "x"}))
    assert len(s) == 0
    assert s.set_info == {"solver": "x"}


def test_metadata_and_defaults():
    s = from_old(legacy(metadata={"a": [1, None], "b": {"c": 1.5}}))
    assert s.set_info == {"a": [1, None], "b": {"c": 1.5}}
    assert s.run_info == {} and s.run_times == {}
    assert s.measuring_time.total() == 0.0
    assert from_old(legacy()).set_info == {}


@pytest.mark.parametrize("metadata", [{"a": {1, 2}}, {"a": object()}, {1: "a"}])
def test_unconvertible_metadata_gives_empty_info(metadata):
    assert from_old(legacy(metadata=metadata)).set_info == {}


def test_energy_and_measuring_time_are_dropped():
    t = ov.MeasuringTime(solve=ov.SolvingTime(preprocess=1.0, solve=2.0, postprocess=3.0), total=6.0)
    old = ov.SampleSet(ov.Record({}, [1]), ov.Evaluation(energy=[5.0], objective=[1.0], constraint_values=[{}]), t)
    s = from_old(old)
    assert s.measuring_time.total() == 0.0
    assert "5" not in repr(s).replace(s.set_id, "").replace(s[0].run_id, "")


def test_argument_is_not_changed():
    old = legacy({"x": [np.array([1.0])]}, metadata={"k": 1})
    before = repr(old)
    from_old(old)
    assert repr(old) == before
    assert old.metadata == {"k": 1}


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"num_occurrences": (1, 1), "objective": [0.0, 0.0], "constraint_values": [{}]},
         "constraint_values has no entry for sample 1"),
        ({"constraint_violations": {"c": [0.0]}, "constraint_values": [{"c": []}]},
         "constraint_forall has no entry for `c`"),
        ({"constraint_violations": {"c": [0.0]}, "constraint_forall": {"c": []}},
         "constraint_values[0] has no entry for `c`"),
        ({"constraint_violations": {"c": []}, "constraint_forall": {"c": []}, "constraint_values": [{"c": []}]},
         "constraint_violations[`c`] has no entry for sample 0"),
        ({"penalty": {"p": []}}, "penalty[`p`] has no entry for sample 0"),
        ({"num_occurrences": (), "objective": [0.0]}, "num_occurrences has no entry for sample 0"),
        ({"solution": {"x": [(([0], [1]), [1.0, 2.0], (2, 2))]}},
         "non_zero_indices[0] of variable `x` in sample 0 has no entry 1"),
    ],
)
def test_inconsistent_records(kwargs, message):
    with pytest.raises(ValueError) as e:
        from_old(legacy(**kwargs))
    assert str(e.value) == "Inconsistent legacy sample set: " + message


def test_first_inconsistency_is_reported():
    old = legacy(num_occurrences=(), objective=[0.0], penalty={"p": []})
    with pytest.raises(ValueError, match="penalty"):
        from_old(old)
