import numpy as np
import pytest

import orvalis as ov
from _legacy_samples import sparse_set

NAN = float("nan")


def make(violations, objective=None, n=None, metadata=None, dense=False, counts=None, **evaluation):
    """A sample set whose samples are told apart by their count and their solution values."""
    if n is None:
        n = len(next(iter(violations.values()))) if violations else len(objective or [])
    if dense:
        solution = {"x": [np.array([float(k)]) for k in range(n)]}
    else:
        solution = {"x": [((), [float(k)], ()) for k in range(n)]}
    record = ov.Record(solution, counts if counts is not None else list(range(10, 10 + n)))
    e = ov.Evaluation(
        energy=evaluation.pop("energy", [float(k) for k in range(n)]),
        objective=objective if objective is not None else [float(k) for k in range(n)],
        constraint_violations=violations,
        constraint_forall=evaluation.pop("constraint_forall", {"c": [[0], [1]]}),
        constraint_values=evaluation.pop("constraint_values", [{"c": [float(k)]} for k in range(n)]),
        penalty=evaluation.pop("penalty", {"p": [float(k) for k in range(n)]}),
    )
    return ov.SampleSet(record, e, ov.MeasuringTime(total=5.0), metadata)


def kept(s):
    return s.record.num_occurrences


@pytest.mark.parametrize(
    "violations, kwargs, feasible, infeasible",
    [
        ({"c": [0.0, 1e-9, 0.5]}, {}, [10, 11], [12]),
        ({"c": [-0.5, NAN, 0.0]}, {}, [12], [10, 11]),
        ({"c": [-1e-9, 1e-7, 1e6]}, {"rtol": 1.0}, [10, 11, 12], []),
        ({"c": [0.0, 0.1, 0.2]}, {"atol": 0.15}, [10, 11], [12]),
        ({"c": [0.0, 0.1, 0.2]}, {"rtol": 0, "atol": 0.1}, [10, 11], [12]),
        ({"a": [0.5, 0.0], "b": [-0.5, 0.0]}, {}, [10, 11], []),
        # An unbounded violation is never feasible, whatever the tolerances.
        ({"a": [float("inf"), 0.0]}, {"rtol": 1.0}, [11], [10]),
        ({"a": [0.0, -float("inf")]}, {}, [10], [11]),
    ],
)
def test_feasible_and_infeasible(violations, kwargs, feasible, infeasible):
    s = make(violations)
    assert kept(s.feasible(**kwargs)) == feasible
    assert kept(s.infeasible(**kwargs)) == infeasible


def test_default_tolerances():
    # rtol 1e-5 and atol 1e-8: a sum is feasible up to 1e-8 / (1 - 1e-5) = 1.00001e-8.
    violations = [5e-8, 9e-9, 1.000009e-8, 1.000011e-8, -5e-8, 0.0]
    s = make({"c": violations}, objective=[-9.0, 3.0, 2.0, -9.0, -9.0, 2.0])
    assert kept(s.feasible()) == [11, 12, 15]
    assert kept(s.infeasible()) == [10, 13, 14]
    assert kept(s.lowest()) == [12, 15]


def test_positional_tolerances():
    s = make({"c": [0.0, 0.1, 0.2]})
    assert kept(s.feasible(0, 0.15)) == [10, 11]
    assert kept(s.infeasible(0, 0.15)) == [12]
    assert kept(s.lowest(0, 0.15)) == [10]


@pytest.mark.parametrize("method", ["feasible", "infeasible", "lowest"])
def test_tolerance_conversion_errors(method):
    s = make({"c": [0.0]})
    with pytest.raises(TypeError) as e:
        getattr(s, method)(rtol="x")
    assert str(e.value) == "argument 'rtol': must be real number, not str"
    with pytest.raises(TypeError) as e:
        getattr(s, method)(atol=None)
    assert str(e.value) == "argument 'atol': must be real number, not NoneType"


@pytest.mark.parametrize("method", ["feasible", "infeasible", "lowest"])
def test_incompatible_violation_shapes(method):
    s = make({"a": [1.0, 2.0], "b": [3.0]}, n=2)
    with pytest.raises(ValueError) as e:
        getattr(s, method)()
    assert str(e.value) == "ShapeError/IncompatibleShape: incompatible shapes"


def test_unequal_lists_with_matching_total_are_recut_into_rows():
    # 6 values, 3 rows of 2: sums 1 + 3 + 5 = 9 and 2 + 4 + 6 = 12.
    s = make({"a": [1.0, 2.0], "b": [3.0], "c": [4.0, 5.0, 6.0]}, n=2)
    assert kept(s.feasible(rtol=0, atol=9.0)) == [10]
    assert kept(s.infeasible(rtol=0, atol=9.0)) == [11]
    assert kept(s.feasible(rtol=0, atol=12.0)) == [10, 11]


def test_without_constraints():
    s = make({}, objective=[2.0, 1.0], metadata={"m": 1})
    f = s.feasible()
    assert f == s and f.metadata is s.metadata
    i = s.infeasible()
    assert i.record.solution == {"x": []} and kept(i) == []
    assert list(i.evaluation.energy) == [] and i.evaluation.constraint_violations == {}
    assert list(i.evaluation.penalty) == ["p"] and list(i.evaluation.penalty["p"]) == []
    assert list(i.evaluation.constraint_forall) == ["c"]
    with pytest.raises(ValueError) as e:
        s.lowest()
    assert str(e.value) == "constraint violation is empty"


def test_lowest():
    s = make({"c": [0.0] * 4}, objective=[3.0, 1.0, 1.0, NAN])
    low = s.lowest()
    assert kept(low) == [11, 12]
    assert list(low.evaluation.objective) == [1.0, 1.0]


@pytest.mark.parametrize(
    "violations, objective, expected",
    [
        ({"c": [1.0, 1.0]}, [0.0, 1.0], []),
        ({"c": [0.0, 0.0]}, [NAN, NAN], []),
        ({"c": [0.0, 0.0, 1.0]}, [float("inf"), float("inf"), -1.0], [10, 11]),
        ({"c": [1.0, 0.0, 0.0]}, [-5.0, 2.0, -0.0], [12]),
        ({"c": [0.0, 0.0]}, [0.0, -0.0], [10, 11]),
    ],
)
def test_lowest_cases(violations, objective, expected):
    assert kept(make(violations, objective=objective).lowest()) == expected


def test_lowest_with_a_feasible_position_beyond_the_objectives():
    s = make({"c": [0.0, 0.0, 0.0]}, objective=[1.0])
    with pytest.raises(Exception) as e:
        s.lowest()
    assert str(e.value) == "index out of bounds: the len is 1 but the index is 1"


def test_subset_contents():
    s = make({"c": [0.0, 1.0, 0.0]}, metadata={"m": 1}, dense=True)
    f = s.feasible()
    assert f.is_dense()
    assert [a.tolist() for a in f.record.solution["x"]] == [[0.0], [2.0]]
    assert kept(f) == [10, 12]
    e = f.evaluation
    assert list(e.energy) == [0.0, 2.0] and list(e.objective) == [0.0, 2.0]
    assert list(e.constraint_violations["c"]) == [0.0, 0.0]
    assert [list(v["c"]) for v in e.constraint_values] == [[0.0], [2.0]]
    assert list(e.penalty["p"]) == [0.0, 2.0]
    np.testing.assert_array_equal(e.constraint_forall["c"], [[0], [1]])
    assert f.measuring_time == s.measuring_time
    assert f.metadata is s.metadata
    f.metadata["added"] = True
    assert s.metadata["added"] is True


def test_empty_subset_keeps_names():
    s = make({"c": [1.0, 1.0]}, dense=True)
    f = s.feasible()
    assert f.is_dense() and f.record.solution == {"x": []}
    assert kept(f) == []
    assert list(f.evaluation.constraint_violations) == ["c"]
    assert list(f.evaluation.constraint_forall) == ["c"]


def test_short_counts_give_an_empty_sparse_record():
    s = make({"c": [0.0, 0.0, 0.0]}, dense=True, counts=[1])
    f = s.feasible()
    assert f.is_sparse() and f.record.solution == {} and kept(f) == []
    assert list(f.evaluation.energy) == [0.0, 1.0, 2.0]


def test_short_lists_become_empty_each_on_its_own():
    s = make({"c": [0.0, 0.0]}, energy=[], penalty={"p": [1.0], "q": [1.0, 2.0]}, constraint_values=[{}])
    f = s.feasible()
    e = f.evaluation
    assert list(e.energy) == []
    assert list(e.objective) == [0.0, 1.0]
    assert list(e.penalty["p"]) == [] and list(e.penalty["q"]) == [1.0, 2.0]
    assert e.constraint_values == []
    assert kept(f) == [10, 11]


def test_a_short_variable_list_empties_the_record():
    r = ov.Record({"x": [((), [1.0], ())], "y": [((), [1.0], ())] * 2}, [1, 2])
    e = ov.Evaluation(energy=[0.0, 0.0], objective=[0.0, 0.0], constraint_violations={"c": [0.0, 0.0]})
    f = ov.SampleSet(r, e, ov.MeasuringTime()).feasible()
    assert f.record == ov.Record({}, [])


def test_source_is_unchanged():
    s = sparse_set(3, {"m": 1})
    before = s.to_dict()
    s.feasible()
    s.infeasible()
    s.lowest()
    assert s == ov.SampleSet.from_dict(before)


def test_method_documentation():
    doc = ov.SampleSet.feasible.__doc__
    assert ov.SampleSet.feasible.__text_signature__ == "($self, rtol=1e-5, atol=1e-8)"
    assert doc.startswith(
        "Return a `SampleSet` with only feasible solutions.\n"
        "If there is no feasible solution, the record and evaluation are empty.\n"
    )
    assert "- `rtol` (`float`): The relative tolerance parameter. Defaults to `1e-5`." in doc
    assert "- `atol` (`float`): The absolute tolerance parameter. Defaults to `1e-8`." in doc
    assert "`SampleSet`: A `SampleSet` object with only feasible solutions or empty." in doc
    assert doc.endswith(
        "The feasible solutions are determined by the following condition:\n"
        "$$ |0 - v| \\\\leq \\\\mathrm{atol} + \\\\mathrm{rtol} \\\\cdot |v| $$"
    )
    assert ov.SampleSet.infeasible.__doc__.endswith("$$ |0 - v| > \\\\mathrm{atol} + \\\\mathrm{rtol} \\\\cdot |v| $$")
    assert ov.SampleSet.lowest.__doc__.startswith(
        "Return a `SampleSet` with feasible solutions which has the lowest objective."
    )
    assert ov.SampleSet.lowest.__text_signature__ == "($self, rtol=1e-5, atol=1e-8)"
