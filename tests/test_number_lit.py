import math
import random
import struct

import pytest

import orvalis as ov

I64_MIN = -(2**63)
I64_MAX = 2**63 - 1


@pytest.mark.parametrize(
    "value, expected, dtype",
    [
        (True, 1, ov.DataType.INTEGER),
        (False, 0, ov.DataType.INTEGER),
        (7, 7, ov.DataType.INTEGER),
        (I64_MIN, I64_MIN, ov.DataType.INTEGER),
        (2**63, 9223372036854775808.0, ov.DataType.FLOAT),
        (1.0, 1.0, ov.DataType.FLOAT),
    ],
)
def test_value_and_dtype(value, expected, dtype):
    n = ov.NumberLit(value)
    assert n.value == expected
    assert type(n.value) is type(expected)
    assert n.dtype == dtype


def test_value_by_keyword():
    assert ov.NumberLit(value=4).value == 4


@pytest.mark.parametrize("value", [10**400, "1", None, [1]])
def test_unconvertible_values(value):
    with pytest.raises(TypeError, match="^argument 'value': "):
        ov.NumberLit(value)


def test_unconvertible_message_names_both_readings():
    with pytest.raises(TypeError) as e:
        ov.NumberLit(10**400)
    msg = str(e.value)
    assert "\n- variant Integer (Integer): TypeError: failed to extract field NumericValue::Integer.0, caused by OverflowError: " in msg
    assert "\n- variant Float (Float): TypeError: failed to extract field NumericValue::Float.0, caused by OverflowError: " in msg


@pytest.mark.parametrize(
    "value, text",
    [
        (1.0, "1"),
        (250.0, "250"),
        (1e20, "1" + "0" * 20),
        (1e23, "1" + "0" * 23),
        (1e-7, "0.0000001"),
        (0.1, "0.1"),
        (-2.5, "-2.5"),
        (-0.0, "-0"),
        (0.0, "0"),
        (float("nan"), "NaN"),
        (-float("nan"), "NaN"),
        (float("inf"), "inf"),
        (-float("inf"), "-inf"),
        (5e-324, "0." + "0" * 323 + "5"),
        (123, "123"),
        (-9, "-9"),
    ],
)
def test_number_text(value, text):
    n = ov.NumberLit(value)
    assert str(n) == text
    assert repr(n) == "NumberLit(value=" + text + ")"


def _positional(r: str) -> str:
    """Python's shortest repr laid out without an exponent."""
    sign = "-" if r.startswith("-") else ""
    r = r.lstrip("-")
    if "e" in r:
        mant, exp = r.split("e")
        exp = int(exp)
    else:
        mant, exp = r, 0
    if "." in mant:
        ip, fp = mant.split(".")
    else:
        ip, fp = mant, ""
    digits = (ip + fp).lstrip("0") or "0"
    point = len(ip) + exp  # position of the decimal point within ip+fp
    lead = len(ip + fp) - len((ip + fp).lstrip("0"))
    point -= lead
    digits = digits.rstrip("0") or "0"
    if digits == "0":
        return sign + "0"
    if point >= len(digits):
        return sign + digits + "0" * (point - len(digits))
    if point > 0:
        return sign + digits[:point] + "." + digits[point:]
    return sign + "0." + "0" * (-point) + digits


def test_float_text_matches_shortest_repr_for_random_doubles():
    rng = random.Random(1234)
    for _ in range(20000):
        bits = rng.getrandbits(64)
        v = struct.unpack("<d", struct.pack("<Q", bits))[0]
        if math.isnan(v) or math.isinf(v):
            continue
        text = str(ov.NumberLit(v))
        assert float(text) == v
        assert text == _positional(repr(v)), repr(v)


@pytest.mark.parametrize(
    "value, latex",
    [(-2, "(-2)"), (2, "2"), (-0.0, "(-0)"), (0.5, "0.5"), (-float("inf"), "(-inf)")],
)
def test_latex_text_has_no_display_wrapper(value, latex):
    assert ov.NumberLit(value)._repr_latex_() == latex


def test_number_lit_has_no_set_latex():
    assert not hasattr(ov.NumberLit(1), "set_latex")


@pytest.mark.parametrize(
    "value, expected",
    [(I64_MIN, I64_MIN), (0.0, -0.0), (5, -5), (-2.5, 2.5), (float("inf"), -float("inf"))],
)
def test_negation(value, expected):
    n = -ov.NumberLit(value)
    assert isinstance(n, ov.NumberLit)
    assert n.value == expected
    assert math.copysign(1, n.value) == math.copysign(1, expected)
    assert type(n.value) is type(value)


def test_negative_zero_keeps_float_dtype():
    assert (-ov.NumberLit(0.0)).dtype == ov.DataType.FLOAT


def test_truth_value_is_refused():
    with pytest.raises(TypeError) as e:
        bool(ov.NumberLit(0))
    assert str(e.value) == "Converting NumberLit to boolean is unsupported to avoid ambiguity and unexpected behavior."


def test_not_hashable_and_equality_builds_a_node():
    with pytest.raises(TypeError):
        hash(ov.NumberLit(1))
    assert type(ov.NumberLit(1) == ov.NumberLit(1)).__name__ == "EqualOp"


class TestDataType:
    def test_members(self):
        assert ov.DataType.FLOAT is ov.DataType.FLOAT
        assert repr(ov.DataType.FLOAT) == "DataType.FLOAT"
        assert str(ov.DataType.INTEGER) == "DataType.INTEGER"
        assert int(ov.DataType.INTEGER) == 1
        assert int(ov.DataType.FLOAT) == 0

    @pytest.mark.parametrize(
        "left, right, equal",
        [
            (ov.DataType.INTEGER, 1, True),
            (ov.DataType.FLOAT, 0, True),
            (ov.DataType.INTEGER, True, True),
            (ov.DataType.FLOAT, ov.DataType.FLOAT, True),
            (ov.DataType.FLOAT, ov.DataType.INTEGER, False),
            (ov.DataType.FLOAT, "FLOAT", False),
            (ov.DataType.FLOAT, 1, False),
        ],
    )
    def test_equality(self, left, right, equal):
        assert (left == right) is equal
        assert (left != right) is (not equal)

    def test_ordering_and_hash_are_refused(self):
        with pytest.raises(TypeError):
            ov.DataType.FLOAT < ov.DataType.INTEGER
        with pytest.raises(TypeError):
            hash(ov.DataType.FLOAT)

    def test_dtype_results_are_new_objects(self):
        assert ov.NumberLit(3).dtype == ov.DataType.INTEGER
        assert ov.NumberLit(3).dtype is not ov.DataType.INTEGER
