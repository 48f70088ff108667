import collections
import decimal
import math

import numpy as np
import pytest

import orvalis as ov


def roundtrip(value):
    return ov.Interpreter({"v": value}).get_instance_data("v")


class Indexable:
    def __index__(self):
        return 7


class Floatable:
    def __float__(self):
        return 2.5


# ---------------------------------------------------------------------------------------------
# Conversion from Python


@pytest.mark.parametrize(
    "value, expected",
    [
        (1, 1.0),
        (True, 1.0),
        (False, 0.0),
        (2.5, 2.5),
        (2**63, 9.223372036854775808e18),
        (np.float32(1.5), 1.5),
        (np.int64(7), 7.0),
        (np.int32(-3), -3.0),
        (np.bool_(True), 1.0),
        (np.array(7, dtype=np.int32), 7.0),
        (np.array(2.0, dtype=np.float32), 2.0),
        (decimal.Decimal("0.25"), 0.25),
        (Indexable(), 7.0),
        (Floatable(), 2.5),
        (math.inf, math.inf),
    ],
)
def test_scalars(value, expected):
    got = roundtrip(value)
    assert type(got) is float
    assert got == expected


def test_nan_scalar():
    assert math.isnan(roundtrip(math.nan))


@pytest.mark.parametrize(
    "value, expected",
    [
        (np.array([1, 2], dtype=np.int64), [1.0, 2.0]),
        (np.array([1.5, -2.0]), [1.5, -2.0]),
        (np.arange(24, dtype=np.int64).reshape(2, 3, 4), np.arange(24.0).reshape(2, 3, 4)),
        (np.zeros((0, 3)), np.zeros((0, 3))),
        (np.array([2**62 + 1], dtype=np.int64), [4.611686018427387904e18]),
        (np.array([1, 2], dtype=np.longlong), [1.0, 2.0]),
        # any strides and layouts
        (np.arange(12, dtype=np.int64).reshape(3, 4)[:, ::2], [[0.0, 2.0], [4.0, 6.0], [8.0, 10.0]]),
        (np.arange(6.0).reshape(2, 3).T, [[0.0, 3.0], [1.0, 4.0], [2.0, 5.0]]),
        (np.asfortranarray(np.arange(6, dtype=np.int64).reshape(2, 3)), [[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]]),
        (np.arange(5.0)[::-2], [4.0, 2.0, 0.0]),
        (np.frombuffer(b"\x00" + np.arange(3.0).tobytes(), dtype=np.float64, offset=1), [0.0, 1.0, 2.0]),
        (np.frombuffer(b"\x00" + np.arange(-1, 2, dtype=np.int64).tobytes(), dtype=np.int64, offset=1), [-1.0, 0.0, 1.0]),
        # nested lists that are rectangular
        ([1, 2], [1.0, 2.0]),
        ([[1, 2], [3, 4]], [[1.0, 2.0], [3.0, 4.0]]),
        (((1, 2.5), (3, 4)), [[1.0, 2.5], [3.0, 4.0]]),
        ([[1.5]], [[1.5]]),
        ([[[1], [2]], [[3], [4]]], [[[1.0], [2.0]], [[3.0], [4.0]]]),
        ([np.float64(1.0), 2], [1.0, 2.0]),
    ],
)
def test_dense_arrays(value, expected):
    got = roundtrip(value)
    assert isinstance(got, np.ndarray)
    assert got.dtype == np.float64
    np.testing.assert_array_equal(got, np.asarray(expected, dtype=np.float64))


def test_zero_dimensional_int64_array_stays_an_array():
    got = roundtrip(np.array(5, dtype=np.int64))
    assert isinstance(got, np.ndarray)
    assert got.shape == ()
    assert got.dtype == np.float64
    assert got[()] == 5.0


def test_arrays_are_copied_both_ways():
    source = np.array([1.0, 2.0])
    interp = ov.Interpreter({"a": source})
    source[0] = 100.0
    out = interp.get_instance_data("a")
    np.testing.assert_array_equal(out, [1.0, 2.0])
    out[1] = 50.0
    np.testing.assert_array_equal(interp.get_instance_data("a"), [1.0, 2.0])
    assert interp.get_instance_data("a") is not interp.get_instance_data("a")


@pytest.mark.parametrize(
    "value, dim",
    [
        ([[1, 2], [3]], 2),
        ([], 1),
        ([[]], 2),
        ([[1, 2], []], 2),
        ([[[1, 2]], [[3, 4, 5]], [[6]]], 3),
        ([[], 1], 1),
    ],
)
def test_ragged_lists_become_jagged_arrays(value, dim):
    got = roundtrip(value)
    assert type(got) is ov.JaggedArray
    assert got == ov.JaggedArray(value)
    assert got.dim == dim


def test_jagged_array_objects_stay_jagged():
    rect = ov.JaggedArray([[1, 2], [3, 4]])
    got = roundtrip(rect)
    assert type(got) is ov.JaggedArray
    assert got == rect
    assert got is not rect
    number = roundtrip(ov.JaggedArray(5))
    assert type(number) is ov.JaggedArray
    assert number.dim == 0


@pytest.mark.parametrize(
    "value, type_repr",
    [
        ("abc", "<class 'str'>"),
        (None, "<class 'NoneType'>"),
        ({"a": 1}, "<class 'dict'>"),
        ({1, 2}, "<class 'set'>"),
        (b"ab", "<class 'bytes'>"),
        (object(), "<class 'object'>"),
        ([True], "<class 'list'>"),
        ([1, "x"], "<class 'list'>"),
        ([[1], [None]], "<class 'list'>"),
        ([np.int64(1)], "<class 'list'>"),
        ([2**70], "<class 'list'>"),
        ((1, {}), "<class 'tuple'>"),
        (2**1100, "<class 'int'>"),
        (np.array([1, 2], dtype=np.int32), "<class 'numpy.ndarray'>"),
        (np.array([1.0, 2.0], dtype=np.float32), "<class 'numpy.ndarray'>"),
        (np.array([True, False]), "<class 'numpy.ndarray'>"),
        (np.array([1, 2], dtype=object), "<class 'numpy.ndarray'>"),
        (np.array([1.0, 2.0], dtype=">f8"), "<class 'numpy.ndarray'>"),
        (np.array([1, 2], dtype=np.int32)[np.newaxis], "<class 'numpy.ndarray'>"),
    ],
)
def test_unsupported_values(value, type_repr):
    with pytest.raises(TypeError) as e:
        ov.Interpreter({"v": value})
    assert str(e.value) == "Unsupported type for instance data: " + type_repr
    with pytest.raises(TypeError) as e:
        ov.Interpreter({}).insert_instance_data("v", value)
    assert str(e.value) == "argument 'value': Unsupported type for instance data: " + type_repr


@pytest.mark.parametrize("value", [[1, [2]], [[1], [[2]]]])
def test_ragged_lists_without_depth(value):
    with pytest.raises(ov.InterpreterError) as e:
        ov.Interpreter({"v": value})
    assert str(e.value) == "Depth cannot determined in JaggedArray"
    with pytest.raises(ov.InterpreterError) as e:
        ov.Interpreter({}).insert_instance_data("v", value)
    assert str(e.value) == "Depth cannot determined in JaggedArray"


# ---------------------------------------------------------------------------------------------
# The Interpreter's instance-data members


def test_constructor_and_members():
    interp = ov.Interpreter({"a": 1})
    assert interp.get_instance_data("a") == 1.0
    assert interp.insert_instance_data("c", [3, 4]) is None
    np.testing.assert_array_equal(interp.get_instance_data("c"), [3.0, 4.0])
    interp.insert_instance_data("f", [[[1, 2]], [[3, 4, 5]], [[6]]])
    assert type(interp.get_instance_data("f")) is ov.JaggedArray
    # replacing
    interp.insert_instance_data(key="a", value=2.5)
    assert interp.get_instance_data(key="a") == 2.5
    data = interp.instance_data()
    assert set(data) == {"a", "c", "f"}
    assert data["a"] == 2.5
    np.testing.assert_array_equal(data["c"], [3.0, 4.0])
    assert data["f"] == ov.JaggedArray([[[1, 2]], [[3, 4, 5]], [[6]]])
    data["a"] = 100
    del data["c"]
    assert interp.get_instance_data("a") == 2.5
    assert set(interp.instance_data()) == {"a", "c", "f"}


def test_constructor_accepts_keyword_and_dict_subclasses():
    interp = ov.Interpreter(instance_data=collections.OrderedDict(a=1, b=[1, 2]))
    assert interp.get_instance_data("a") == 1.0
    assert ov.Interpreter({}).instance_data() == {}


def test_unknown_instance_data_name():
    with pytest.raises(ov.InterpreterError) as e:
        ov.Interpreter({"a": 1}).get_instance_data("zz")
    assert str(e.value) == "Unknown instance data name 'zz'"
    assert isinstance(e.value, RuntimeError)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: ov.Interpreter([1]), "argument 'instance_data': 'list' object cannot be converted to 'PyDict'"),
        (lambda: ov.Interpreter({1: 2}), "'int' object cannot be converted to 'PyString'"),
        (lambda: ov.Interpreter({"a": 1, 2: 3}), "'int' object cannot be converted to 'PyString'"),
        (lambda: ov.Interpreter({"a": "x"}), "Unsupported type for instance data: <class 'str'>"),
        (lambda: ov.Interpreter({}).insert_instance_data(1, 2), "argument 'key': 'int' object cannot be converted to 'PyString'"),
        (lambda: ov.Interpreter({}).get_instance_data(None), "argument 'key': 'NoneType' object cannot be converted to 'PyString'"),
        (lambda: ov.Interpreter(), "Interpreter.__new__() missing 1 required positional argument: 'instance_data'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == message


def test_failed_insert_keeps_the_old_value():
    interp = ov.Interpreter({"a": 1})
    with pytest.raises(TypeError):
        interp.insert_instance_data("a", "x")
    with pytest.raises(ov.InterpreterError):
        interp.insert_instance_data("a", [1, [2]])
    assert interp.get_instance_data("a") == 1.0


def test_str_shows_instance_data():
    assert str(ov.Interpreter({"a": 1})) == (
        "Interpreter { dvar_namespace: Namespace { last_id: 0, id_ranges: {}, bounds: {} }, "
        "constraint_namespace: ConstraintNamespace { last_id: 0, table: {} }, "
        'instance_data: {"a": Scalar(1.0)}, element_stack: {} }'
    )
    text = str(ov.Interpreter({"j": ov.JaggedArray([[1], []])}))
    assert 'instance_data: {"j": JaggedArray(JaggedArray { data: Node([Node([Leaf(1.0)]), Node([])]), dim: 2 })}' in text
    text = str(ov.Interpreter({"A": [[1, 2.5], [3, 4]]}))
    assert 'instance_data: {"A": Array([[1.0, 2.5], [3.0, 4.0]], shape=[2, 2], strides=[2, 1])}' in text
    text = str(ov.Interpreter({"B": np.zeros((1000, 1000))}))
    assert len(text) < 1000
    assert "shape=[1000, 1000]" in text


def test_class_surface():
    assert ov.Interpreter.__text_signature__ == "(instance_data)"
    assert ov.Interpreter.__doc__.startswith("Interpreter of the Orvalis AST")
    signatures = {
        "insert_instance_data": "($self, key, value)",
        "get_instance_data": "($self, key)",
        "instance_data": "($self)",
        "get_decision_variable_by_id": "($self, id)",
        "get_decision_variable_by_name": "($self, name, subscript=None)",
        "eval_scalar": "($self, expr)",
    }
    for name, signature in signatures.items():
        assert getattr(ov.Interpreter, name).__text_signature__ == signature
    assert "Interpreter" in ov.__all__


# ---------------------------------------------------------------------------------------------
# JSON texts of values, as constraint instances record their forall values


@pytest.mark.parametrize(
    "data, ndim, texts",
    [
        ([3.0, 2.5, -0.0, -1.25, 1e-7, 1e-5, 0.1], 1, ["3", "2.5", "0", "-1.25", "1e-7", "0.00001", "0.1"]),
        ([1e20, -1e20, 2.0**63, math.nan, math.inf], 1, ["9223372036854775807", "-9223372036854775808", "9223372036854775807", "null", "null"]),
        ([[[1, 2.5], [3, 4]]], 3, ["[[1,2.5],[3,4]]"]),
        (np.zeros((2, 0)), 2, ["[]", "[]"]),
        ([[[1, 2], []], [[3]]], 3, ["[[1,2],[]]", "[[3]]"]),
        ([[[], []]], 3, ["[[],[]]"]),
    ],
)
def test_json_of_forall_values(data, ndim, texts):
    V = ov.Placeholder("V", ndim=ndim)
    e = ov.Element("e", V)
    x = ov.BinaryVar("x")
    # the forall element must appear in the constraint
    constraint = ov.Constraint("c", x <= (e if ndim == 1 else e.len_at(0)), forall=[e])
    got = ov.Interpreter({"V": data}).eval_constraints(constraint)
    assert [c.parameters["forall.e"] for c in got] == texts


class Reentrant:
    """A value whose conversion reads the interpreter it is being inserted into."""

    def __init__(self, interp):
        self.interp = interp
        self.seen = None

    def __float__(self):
        try:
            self.interp.get_instance_data("a")
        except RuntimeError as e:
            self.seen = str(e)
            raise
        return 1.0


def test_conversions_run_under_the_exclusive_borrow():
    interp = ov.Interpreter({"a": 1})
    value = Reentrant(interp)
    with pytest.raises(TypeError) as e:
        interp.insert_instance_data("b", value)
    assert str(e.value) == "argument 'value': Unsupported type for instance data: <class 'test_instance_data.Reentrant'>"
    assert value.seen == "Already mutably borrowed"
    assert set(interp.instance_data()) == {"a"}


# ---------------------------------------------------------------------------------------------
# Reading values whose shape differs from what the model declares. Elements of one name share
# one binding, so an element declared over rows can meet a number or an array of other rank.

A23 = [[1, 2, 3], [4, 5, 6]]
C223 = np.arange(12, dtype=np.int64).reshape(2, 2, 3)


def fails(expr, message, **data):
    with pytest.raises(ov.InterpreterError) as e:
        ov.Interpreter(data).eval_scalar(expr)
    assert str(e.value) == message


def test_reading_numbers_as_arrays():
    A, C = ov.Placeholder("A", ndim=2), ov.Placeholder("C", ndim=3)
    number = ov.Element("e", 2)
    row = ov.Element("e", A)  # ndim 1
    matrix = ov.Element("e", C)  # ndim 2
    fails(ov.sum(number, row[0]), "Try to subscript scalar placeholder", A=A23)
    fails(ov.sum(number, row.len_at(0)), "len_at of scalar placeholder is not allowed", A=A23)
    fails(ov.sum(number, ov.sum(ov.Element("f", matrix[0]), 1)), "Try to subscript scalar placeholder", C=C223)


def test_reading_arrays_of_another_rank():
    A, C, D = ov.Placeholder("A", ndim=2), ov.Placeholder("C", ndim=3), ov.Placeholder("D", ndim=4)
    over_rows = ov.Element("e", A)  # binds rows of shape [3]
    over_matrices = ov.Element("e", C)  # binds matrices of shape [2, 3]
    row = ov.Element("e", A)
    matrix = ov.Element("e", C)
    cube = ov.Element("e", D)
    fails(ov.sum(over_matrices, row[0]), "Index [0] is out of range for shape [2, 3]", A=A23, C=C223)
    fails(ov.sum(over_rows, ov.ArrayLength(matrix, 1)), "axis 1 is out of range", A=A23, C=C223)
    fails(
        ov.sum(over_rows, ov.sum(ov.Element("f", cube[0, 0]), 1)),
        "Dimension mismatch: index [0, 0] is out of range for shape [3]",
        A=A23,
        D=np.zeros((1, 1, 1, 1)),
    )


def test_deeply_nested_lists_raise_recursion_error():
    deep = [1.0]
    for _ in range(300_000):
        deep = [deep]
    with pytest.raises(RecursionError):
        ov.Interpreter({"v": deep})
