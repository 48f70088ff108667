import gc

import numpy as np
import pytest

import orvalis as ov
from _legacy_samples import dense_set, sparse_set

NAN = float("nan")


def parts(n=1):
    s = sparse_set(n)
    return s.record, s.evaluation, s.measuring_time


def test_class_surface():
    assert ov.SampleSet.__module__ == "orvalis"
    assert ov.SampleSet.__text_signature__ == "(record, evaluation, measuring_time, metadata=None)"
    assert ov.SampleSet.__doc__.startswith("A class for storing time of corvane running.")
    assert ov.SampleSet.to_dict.__doc__ == (
        "Convert into a dict.\n\nReturns\n--------\n`dict`: A dict whose keys are name of the `SampleSet`'s fields."
    )
    assert ov.SampleSet.from_dict.__doc__ == (
        "Create a `SampleSet` object from the given dict.\n\n"
        "If a key is not the name of the `SampleSet` fields, the value value is ignored.\n\n"
        "Args\n-----\n`dict` (`dict`): A dict.\n\nReturns\n--------\nA `SampleSet` object."
    )
    assert ov.SampleSet.is_dense.__doc__ == (
        "Return true if the solution is dense.\n\nReturns\n--------\n`bool`: `True` if the solution is dense."
    )
    assert ov.SampleSet.is_sparse.__text_signature__ == "($self)"
    for name in ["Evaluation", "Record", "SolvingTime", "SystemTime", "MeasuringTime", "SampleSet"]:
        assert ov.__all__.count(name) == 1
    names = ov.__all__
    assert names.index("Evaluation") < names.index("Record") < names.index("SolvingTime")
    assert names.index("SolvingTime") < names.index("SystemTime") < names.index("MeasuringTime")
    assert names.index("MeasuringTime") < names.index("SampleSet") < names.index("Interpreter")


def test_metadata_defaults_to_a_new_dict():
    r, e, t = parts()
    a = ov.SampleSet(r, e, t)
    b = ov.SampleSet(r, e, t, None)
    assert a.metadata == {} and b.metadata == {}
    assert a.metadata is not b.metadata
    assert a.metadata is a.metadata


def test_metadata_is_held_by_reference():
    r, e, t = parts()
    d = {"k": 1}
    s = ov.SampleSet(r, e, t, d)
    assert s.metadata is d
    assert s.to_dict()["metadata"] is s.metadata
    s.metadata["new"] = 2
    assert d["new"] == 2


def test_metadata_accepts_dict_subclasses():
    class D(dict):
        pass

    r, e, t = parts()
    d = D()
    assert ov.SampleSet(r, e, t, metadata=d).metadata is d


def test_attributes_are_copies():
    s = sparse_set(2)
    assert s.record is not s.record
    record = s.record
    record.num_occurrences = [9, 9]
    assert s.record.num_occurrences == [1, 2]
    s.record = record
    assert s.record.num_occurrences == [9, 9]
    record.num_occurrences = [0]
    assert s.record.num_occurrences == [9, 9]


def test_constructor_copies_its_arguments():
    r, e, t = parts()
    s = ov.SampleSet(r, e, t)
    e.energy = [42.0]
    t.total = 42.0
    assert list(s.evaluation.energy) == [0.0]
    assert s.measuring_time.total == 3.0


@pytest.mark.parametrize(
    "position, value, message",
    [
        (0, 1, "argument 'record': 'int' object cannot be converted to 'Record'"),
        (1, ov.Record({}, []), "argument 'evaluation': 'Record' object cannot be converted to 'Evaluation'"),
        (2, None, "argument 'measuring_time': 'NoneType' object cannot be converted to 'MeasuringTime'"),
        (3, [], "argument 'metadata': 'list' object cannot be converted to 'PyDict'"),
    ],
)
def test_constructor_errors(position, value, message):
    args = list(parts()) + [{}]
    args[position] = value
    with pytest.raises(TypeError) as e:
        ov.SampleSet(*args)
    assert str(e.value) == message


def test_constructor_reports_the_first_bad_argument():
    with pytest.raises(TypeError, match="^argument 'record': "):
        ov.SampleSet(1, 2, 3, 4)


@pytest.mark.parametrize(
    "field, value, message",
    [
        ("record", ov.Evaluation(), "argument 'record': 'Evaluation' object cannot be converted to 'Record'"),
        ("evaluation", None, "argument 'evaluation': 'NoneType' object cannot be converted to 'Evaluation'"),
        ("measuring_time", ov.SolvingTime(),
         "argument 'measuring_time': 'SolvingTime' object cannot be converted to 'MeasuringTime'"),
        ("metadata", None, "argument 'metadata': 'NoneType' object cannot be converted to 'PyDict'"),
    ],
)
def test_setter_errors(field, value, message):
    s = sparse_set(2, {"a": 1})
    before = s.to_dict()
    with pytest.raises(TypeError) as e:
        setattr(s, field, value)
    assert str(e.value) == message
    assert s == ov.SampleSet.from_dict(before)


def test_setters():
    s = sparse_set(2)
    s.evaluation = ov.Evaluation(energy=[7.0])
    assert list(s.evaluation.energy) == [7.0]
    s.measuring_time = ov.MeasuringTime(total=1)
    assert s.measuring_time.total == 1.0
    d = {"x": 1}
    s.metadata = d
    assert s.metadata is d
    for field in ["record", "evaluation", "measuring_time", "metadata"]:
        with pytest.raises(AttributeError, match="can't delete attribute"):
            delattr(s, field)


def test_old_metadata_is_released():
    class D(dict):
        pass

    s = sparse_set(1)
    d = D()
    s.metadata = d
    import weakref

    ref = weakref.ref(d)
    del d
    s.metadata = {}
    gc.collect()
    assert ref() is None


def test_is_dense_and_is_sparse():
    assert sparse_set().is_sparse() and not sparse_set().is_dense()
    assert dense_set().is_dense() and not dense_set().is_sparse()


def test_to_dict():
    s = sparse_set(1, {"m": 1})
    d = s.to_dict()
    assert list(d) == ["record", "evaluation", "measuring_time", "metadata"]
    assert d["record"] == s.record.to_dict()
    assert d["measuring_time"] == s.measuring_time.to_dict()
    assert list(d["evaluation"]) == ["energy", "objective", "constraint_violations", "constraint_forall",
                                     "constraint_values", "penalty"]


def test_to_dict_passes_inner_errors():
    r, _, t = parts()
    s = ov.SampleSet(r, ov.Evaluation(constraint_forall={"c": [[0, 1], [0]]}), t)
    with pytest.raises(TypeError, match="^invalid length: 1, but expected 2$"):
        s.to_dict()


def test_from_dict_round_trip_shares_metadata():
    s = sparse_set(2, {"m": [1, 2]})
    d = s.to_dict()
    back = ov.SampleSet.from_dict(d)
    assert back == s
    assert back.metadata is s.metadata
    dense = dense_set(2)
    assert ov.SampleSet.from_dict(dense.to_dict()) == dense


def test_from_dict_without_metadata():
    d = sparse_set(1).to_dict()
    del d["metadata"]
    d["ignored"] = 1
    assert ov.SampleSet.from_dict(d).metadata == {}


@pytest.mark.parametrize(
    "change, error, message",
    [
        (lambda d: d.pop("record"), ValueError, "the key 'record' is not included in the dict"),
        (lambda d: (d.pop("record"), d.pop("evaluation")), ValueError, "the key 'record' is not included in the dict"),
        (lambda d: d.pop("evaluation"), ValueError, "the key 'evaluation' is not included in the dict"),
        (lambda d: d.pop("measuring_time"), ValueError, "the key 'measuring_time' is not included in the dict"),
        (lambda d: d.update(record=[]), TypeError, "the value of the key 'record' is not dict"),
        (lambda d: d.update(evaluation=None), TypeError, "the value of the key 'evaluation' is not dict"),
        (lambda d: d.update(measuring_time=1), TypeError, "the value of the key 'measuring_time' is not dict"),
        (lambda d: d.update(metadata=None), TypeError, "the value of the key 'metadata' is not dict"),
        (lambda d: d["record"].update(num_occurrences="1"), TypeError, "Can't extract `str` to `Vec`"),
        (lambda d: d["evaluation"].update(energy=None), TypeError,
         "'NoneType' object cannot be converted to 'Sequence'"),
        (lambda d: d["measuring_time"].update(solve=1), ValueError, "the value of the key 'solve' is not dict"),
    ],
)
def test_from_dict_errors(change, error, message):
    d = sparse_set(1).to_dict()
    change(d)
    with pytest.raises(error) as e:
        ov.SampleSet.from_dict(d)
    assert str(e.value) == message


def test_from_dict_refuses_non_dict():
    with pytest.raises(TypeError) as e:
        ov.SampleSet.from_dict(None)
    assert str(e.value) == "argument 'dict': 'NoneType' object cannot be converted to 'PyDict'"


def test_equality():
    assert sparse_set(2) == sparse_set(2)
    assert sparse_set(2, {"a": 1}) != sparse_set(2, {"a": 2})
    assert sparse_set(2) != sparse_set(3)
    assert sparse_set(2) != sparse_set(2, offset=1.0)
    nan = ov.SampleSet(ov.Record({}, []), ov.Evaluation(energy=[NAN]), ov.MeasuringTime())
    assert nan != ov.SampleSet(ov.Record({}, []), ov.Evaluation(energy=[NAN]), ov.MeasuringTime())
    assert (sparse_set() == 1) is False
    with pytest.raises(TypeError) as e:
        sparse_set() < sparse_set()
    assert str(e.value) == "Comparison '<' not supported for SampleSet"
    with pytest.raises(TypeError):
        hash(sparse_set())


class Loud(dict):
    def __eq__(self, other):
        raise RuntimeError("compared")

    __hash__ = None


def test_metadata_comparison_runs_last_and_may_raise():
    a = sparse_set(2, Loud())
    b = sparse_set(2, Loud())
    with pytest.raises(RuntimeError, match="compared"):
        a == b
    with pytest.raises(RuntimeError, match="compared"):
        a != b
    assert a != sparse_set(3, Loud())  # the records differ: the metadata is not compared


def test_text_forms():
    s = sparse_set(1, {"k": "v"})
    text = str(s)
    assert text == (
        "SampleSet(record=Record(solution={'x': [(([0],), [1.0], (2,))]}, num_occurrences=[1]), "
        'evaluation=Evaluation(energy=[0.0], objective=[0.0], constraint_violations={"c": [0.0]}, '
        'penalty={"p": [0.5]}), '
        "measuring_time=MeasuringTime(solve=SolvingTime(preprocess=1, solve=None, postprocess=None), "
        "system=SystemTime(post_problem_and_instance_data=None, request_queue=None, "
        "fetch_problem_and_instance_data=None, fetch_result=2, deserialize_solution=None), total=3), "
        "metadata={'k': 'v'})"
    )
    assert "constraint_violations=" in text and "constraint_forall=" not in text
    assert repr(s) == text.replace(
        'constraint_violations={"c": [0.0]}, ',
        'constraint_violations={"c": [0.0]}, constraint_forall={"c": [[0]]}, constraint_values=[{"c": [0.0]}], ',
    )


class Unprintable(dict):
    def __str__(self):
        raise RuntimeError("no text")


def test_unprintable_metadata_is_reported_not_raised():
    import sys

    seen = []
    old = sys.unraisablehook
    sys.unraisablehook = seen.append
    try:
        text = str(sparse_set(1, Unprintable()))
    finally:
        sys.unraisablehook = old
    assert text.endswith("metadata=<unprintable Unprintable object>)")
    assert len(seen) == 1 and isinstance(seen[0].exc_value, RuntimeError)


def test_borrow_conflicts_are_refused():
    s = sparse_set(1)

    class Sneaky(dict):
        def __eq__(self, other):
            s.metadata = {}
            return True

        __hash__ = None

    s.metadata = Sneaky()
    t = sparse_set(1, Sneaky())
    with pytest.raises(RuntimeError, match="Already borrowed"):
        s == t


class Finalised:
    """Counts its finalisations in the list it is given."""

    def __init__(self, log):
        self.log = log

    def __del__(self):
        self.log.append("finalised")


class DictSubclass(dict):
    pass


def cycle_through_own_metadata(log):
    s = sparse_set(2)
    s.metadata["self"] = s
    s.metadata["payload"] = Finalised(log)


def cycle_through_a_selected_subset(log):
    # A selected subset shares the set's metadata dict.
    s = sparse_set(2, metadata={"payload": Finalised(log)})
    s.metadata["subset"] = s.feasible()


def cycle_between_two_sets(log):
    a = sparse_set(1)
    b = dense_set(1)
    a.metadata["other"] = b
    b.metadata["other"] = a
    b.metadata["payload"] = Finalised(log)


def cycle_through_a_list_and_a_dict_subclass(log):
    s = sparse_set(1, metadata=DictSubclass(payload=Finalised(log)))
    s.metadata["held"] = [s]


def cycle_through_a_set_from_a_dict(log):
    s = ov.SampleSet.from_dict(sparse_set(1).to_dict())
    s.metadata["self"] = s
    s.metadata["payload"] = Finalised(log)


def cycle_through_the_payload(log):
    s = sparse_set(1)
    s.metadata["payload"] = Finalised(log)
    s.metadata["payload"].owner = s


@pytest.mark.parametrize(
    "make_cycle",
    [
        cycle_through_own_metadata,
        cycle_through_a_selected_subset,
        cycle_between_two_sets,
        cycle_through_a_list_and_a_dict_subclass,
        cycle_through_a_set_from_a_dict,
        cycle_through_the_payload,
    ],
)
def test_reference_cycles_through_metadata_are_collected(make_cycle):
    log = []
    gc.collect()
    make_cycle(log)
    assert log == []  # only the cycle keeps it
    gc.collect()
    assert log == ["finalised"]


def test_the_collector_sees_the_metadata():
    s = sparse_set(1, metadata={"k": 1})
    assert gc.is_tracked(s)
    assert s.metadata in gc.get_referents(s)
    # Records without Python references stay out of the collector.
    assert not gc.is_tracked(s.record) and not gc.is_tracked(s.evaluation)
