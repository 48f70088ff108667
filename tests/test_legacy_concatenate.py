import numpy as np
import pytest

import orvalis as ov
from _legacy_samples import dense_set, sparse_set


def test_surface():
    assert ov.concatenate.__text_signature__ == "(sample_sets)"
    assert ov.concatenate.__module__ is None
    assert ov.concatenate.__doc__ == (
        "Concatenate some `SampleSet` objects into a single `SampleSet` object.\n\n"
        "Args\n-----\n`sample_sets` (`list[SampleSet]`): A list of `SampleSet` objects.\n\n"
        "Returns\n--------\n"
        "`SampleSet`: A `SampleSet` object which is concatenated from the given `SampleSet` objects.\n\n"
        "Note\n-----\nThis function will be deprecated in v1.1.0."
    )
    names = ov.__all__
    assert names.index("prod") < names.index("concatenate") < names.index("DataType")


@pytest.mark.parametrize("make", [sparse_set, dense_set])
def test_single_member_is_copied(make):
    s = make(2, {"k": 1})
    c = ov.concatenate([s])
    assert c is not s
    assert c == s
    assert c.metadata is s.metadata
    assert c.measuring_time == s.measuring_time


def test_two_sparse_members():
    a = sparse_set(2, {"a": 1})
    b = sparse_set(3, {"b": 2}, offset=10.0)
    c = ov.concatenate([a, b])
    assert c.is_sparse()
    assert c.record.num_occurrences == [1, 2, 1, 2, 3]
    assert list(c.evaluation.energy) == [0.0, 1.0, 10.0, 11.0, 12.0]
    assert list(c.evaluation.objective) == [0.0, 1.0, 10.0, 11.0, 12.0]
    assert c.record.solution["x"] == a.record.solution["x"] + b.record.solution["x"]
    assert list(c.evaluation.constraint_violations["c"]) == [0.0] * 5
    assert len(c.evaluation.constraint_values) == 5
    assert list(c.evaluation.penalty["p"]) == [0.5] * 5
    assert c.metadata == {}
    assert c.metadata is not a.metadata and c.metadata is not b.metadata
    assert c.measuring_time == ov.MeasuringTime()


def test_names_of_one_member_only_are_not_padded():
    a = sparse_set(2)
    b = sparse_set(1)
    b.record = ov.Record({"y": [((), [7.0], ())]}, [5])
    b.evaluation = ov.Evaluation(energy=[1.0], objective=[1.0], constraint_violations={"d": [2.0]},
                                 constraint_forall={"d": [[4], [5]]}, penalty={"q": [1.0]})
    c = ov.concatenate((a, b))
    assert c.record.solution == {"x": a.record.solution["x"], "y": [((), [7.0], ())]}
    assert list(c.evaluation.constraint_violations) == ["c", "d"]
    assert list(c.evaluation.constraint_violations["d"]) == [2.0]
    assert list(c.evaluation.penalty) == ["p", "q"]
    assert list(c.evaluation.constraint_forall) == ["d"]
    np.testing.assert_array_equal(c.evaluation.constraint_forall["d"], [[4], [5]])


def test_constraint_forall_is_the_last_members():
    a = sparse_set(1)
    b = sparse_set(1)
    b.evaluation = ov.Evaluation(constraint_forall={"z": [[1, 2]]})
    c = ov.concatenate([b, a])
    assert list(c.evaluation.constraint_forall) == ["c"]
    assert list(ov.concatenate([a, b]).evaluation.constraint_forall) == ["z"]


@pytest.mark.parametrize("members", [[dense_set(), dense_set()], [sparse_set(), dense_set()], [dense_set(), sparse_set()]])
def test_dense_members_are_refused(members):
    with pytest.raises(ValueError) as e:
        ov.concatenate(members)
    assert str(e.value) == "Failed to extend the sparse solution with the dense solution."


@pytest.mark.parametrize(
    "arg, error, message",
    [
        ([], ValueError, "empty list is invalid"),
        ((), ValueError, "empty list is invalid"),
        ("ab", TypeError, "argument 'sample_sets': Can't extract `str` to `Vec`"),
        (5, TypeError, "argument 'sample_sets': 'int' object cannot be converted to 'Sequence'"),
        ({1, 2}, TypeError, "argument 'sample_sets': 'set' object cannot be converted to 'Sequence'"),
        ([1], TypeError, "argument 'sample_sets': 'int' object cannot be converted to 'SampleSet'"),
        ([ov.Record({}, [])], TypeError, "argument 'sample_sets': 'Record' object cannot be converted to 'SampleSet'"),
    ],
)
def test_argument_errors(arg, error, message):
    with pytest.raises(error) as e:
        ov.concatenate(arg)
    assert str(e.value) == message


def test_keyword_argument_and_members_unchanged():
    a, b = sparse_set(2), sparse_set(2)
    before = a.to_dict()
    c = ov.concatenate(sample_sets=[a, b])
    assert c.record.num_occurrences == [1, 2, 1, 2]
    assert a == ov.SampleSet.from_dict(before)
