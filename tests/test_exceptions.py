import pytest

import _orvalis
import orvalis as ov


@pytest.mark.parametrize(
    "name, base, doc",
    [
        ("ModelingError", Exception, "Error while creating a model."),
        ("InterpreterError", RuntimeError, "Error while interpreting the model."),
        ("ProtobufSerializationError", Exception, "Failed to encode the object to a buffer."),
        ("ProtobufDeserializationError", Exception, "Failed to decode the buffer to an instance."),
    ],
)
def test_exception_types(name, base, doc):
    t = getattr(_orvalis, name)
    assert t.__module__ == "orvalis"
    assert t.__name__ == name
    assert t.__doc__ == doc
    assert t.__bases__ == (base,)
    assert getattr(ov, name) is t


def test_modeling_error_is_not_runtime_error():
    assert not issubclass(ov.ModelingError, RuntimeError)
    assert issubclass(ov.InterpreterError, RuntimeError)
    assert not issubclass(ov.ProtobufSerializationError, ov.ProtobufDeserializationError)
    assert not issubclass(ov.ProtobufDeserializationError, ov.ProtobufSerializationError)


def test_raised_error_carries_its_message_as_only_argument():
    with pytest.raises(ZeroDivisionError) as e:
        ov.NumberLit(1) / 0
    assert e.value.args == ("division by zero",)
    assert e.value.__cause__ is None


def test_argument_conversion_errors_are_reworded():
    with pytest.raises(TypeError) as e:
        ov.NumberLit("1")
    assert str(e.value).startswith("argument 'value': failed to extract enum NumericValue ('Integer | Float')")


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: ov.NumberLit(), "NumberLit.__new__() missing 1 required positional argument: 'value'"),
        (lambda: ov.NumberLit(1, 2), "NumberLit.__new__() takes 1 positional argument but 2 were given"),
        (lambda: ov.NumberLit(1, value=2), "NumberLit.__new__() got multiple values for argument 'value'"),
        (lambda: ov.NumberLit(val=2), "NumberLit.__new__() got an unexpected keyword argument 'val'"),
        (lambda: ov.NumberLit(1)._repr_latex_(1), "NumberLit._repr_latex_() takes 0 positional arguments but 1 was given"),
    ],
)
def test_argument_count_and_keyword_errors(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == message
