import importlib
import sys
import weakref

import pytest

import _orvalis
import orvalis as ov

CLASSES = ["Violation", "EvaluationResult", "VarType", "SparseVarValues", "SolvingTime", "SystemTime",
           "MeasuringTime", "Sample", "SampleSet"]

SIGNATURES = {
    "Violation": "(name, total_violation, expr_values)",
    "EvaluationResult": "(objective=0.0, constraints=..., penalties=...)",
    "VarType": None,
    "SparseVarValues": "(name, values, shape, var_type=...)",
    "SolvingTime": "(compiling_time=0.0, transpiling_time=0.0, preprocess_time=0.0, solving_time=0.0, "
                   "decoding_time=0.0, postprocess_time=0.0)",
    "SystemTime": "(posting_time=None, request_queuing_time=None, fetching_problem_time=None, "
                  "fetching_result_time=None, deserialize_time=None)",
    "MeasuringTime": "(solving_time=None, system_time=None)",
    "Sample": "(num_occurrences=1, run_id=None, run_info=None, var_values=None, eval=None)",
    "SampleSet": "(data=..., *, set_id=..., set_info=None, run_info=None, measuring_time=..., run_times=...)",
}

INSTANCES = {
    "Violation": lambda e: e.Violation("c", 0.0, {}),
    "EvaluationResult": lambda e: e.EvaluationResult(),
    "VarType": lambda e: e.VarType.BINARY,
    "SparseVarValues": lambda e: e.SparseVarValues("x", {}, ()),
    "SolvingTime": lambda e: e.SolvingTime(),
    "SystemTime": lambda e: e.SystemTime(),
    "MeasuringTime": lambda e: e.MeasuringTime(),
    "Sample": lambda e: e.Sample(),
    "SampleSet": lambda e: e.SampleSet(),
}


def test_submodule_is_an_attribute():
    e = _orvalis.experimental
    assert e.__name__ == "experimental"
    assert ov.experimental is e
    assert e.__all__ == CLASSES + ["from_old_sampleset"]
    for name in CLASSES:
        assert getattr(e, name).__name__ == name


def test_submodule_order_in_all():
    names = _orvalis.__all__
    assert names.count("experimental") == 1
    assert names.index("JaggedArray") < names.index("experimental") < names.index("range")
    if "dataset" in names:
        assert names.index("experimental") < names.index("dataset") < names.index("range")


def test_import_through_the_package():
    assert "experimental" not in sys.modules
    assert "_orvalis.experimental" not in sys.modules
    module = importlib.import_module("orvalis.experimental")
    assert module is _orvalis.experimental
    from orvalis.experimental import SampleSet

    assert SampleSet is _orvalis.experimental.SampleSet


def test_distinct_from_legacy_classes():
    for name in ("SampleSet", "SolvingTime", "SystemTime", "MeasuringTime"):
        legacy = getattr(_orvalis, name)
        assert legacy is not getattr(_orvalis.experimental, name)
        assert legacy.__module__ == "orvalis"


@pytest.mark.parametrize("name", CLASSES)
def test_class_properties(name):
    cls = getattr(_orvalis.experimental, name)
    assert cls.__module__ == "orvalis.experimental"
    assert cls.__qualname__ == name
    sig = SIGNATURES[name]
    assert getattr(cls, "__text_signature__", None) == sig
    if name == "VarType":
        assert cls.__doc__ is None
    elif name != "Sample":
        assert cls.__doc__ == ""
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    obj = INSTANCES[name](_orvalis.experimental)
    with pytest.raises(AttributeError):
        obj.unknown_attribute = 1
    with pytest.raises(TypeError):
        weakref.ref(obj)


@pytest.mark.parametrize("name", ["Sample", "SampleSet", "VarType"])
def test_classes_with_equality_are_unhashable(name):
    with pytest.raises(TypeError):
        hash(INSTANCES[name](_orvalis.experimental))
