import math

import pytest

import orvalis as ov

ex = ov.experimental

SOLVING_FIELDS = ["compiling_time", "transpiling_time", "preprocess_time", "solving_time", "decoding_time",
                  "postprocess_time"]
SYSTEM_FIELDS = ["posting_time", "request_queuing_time", "fetching_problem_time", "fetching_result_time",
                 "deserialize_time"]

DEFAULT_SOLVING = ("SolvingTime(compiling_time=0, transpiling_time=0, preprocess_time=0, solving_time=0, "
                   "decoding_time=0, postprocess_time=0)")
DEFAULT_SYSTEM = ("SystemTime(posting_time=None, request_queuing_time=None, fetching_problem_time=None, "
                  "fetching_result_time=None, deserialize_time=None)")
DEFAULT_MEASURING = f"MeasuringTime(solving_time={DEFAULT_SOLVING}, system_time={DEFAULT_SYSTEM})"


def test_solving_time_defaults_and_total():
    t = ex.SolvingTime()
    assert [getattr(t, f) for f in SOLVING_FIELDS] == [0.0] * 6
    assert t.total() == 0.0
    assert str(t) == repr(t) == DEFAULT_SOLVING


def test_solving_time_positional_ints():
    t = ex.SolvingTime(1, 2)
    assert (t.compiling_time, t.transpiling_time) == (1.0, 2.0)
    assert type(t.compiling_time) is float
    assert t.total() == 3.0


def test_solving_time_total_adds_left_to_right():
    t = ex.SolvingTime(*[0.1, 0.2, 0.3, 0.4, 0.5, 0.6])
    assert t.total() == ((((0.1 + 0.2) + 0.3) + 0.4) + 0.5) + 0.6


def test_solving_time_keywords_in_order():
    t = ex.SolvingTime(**{f: float(i) for i, f in enumerate(SOLVING_FIELDS)})
    assert [getattr(t, f) for f in SOLVING_FIELDS] == [0.0, 1.0, 2.0, 3.0, 4.0, 5.0]


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"compiling_time": None}, "argument 'compiling_time': must be real number, not NoneType"),
        ({"solving_time": "1"}, "argument 'solving_time': must be real number, not str"),
        ({"decoding_time": [1]}, "argument 'decoding_time': must be real number, not list"),
    ],
)
def test_solving_time_refuses(kwargs, message):
    with pytest.raises(TypeError) as e:
        ex.SolvingTime(**kwargs)
    assert str(e.value) == message


def test_first_bad_parameter_is_reported():
    with pytest.raises(TypeError, match="^argument 'transpiling_time'"):
        ex.SolvingTime(0, None, None)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: ex.SolvingTime(foo=1), "SolvingTime.__new__() got an unexpected keyword argument 'foo'"),
        (lambda: ex.SolvingTime(1, 2, 3, 4, 5, 6, 7),
         "SolvingTime.__new__() takes from 0 to 6 positional arguments but 7 were given"),
        (lambda: ex.SystemTime(1, posting_time=1), "SystemTime.__new__() got multiple values for argument 'posting_time'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == message


def test_system_time_defaults():
    t = ex.SystemTime(posting_time=None)
    assert [getattr(t, f) for f in SYSTEM_FIELDS] == [None] * 5
    assert str(t) == repr(t) == DEFAULT_SYSTEM
    assert not hasattr(t, "total")


def test_system_time_single_field():
    t = ex.SystemTime(deserialize_time=0)
    assert t.deserialize_time == 0.0 and type(t.deserialize_time) is float
    assert t.posting_time is None
    assert str(t).endswith("deserialize_time=0)")


def test_system_time_refuses_text():
    with pytest.raises(TypeError) as e:
        ex.SystemTime(fetching_result_time="x")
    assert str(e.value) == "argument 'fetching_result_time': must be real number, not str"


def test_measuring_time_default():
    t = ex.MeasuringTime()
    assert str(t) == repr(t) == DEFAULT_MEASURING
    assert t.total() == 0.0
    assert str(ex.MeasuringTime(None, None)) == DEFAULT_MEASURING


def test_measuring_time_total_and_views():
    t = ex.MeasuringTime(solving_time=ex.SolvingTime(solving_time=2.5), system_time=ex.SystemTime(posting_time=1.0))
    assert t.total() == 3.5
    a, b = t.view_solving_time(), t.view_solving_time()
    assert a is not b and a != b
    assert a.solving_time == b.solving_time == 2.5
    assert t.view_system_time().posting_time == 1.0


def test_measuring_time_has_no_attributes():
    t = ex.MeasuringTime()
    assert not hasattr(t, "solving_time") and not hasattr(t, "system_time")


def test_measuring_time_copies_its_parts():
    solving = ex.SolvingTime(1.0)
    t = ex.MeasuringTime(solving)
    assert t.view_solving_time() is not solving


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"solving_time": 3}, "argument 'solving_time': 'int' object cannot be converted to 'SolvingTime'"),
        ({"system_time": ex.SolvingTime()},
         "argument 'system_time': 'SolvingTime' object cannot be converted to 'SystemTime'"),
    ],
)
def test_measuring_time_refuses(kwargs, message):
    with pytest.raises(TypeError) as e:
        ex.MeasuringTime(**kwargs)
    assert str(e.value) == message


def test_nan_in_present_field_makes_total_nan():
    nan = float("nan")
    assert math.isnan(ex.MeasuringTime(ex.SolvingTime(nan)).total())
    assert math.isnan(ex.MeasuringTime(system_time=ex.SystemTime(request_queuing_time=nan)).total())
    assert ex.MeasuringTime(system_time=ex.SystemTime()).total() == 0.0


@pytest.mark.parametrize(
    "value, text",
    [(1e20, "1" + "0" * 20), (-0.0, "-0"), (0.5, "0.5"), (1e-7, "0.0000001"), (float("inf"), "inf"),
     (float("nan"), "NaN")],
)
def test_float_texts(value, text):
    assert str(ex.SolvingTime(compiling_time=value)).startswith(f"SolvingTime(compiling_time={text}, ")
    assert str(ex.SystemTime(value)).startswith(f"SystemTime(posting_time={text}, ")


def test_read_only():
    t = ex.SolvingTime()
    with pytest.raises(AttributeError):
        t.compiling_time = 1.0
    with pytest.raises(AttributeError):
        ex.SystemTime().posting_time = 1.0


def test_no_equality_of_their_own():
    assert ex.SolvingTime() != ex.SolvingTime()
    t = ex.SystemTime()
    assert t == t
    assert hash(t) == hash(t)


def _run_times_of_concat(a, b):
    s1 = ex.SampleSet(run_times={"r": a})
    s2 = ex.SampleSet(run_times={"r": b})
    return ex.SampleSet.concat([s1, s2]).run_times["r"]


@pytest.mark.parametrize(
    "mine, theirs, expected",
    [(2.0, None, 2.0), (None, 1.0, 1.0), (None, None, None), (2.0, 1.5, 3.5)],
)
def test_addition_of_system_phases(mine, theirs, expected):
    a = ex.MeasuringTime(ex.SolvingTime(1.0, 2.0), ex.SystemTime(posting_time=mine))
    b = ex.MeasuringTime(ex.SolvingTime(0.5, 0.25), ex.SystemTime(posting_time=theirs))
    t = _run_times_of_concat(a, b)
    assert t.view_system_time().posting_time == expected
    assert t.view_solving_time().compiling_time == 1.5
    assert t.view_solving_time().transpiling_time == 2.25
