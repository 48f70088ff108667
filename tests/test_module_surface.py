import importlib
import sys
import weakref

import pytest

import _orvalis
import orvalis as ov


def test_version_and_doc():
    assert _orvalis.__version__ == "1.10.1"
    assert ov.__version__ == "1.10.1"
    assert _orvalis.__doc__ == ""


def test_all_begins_with_version_and_exception_types():
    assert _orvalis.__all__[:5] == [
        "__version__",
        "ModelingError",
        "InterpreterError",
        "ProtobufSerializationError",
        "ProtobufDeserializationError",
    ]
    assert _orvalis.__all__[-1] == "range"
    assert len(_orvalis.__all__) == len(set(_orvalis.__all__))


def test_all_lists_functions_before_classes():
    names = _orvalis.__all__
    assert names.index("min") < names.index("max") < names.index("DataType") < names.index("NumberLit")


def test_orvalis_reexports_everything():
    for name in _orvalis.__all__:
        assert getattr(ov, name) is getattr(_orvalis, name)


def test_import_twice_gives_same_module():
    assert importlib.import_module("_orvalis") is _orvalis
    assert importlib.reload(sys.modules["_orvalis"]) is _orvalis


def test_submodules_are_plain_attributes():
    assert _orvalis.range.__name__ == "range"
    assert _orvalis.range.value.__name__ == "value"
    assert _orvalis.range.size.__name__ == "size"
    for name in ("experimental", "dataset", "range", "value", "size", "_orvalis.experimental"):
        assert name not in sys.modules or sys.modules[name] is not getattr(_orvalis, name, None)


def test_class_names_and_module():
    assert ov.NumberLit.__module__ == "orvalis"
    assert ov.NumberLit.__name__ == "NumberLit"
    assert ov.NumberLit.__qualname__ == "NumberLit"
    assert ov.NumberLit.__text_signature__ == "(value)"
    assert ov.DataType.__doc__ is None


@pytest.mark.parametrize("cls", ["AddOp", "MulOp", "PowOp", "ModOp", "MinOp", "MaxOp", "DataType", "EqualOp"])
def test_classes_without_constructor(cls):
    with pytest.raises(TypeError) as e:
        getattr(ov, cls)()
    assert str(e.value) == "No constructor defined"


@pytest.mark.parametrize("cls", ["NumberLit", "AddOp", "DataType", "EqualOp", "AndOp"])
def test_classes_cannot_be_subclassed(cls):
    with pytest.raises(TypeError):
        type("Derived", (getattr(ov, cls),), {})


def test_instances_have_no_dict_and_no_weakref():
    n = ov.NumberLit(1)
    with pytest.raises(AttributeError):
        n.foo = 1
    with pytest.raises(TypeError):
        weakref.ref(n)


def test_module_functions_are_unbound_builtins():
    assert ov.min.__module__ is None
    assert ov.min.__self__ is None
    assert ov.min.__text_signature__ == "(*operands)"
    assert ov.max.__doc__.startswith("Create the `MaxOp` object from the expression.")


def test_min_takes_positional_operands_only():
    with pytest.raises(TypeError, match="unexpected keyword argument 'operands'"):
        ov.min(operands=[1, 2])
