import numpy as np
import pytest

import orvalis as ov

r = ov.range
U64_MAX = 2**64 - 1

NAMES = ["at_least", "at_most", "open", "open_closed", "closed_open", "closed", "greater_than", "less_than"]


def inc(v):
    return {"Included": v}


def exc(v):
    return {"Excluded": v}


UNB = "Unbounded"


def test_module_layout():
    assert r.__name__ == "range"
    assert r.value.__name__ == "value"
    assert r.size.__name__ == "size"
    for module in (r, r.value, r.size):
        assert sorted(n for n in dir(module) if not n.startswith("_") and n not in ("value", "size")) == sorted(NAMES)


@pytest.mark.parametrize(
    "name, auto, sub",
    [
        ("at_least", "(bd)", "(arg)"),
        ("at_most", "(bd)", "(bd)"),
        ("open", "(lb, ub)", "(lb, ub)"),
        ("open_closed", "(lb, ub)", "(lb, ub)"),
        ("closed_open", "(lb, ub)", "(lb, ub)"),
        ("closed", "(lb, ub)", "(lb, ub)"),
        ("greater_than", "(bd)", "(arg)"),
        ("less_than", "(bd)", "(bd)"),
    ],
)
def test_text_signatures(name, auto, sub):
    assert getattr(r, name).__text_signature__ == auto
    assert getattr(r.value, name).__text_signature__ == sub
    assert getattr(r.size, name).__text_signature__ == sub


def test_docstrings():
    assert r.at_most.__doc__ == (
        r"`at_most(ub)` returns a closed interval $(-\infty, \mathtt{ub}]$; that is, "
        r"$x \in \mathtt{at\_most(ub)} \iff x \leq \mathtt{ub}$."
    )
    assert r.less_than.__doc__.endswith("For size range, it is same as the python's standard `range(ub)` function.")
    assert r.closed_open.__doc__.endswith(
        "For size range, it is same as the python's standard `range(lb, ub)` function."
    )
    assert "a upper half-open interval" in r.closed_open.__doc__
    assert "a lower half-open interval" in r.open_closed.__doc__
    for name in NAMES:
        assert getattr(r.size, name).__doc__ == getattr(r, name).__doc__ == getattr(r.value, name).__doc__


@pytest.mark.parametrize(
    "name, args, start, end",
    [
        ("at_most", (3,), UNB, inc(3)),
        ("less_than", (3,), UNB, exc(3)),
        ("at_least", (3,), inc(3), UNB),
        ("greater_than", (3,), exc(3), UNB),
        ("closed", (1, 5), inc(1), inc(5)),
        ("open", (1, 5), exc(1), exc(5)),
        ("closed_open", (1, 5), inc(1), exc(5)),
        ("open_closed", (1, 5), exc(1), inc(5)),
    ],
)
def test_interval_kinds(name, args, start, end):
    assert getattr(r.size, name)(*args) == {"start": start, "end": end}
    assert getattr(r, name)(*args) == {"start": start, "end": end}
    as_float = {k: (v if v == UNB else {kk: float(vv) for kk, vv in v.items()}) for k, v in (("start", start), ("end", end))}
    value = getattr(r.value, name)(*args)
    assert value == as_float
    for bound in value.values():
        if bound != UNB:
            assert all(type(v) is float for v in bound.values())


def test_key_order_and_types():
    d = r.size.closed_open(1, 5)
    assert list(d) == ["start", "end"]
    assert type(d["start"]["Included"]) is int
    assert r.value.at_most(3) == {"start": "Unbounded", "end": {"Included": 3.0}}
    assert type(r.value.at_most(3)["end"]["Included"]) is float


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: r.at_most(3), {"start": UNB, "end": inc(3)}),
        (lambda: r.at_most(3.0), {"start": UNB, "end": inc(3)}),
        (lambda: r.at_most(2.5), {"start": UNB, "end": inc(2.5)}),
        (lambda: r.at_most(-3), {"start": UNB, "end": inc(-3.0)}),
        (lambda: r.at_most(-0.0), {"start": UNB, "end": inc(0)}),
        (lambda: r.at_most(True), {"start": UNB, "end": inc(1)}),
        (lambda: r.at_most(2**64), {"start": UNB, "end": inc(U64_MAX)}),
        (lambda: r.at_most(2.0**64), {"start": UNB, "end": inc(U64_MAX)}),
        (lambda: r.at_most(2**65), {"start": UNB, "end": inc(2.0**65)}),
        (lambda: r.closed(1, 2.5), {"start": inc(1.0), "end": inc(2.5)}),
        (lambda: r.closed(1, 2.0), {"start": inc(1), "end": inc(2)}),
        (lambda: r.closed(-1, 2), {"start": inc(-1.0), "end": inc(2.0)}),
        (lambda: r.closed(5, 1), {"start": inc(5), "end": inc(1)}),
        (lambda: r.less_than(0), {"start": UNB, "end": exc(0)}),
        (lambda: r.at_least(bd=1), {"start": inc(1), "end": UNB}),
        (lambda: r.value.at_least(arg=1), {"start": inc(1.0), "end": UNB}),
        (lambda: r.size.greater_than(arg=2), {"start": exc(2), "end": UNB}),
        (lambda: r.size.closed(ub=3, lb=1), {"start": inc(1), "end": inc(3)}),
        (lambda: r.size.at_most(np.int64(3)), {"start": UNB, "end": inc(3)}),
        (lambda: r.size.at_most(U64_MAX), {"start": UNB, "end": inc(U64_MAX)}),
        (lambda: r.value.at_most(np.float32(0.5)), {"start": UNB, "end": inc(0.5)}),
        (lambda: r.at_most(np.int64(4)), {"start": UNB, "end": inc(4)}),
        (lambda: r.at_most(np.float64(4.5)), {"start": UNB, "end": inc(4.5)}),
    ],
)
def test_number_types(call, expected):
    got = call()
    assert got == expected
    for key in ("start", "end"):
        if expected[key] != UNB:
            assert [type(v) for v in got[key].values()] == [type(v) for v in expected[key].values()]


def test_range_nan_bound_is_a_value_range():
    end = r.at_most(float("nan"))["end"]["Included"]
    assert end != end


@pytest.mark.parametrize(
    "call, exc_type, message",
    [
        (lambda: r.at_most("3"), TypeError, "argument 'bd': Expected int or float."),
        (lambda: r.at_most(None), TypeError, "argument 'bd': Expected int or float."),
        (lambda: r.closed(1, [2]), TypeError, "argument 'ub': Expected int or float."),
        (lambda: r.at_most(10**400), TypeError, "argument 'bd': Expected int or float."),
        (lambda: r.size.at_most(-1), OverflowError, "can't convert negative int to unsigned"),
        (lambda: r.size.at_most(2**64), OverflowError, None),
        (lambda: r.size.at_least(1.5), TypeError, "argument 'arg': 'float' object cannot be interpreted as an integer"),
        (lambda: r.size.closed("1", 2), TypeError, "argument 'lb': 'str' object cannot be interpreted as an integer"),
        (lambda: r.value.at_least("x"), TypeError, "argument 'arg': must be real number, not str"),
        (lambda: r.value.closed(1, None), TypeError, "argument 'ub': must be real number, not NoneType"),
        (lambda: r.value.at_least(bd=1), TypeError, "at_least() got an unexpected keyword argument 'bd'"),
        (lambda: r.closed(1), TypeError, "closed() missing 1 required positional argument: 'ub'"),
        (lambda: r.at_most(1, 2), TypeError, None),
    ],
)
def test_errors(call, exc_type, message):
    with pytest.raises(exc_type) as info:
        call()
    assert type(info.value) is exc_type
    if message is not None:
        assert str(info.value) == message
