import decimal
import math

import numpy as np
import pytest

import orvalis as ov

ex = ov.experimental


def info(value):
    """An info value through the constructor path: converted, then read back."""
    return ex.SampleSet(set_info={"k": value}).set_info["k"]


def shown(value):
    """The text of an info value inside a set's text form."""
    text = repr(ex.SampleSet(set_id="", set_info={"k": value}))
    start = text.index('set_info={"k": ') + len('set_info={"k": ')
    end = text.index("}, run_info=")
    return text[start:end]


class Indexable:
    def __index__(self):
        return 7


class Floatable:
    def __float__(self):
        return 2.5


@pytest.mark.parametrize(
    "value, expected",
    [
        (None, None),
        ("text", "text"),
        (True, 1),
        (False, 0),
        (-(2**63), -(2**63)),
        (2**63, 9223372036854775808.0),
        (1.5, 1.5),
        (Indexable(), 7),
        (Floatable(), 2.5),
        (np.int64(3), 3),
        (np.float32(0.5), 0.5),
        ((1, 2), [1, 2]),
        ((), []),
        (range(3), [0, 1, 2]),
        (b"ab", [97, 98]),
        (np.array([1.0, 2.0]), [1.0, 2.0]),
        (np.array(1.0), 1.0),
        ({"a": [None, {"b": 1.0}]}, {"a": [None, {"b": 1.0}]}),
    ],
)
def test_conversion_from_python(value, expected):
    got = info(value)
    assert got == expected
    assert type(got) is type(expected)


def test_conversion_order_gives_int_before_float():
    assert type(info(np.int64(3))) is int
    assert type(info(decimal.Decimal("1.5"))) is float


@pytest.mark.parametrize(
    "value, type_name",
    [
        ({1, 2}, "set"),
        ([1, {2}], "list"),
        ({1: "a"}, "dict"),
        ({"a": object()}, "dict"),
        (object(), "object"),
        (10**400, "int"),
        ("\ud800", "str"),
        (ex.VarType.BINARY, "orvalis.experimental.VarType"),
    ],
)
def test_unsupported_values(value, type_name):
    with pytest.raises(TypeError) as e:
        ex.SampleSet(set_info={"k": value})
    assert str(e.value) == "argument 'set_info': Unsupported type: " + type_name


@pytest.mark.parametrize(
    "value, text",
    [
        (None, "null"),
        ('a"b\nc', '"a"b\nc"'),
        (-12, "-12"),
        (1.0, "1"),
        (-0.0, "-0"),
        (1e20, "1" + "0" * 20),
        (1.5e-7, "0.00000015"),
        (float("nan"), "NaN"),
        (float("-inf"), "-inf"),
        ([1, None, "x"], '[1, null, "x"]'),
        ([], "[]"),
        ({}, "{}"),
        ({"q": {"x": 1.0}}, '{"q": {"x": 1}}'),
        ({"q": 'a"'}, '{"q": "a""}'),
    ],
)
def test_text_forms(value, text):
    assert shown(value) == text


def test_top_level_entries_are_sorted():
    text = repr(ex.SampleSet(set_info={"b": 1, "a": 2, "B": 3, "ab": 4}))
    assert 'set_info={"B": 3, "a": 2, "ab": 4, "b": 1}' in text


def test_getters_build_new_objects():
    s = ex.SampleSet(set_info={"k": [1, {"a": 2}]})
    got = s.set_info
    got["k"].append(3)
    got["k"][1]["a"] = 5
    assert s.set_info == {"k": [1, {"a": 2}]}
    assert s.set_info is not s.set_info


def test_equality_by_variant():
    def make(value):
        return ex.Sample(run_id="r", run_info={"k": value})

    assert make([1, "x", None]) == make((1, "x", None))
    assert make(1) != make(1.0)
    assert make(0.0) == make(-0.0)
    assert make(math.nan) != make(math.nan)
    assert make({"a": 1, "b": 2}) == make({"b": 2, "a": 1})
    assert make([1]) != make([1, 1])


def test_dictionary_form_writes_plain_values():
    s = ex.Sample(run_id="r", run_info={"n": None, "l": (1, "a"), "m": {"x": 1.5}})
    d = s.to_dict()["run_info"]
    assert d == {"n": None, "l": [1, "a"], "m": {"x": 1.5}}
    assert ex.Sample.from_dict(s.to_dict()) == s


@pytest.mark.parametrize(
    "value, expected",
    [((1, 2), [1, 2]), ((), []), (None, None), (2.5, 2.5), (3, 3), ({"a": [{}]}, {"a": [{}]})],
)
def test_dictionary_form_reads_values(value, expected):
    d = ex.Sample(run_id="r").to_dict()
    d["run_info"] = {"k": value}
    got = ex.Sample.from_dict(d).run_info["k"]
    assert got == expected and type(got) is type(expected)


def test_constructors_and_reader_differ_on_booleans():
    assert info(True) == 1
    d = ex.Sample(run_id="r").to_dict()
    d["run_info"] = {"k": True}
    with pytest.raises(RuntimeError) as e:
        ex.Sample.from_dict(d)
    assert str(e.value) == "data did not match any variant of untagged enum InfoValue"


def test_deeply_nested_values_do_not_crash():
    deep = []
    for _ in range(200_000):
        deep = [deep]
    with pytest.raises(RecursionError):
        ex.SampleSet(set_info={"k": deep})
    cyclic = {}
    cyclic["self"] = cyclic
    with pytest.raises(RecursionError):
        ex.SampleSet(set_info={"k": cyclic})


def test_moderately_nested_values_round_trip():
    deep = 1
    for _ in range(500):
        deep = [deep]
    s = ex.SampleSet(set_info={"k": deep})
    assert s.set_info["k"] == deep
    assert ex.SampleSet.from_dict(s.to_dict()) == s
    assert str(s).count("[") == 501
