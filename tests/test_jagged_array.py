import math

import numpy as np
import pytest

import orvalis as ov

EXPECTED = "expected a scalar or nested list of scalars"


@pytest.mark.parametrize(
    "obj, dim",
    [
        (5, 0),
        (2.5, 0),
        ([], 1),
        ([1, 2], 1),
        ((1.0, 2.0), 1),
        ([[1], [2, 3]], 2),
        ([[], [1]], 2),
        ([[], []], 2),
        ([[[]]], 3),
        ([[], 1], 1),
        ([[[1, 2], [3, 4, 5]], [[6]]], 3),
        (([1], (2, 3)), 2),
    ],
)
def test_dim(obj, dim):
    assert ov.JaggedArray(obj).dim == dim


@pytest.mark.parametrize("obj", [[1, [2]], [[1], [[2]]], [[1, 2], 3]])
def test_undefined_depth(obj):
    with pytest.raises(ov.InterpreterError) as e:
        ov.JaggedArray(obj)
    assert str(e.value) == "Depth cannot determined in JaggedArray"


@pytest.mark.parametrize(
    "obj, description",
    [
        ([True], "boolean `true`"),
        ([[1], [False]], "boolean `false`"),
        ([None], "Option value"),
        ({"a": 1}, "map"),
        ([1, {}], "map"),
        (["abc"], 'string "abc"'),
        (['a"b\\c\n\t\r\0\x1b'], 'string "a\\"b\\\\c\\n\\t\\r\\0\\u{1b}"'),
        ("xy", 'string "xy"'),
    ],
)
def test_refused_types(obj, description):
    with pytest.raises(RuntimeError) as e:
        ov.JaggedArray(obj)
    assert type(e.value) is RuntimeError
    assert str(e.value) == f"invalid type: {description}, {EXPECTED}"


@pytest.mark.parametrize(
    "obj, type_repr",
    [([{1}], "<class 'set'>"), ([b"x"], "<class 'bytes'>"), ([np.int64(1)], "<class 'numpy.int64'>"), (object(), "<class 'object'>")],
)
def test_unknown_types(obj, type_repr):
    with pytest.raises(RuntimeError) as e:
        ov.JaggedArray(obj)
    assert str(e.value) == "Unsupported type: " + type_repr


def test_leaves_accept_int_and_float_subclasses():
    assert ov.JaggedArray([np.float64(1.5), 2]).get([0]) == 1.5
    import enum

    class Color(enum.IntEnum):
        RED = 3

    assert ov.JaggedArray([Color.RED]).get([0]) == 3.0


def test_too_large_int_overflows():
    with pytest.raises(OverflowError):
        ov.JaggedArray([2**70])


def test_documented_example():
    arr = ov.JaggedArray([[[1, 2], [3, 4, 5]], [[6]]])
    assert arr.dim == 3
    assert arr[0, 1, 2] == 5.0
    assert arr[1, 0, 0] == 6.0
    assert arr[[0, 1, 2]] == 5.0
    assert arr.get([0, 1, 2]) == 5.0
    assert arr.get(index=(0, 0, 1)) == 2.0
    for index in [(0, 0, 2), (0, 0), (2, 0, 0), (0, 0, 0, 0)]:
        with pytest.raises(IndexError) as e:
            arr[index]
        assert str(e.value) == "Invalid index"
    sizes = {(): 2, (0,): 2, (1,): 1, (0, 0): 2, (0, 1): 3, (1, 0): 1}
    for index, size in sizes.items():
        assert arr.size_at(list(index)) == size
    assert arr.size_at(index=[0, 1]) == 3
    for index in [[2], [0, 2], [0, 0, 0], [0, 1, 2, 3]]:
        with pytest.raises(IndexError, match="^Invalid index$"):
            arr.size_at(index)


def test_scalar_and_empty_arrays():
    five = ov.JaggedArray(5)
    assert five.get([]) == 5.0
    with pytest.raises(IndexError, match="^Invalid index$"):
        five.size_at([])
    empty = ov.JaggedArray([])
    assert empty.size_at([]) == 0
    with pytest.raises(IndexError, match="^Invalid index$"):
        empty.get([0])
    assert ov.JaggedArray([[], []]).size_at([1]) == 0


@pytest.mark.parametrize(
    "index, exc, message",
    [
        ("01", TypeError, "argument 'index': Can't extract `str` to `Vec`"),
        (5, TypeError, "argument 'index': 'int' object cannot be converted to 'Sequence'"),
        ([1.5], TypeError, "argument 'index': 'float' object cannot be interpreted as an integer"),
        ([-1], OverflowError, None),
    ],
)
def test_index_arguments(index, exc, message):
    arr = ov.JaggedArray([[1, 2]])
    for call in (arr.get, arr.size_at, arr.__getitem__):
        with pytest.raises(exc) as e:
            call(index)
        assert type(e.value) is exc
        if message is not None:
            assert str(e.value) == message


def test_sequence_protocol_passes_integers_to_subscripting():
    arr = ov.JaggedArray([1, 2])
    with pytest.raises(TypeError, match="^argument 'index': 'int' object cannot be converted to 'Sequence'$"):
        list(arr)


def test_equality():
    a = ov.JaggedArray([1, 2])
    assert (a == ov.JaggedArray((1.0, 2.0))) is True
    assert (a != ov.JaggedArray((1.0, 2.0))) is False
    assert (a == [1, 2]) is False
    assert (a != [1, 2]) is True
    assert (a == ov.JaggedArray([1, 2, 3])) is False
    assert ov.JaggedArray([0.0]) == ov.JaggedArray([-0.0])
    assert ov.JaggedArray([math.nan]) != ov.JaggedArray([math.nan])
    assert ov.JaggedArray(1) != ov.JaggedArray([1])
    assert ov.JaggedArray([[]]) != ov.JaggedArray([])
    with pytest.raises(TypeError):
        a < a  # noqa: B015


def test_not_hashable_and_default_repr():
    a = ov.JaggedArray([1])
    with pytest.raises(TypeError):
        hash(a)
    assert repr(a).startswith("<orvalis.JaggedArray object at 0x")


@pytest.mark.parametrize(
    "obj, text",
    [
        ([1, 2], "JaggedArray { data: Node([Leaf(1.0), Leaf(2.0)]), dim: 1 }"),
        ([[1], []], "JaggedArray { data: Node([Node([Leaf(1.0)]), Node([])]), dim: 2 }"),
        (5, "JaggedArray { data: Leaf(5.0), dim: 0 }"),
        ([], "JaggedArray { data: Node([]), dim: 1 }"),
    ],
)
def test_str(obj, text):
    assert str(ov.JaggedArray(obj)) == text


@pytest.mark.parametrize(
    "value, text",
    [
        (2.5, "2.5"),
        (-0.0, "-0.0"),
        (0.1, "0.1"),
        (0.0001, "0.0001"),
        (0.00015, "0.00015"),
        (1.5e-5, "1.5e-5"),
        (1e-7, "1e-7"),
        (123456.789, "123456.789"),
        (1e15, "1000000000000000.0"),
        (9999999999999998.0, "9999999999999998.0"),
        (1e16, "1e16"),
        (1.25e20, "1.25e20"),
        (math.inf, "inf"),
        (-math.inf, "-inf"),
        (math.nan, "NaN"),
        (5e-324, "5e-324"),
    ],
)
def test_debug_numbers(value, text):
    assert str(ov.JaggedArray([value])) == f"JaggedArray {{ data: Node([Leaf({text})]), dim: 1 }}"


def test_class_surface():
    assert ov.JaggedArray.__text_signature__ == "(obj)"
    assert ov.JaggedArray.__doc__.startswith(
        "Jagged array, a multi-dimensional array where each element can be an array of different length."
    )
    assert ov.JaggedArray(obj=[1]).dim == 1
    assert ov.JaggedArray.get.__text_signature__ == "($self, index)"
    assert ov.JaggedArray.size_at.__text_signature__ == "($self, index)"
    assert "JaggedArray" in ov.__all__


def test_deep_nesting_raises_instead_of_crashing():
    deep = [1.0]
    for _ in range(300_000):
        deep = [deep]
    with pytest.raises(RecursionError):
        ov.JaggedArray(deep)
