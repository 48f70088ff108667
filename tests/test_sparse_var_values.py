import math

import numpy as np
import pytest

import orvalis as ov

ex = ov.experimental
VarType = ex.VarType
SparseVarValues = ex.SparseVarValues


# --- VarType ---------------------------------------------------------------------------------


@pytest.mark.parametrize("member, value", [("CONTINUOUS", 0), ("INTEGER", 1), ("BINARY", 2)])
def test_var_type_members(member, value):
    m = getattr(VarType, member)
    assert m is getattr(VarType, member)
    assert int(m) == value
    assert repr(m) == str(m) == "VarType." + member
    assert m == value and value == m
    assert not (m != value)


def test_var_type_comparisons():
    assert VarType.BINARY != VarType.INTEGER
    assert VarType.BINARY == VarType.BINARY
    assert VarType.BINARY != 1.0 and not (VarType.INTEGER == 1.0)
    assert VarType.INTEGER == True  # noqa: E712 - bools are ints here
    assert VarType.BINARY != 2**64
    with pytest.raises(TypeError):
        VarType.BINARY < VarType.INTEGER  # noqa: B015
    with pytest.raises(TypeError):
        hash(VarType.BINARY)


def test_var_type_has_no_constructor_and_no_doc():
    with pytest.raises(TypeError) as e:
        VarType()
    assert str(e.value) == "No constructor defined"
    assert VarType.__doc__ is None


# --- construction ----------------------------------------------------------------------------


def test_constructor_keeps_everything():
    v = SparseVarValues("x", {(0,): 0.0, (5, 5): 1.5}, [3], var_type=VarType.INTEGER)
    assert v.name == "x"
    assert v.values == {(0,): 0.0, (5, 5): 1.5}
    assert v.shape == (3,)
    assert v.var_type == VarType.INTEGER


def test_defaults_and_fresh_getters():
    v = SparseVarValues("x", {}, (2, 3))
    assert v.var_type == VarType.CONTINUOUS
    assert v.values is not v.values and v.values == v.values
    a, b = v.var_type, v.var_type
    assert a is not b and a == b and a is not VarType.CONTINUOUS
    d = v.values
    d[(0, 0)] = 1.0
    assert v.values == {}


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((1, {}, ()), {}, "argument 'name': 'int' object cannot be converted to 'PyString'"),
        (("x", [], ()), {}, "argument 'values': failed to extract field TupleMap.0"),
        (("x", {"ab": 1.0}, ()), {}, "argument 'values': failed to extract field TupleMap.0"),
        (("x", {(0,): "a"}, ()), {}, "argument 'values': failed to extract field TupleMap.0"),
        (("x", {}, "ab"), {}, "argument 'shape': Can't extract `str` to `Vec`"),
        (("x", {}, 3), {}, "argument 'shape': 'int' object cannot be converted to 'Sequence'"),
        (("x", {}, [1.5]), {}, "argument 'shape': 'float' object cannot be interpreted as an integer"),
        (("x", {}, ()), {"var_type": 1}, "argument 'var_type': 'int' object cannot be converted to 'VarType'"),
        (("x", {}, ()), {"var_type": None}, "argument 'var_type': 'NoneType' object cannot be converted to 'VarType'"),
    ],
)
def test_constructor_refuses(args, kwargs, message):
    with pytest.raises(TypeError) as e:
        SparseVarValues(*args, **kwargs)
    assert str(e.value) == message


@pytest.mark.parametrize(
    "values, cause_type, cause_message",
    [
        ([], TypeError, "'list' object cannot be converted to 'PyDict'"),
        ({"ab": 1.0}, TypeError, "failed to extract field TupleKey.0"),
        ({(0,): None}, TypeError, "must be real number, not NoneType"),
    ],
)
def test_values_errors_carry_their_cause(values, cause_type, cause_message):
    with pytest.raises(TypeError) as e:
        SparseVarValues("x", values, ())
    assert type(e.value.__cause__) is cause_type
    assert str(e.value.__cause__) == cause_message


def test_negative_shape_passes_overflow_error():
    with pytest.raises(OverflowError):
        SparseVarValues("x", {}, [-1])


def test_missing_argument():
    with pytest.raises(TypeError) as e:
        SparseVarValues("x", {})
    assert str(e.value) == "SparseVarValues.__new__() missing 1 required positional argument: 'shape'"


# --- from_array / to_dense -------------------------------------------------------------------


def test_from_array_keeps_nonzero_entries():
    v = SparseVarValues.from_array("x", np.array([[0.0, 1.0, 2.0], [1.0, 0.0, 0.0]]))
    assert v.values == {(0, 1): 1.0, (0, 2): 2.0, (1, 0): 1.0}
    assert v.shape == (2, 3)
    assert v.var_type == VarType.CONTINUOUS


def test_from_array_keeps_nan_and_infinities_drops_negative_zero():
    v = SparseVarValues.from_array("x", np.array([np.nan, -0.0, np.inf, -np.inf, 0.0]), VarType.BINARY)
    assert set(v.values) == {(0,), (2,), (3,)}
    assert math.isnan(v.values[(0,)])
    assert v.values[(2,)] == math.inf and v.values[(3,)] == -math.inf
    assert v.var_type == VarType.BINARY


def test_from_array_all_zero_round_trip():
    v = SparseVarValues.from_array("x", np.zeros((2, 2)))
    assert v.values == {} and v.shape == (2, 2)
    dense = v.to_dense()
    assert dense.dtype == np.float64 and dense.shape == (2, 2) and not dense.any()


def test_zero_dimensional():
    v = SparseVarValues.from_array("x", np.array(3.0))
    assert v.values == {(): 3.0} and v.shape == ()
    dense = v.to_dense()
    assert dense.shape == () and dense[()] == 3.0


def test_from_array_any_layout():
    base = np.arange(12, dtype=np.float64).reshape(3, 4)
    for arr in (base.T, base[::2, ::-1], np.asfortranarray(base)):
        v = SparseVarValues.from_array("x", arr)
        assert np.array_equal(v.to_dense(), arr)
        assert v.shape == arr.shape


@pytest.mark.parametrize(
    "array, type_name",
    [(np.array([1, 2]), "ndarray"), ([0.0, 1.0], "list"), (np.array([1.0], dtype=np.float32), "ndarray")],
)
def test_from_array_refuses(array, type_name):
    with pytest.raises(TypeError) as e:
        SparseVarValues.from_array("x", array)
    assert str(e.value) == f"argument 'array': '{type_name}' object cannot be converted to 'PyArray<T, D>'"


def test_from_array_keyword_arguments():
    v = SparseVarValues.from_array(name="y", array=np.ones(1), var_type=VarType.INTEGER)
    assert (v.name, v.values, v.var_type) == ("y", {(0,): 1.0}, VarType.INTEGER)


def test_to_dense_writes_values():
    dense = SparseVarValues("x", {(1,): 2.0}, (3,)).to_dense()
    assert dense.dtype == np.float64 and dense.flags["C_CONTIGUOUS"]
    assert dense.tolist() == [0.0, 2.0, 0.0]


@pytest.mark.parametrize(
    "values, shape, key_text, shape_text",
    [
        ({(0, 5): 1.0}, (2, 3), "TupleKey([0, 5])", "[2, 3]"),
        ({(0,): 1.0}, (2, 3), "TupleKey([0])", "[2, 3]"),
        ({(0, 0, 0): 1.0}, (2, 3), "TupleKey([0, 0, 0])", "[2, 3]"),
        ({(): 1.0}, (3,), "TupleKey([])", "[3]"),
        ({(0,): 1.0}, (0,), "TupleKey([0])", "[0]"),
        ({(0,): 1.0}, (), "TupleKey([0])", "[]"),
    ],
)
def test_to_dense_index_errors(values, shape, key_text, shape_text):
    v = SparseVarValues("x", values, shape)
    with pytest.raises(IndexError) as e:
        v.to_dense()
    assert str(e.value) == (f"Failed to index dense array by sparse index {key_text}. This is likely due to a "
                            f"shape mismatch. Array shape was: {shape_text}")


def test_zero_length_axis():
    dense = SparseVarValues("x", {}, (0, 3)).to_dense()
    assert dense.shape == (0, 3)


def test_to_dense_refuses_absurd_shapes():
    with pytest.raises(ValueError):
        SparseVarValues("x", {}, (2**63, 1)).to_dense()
    with pytest.raises(ValueError):
        SparseVarValues("x", {}, (2**40, 2**40)).to_dense()


# --- text form -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "v, text",
    [
        (SparseVarValues("x", {}, (3,)), 'SparseVarValues(name="x", values={}, shape=(3,), var_type=VarType.CONTINUOUS)'),
        (SparseVarValues("x", {(): 4.0}, ()), 'SparseVarValues(name="x", values={(): 4}, shape=(), var_type=VarType.CONTINUOUS)'),
        (SparseVarValues("x", {(0, 1): 1.0, (1, 0): 2.5}, (2, 3), VarType.BINARY),
         'SparseVarValues(name="x", values={(0, 1): 1, (1, 0): 2.5}, shape=(2, 3), var_type=VarType.BINARY)'),
        (SparseVarValues("x", {(10,): 1.0, (2,): 2.0, (1, 0): 3.0, (1,): 4.0}, (11,)),
         'SparseVarValues(name="x", values={(1,): 4, (1, 0): 3, (2,): 2, (10,): 1}, shape=(11,), '
         "var_type=VarType.CONTINUOUS)"),
        (SparseVarValues('a"b', {(0,): -0.0, (1,): 1e20}, (2,), VarType.INTEGER),
         'SparseVarValues(name="a"b", values={(0,): -0, (1,): 100000000000000000000}, shape=(2,), '
         "var_type=VarType.INTEGER)"),
    ],
)
def test_text_form(v, text):
    assert str(v) == repr(v) == text


def test_no_equality_no_len():
    a = SparseVarValues("x", {}, ())
    assert a != SparseVarValues("x", {}, ())
    with pytest.raises(TypeError):
        len(a)
    with pytest.raises(AttributeError):
        a.name = "y"
