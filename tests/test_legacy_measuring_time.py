import pytest

import orvalis as ov

NAN = float("nan")

EMPTY_TEXT = (
    "MeasuringTime(solve=SolvingTime(preprocess=None, solve=None, postprocess=None), "
    "system=SystemTime(post_problem_and_instance_data=None, request_queue=None, "
    "fetch_problem_and_instance_data=None, fetch_result=None, deserialize_solution=None), total=None)"
)
EMPTY_JSON = (
    '{"solve":{"preprocess":null,"solve":null,"postprocess":null},'
    '"system":{"post_problem_and_instance_data":null,"request_queue":null,"fetch_problem_and_instance_data":null,'
    '"fetch_result":null,"deserialize_solution":null},"total":null}'
)


def test_class_surface():
    assert ov.MeasuringTime.__text_signature__ == "(solve=None, system=None, total=None)"
    assert ov.MeasuringTime.__doc__ == (
        "A class for storing time to be measured.\n"
        "\n"
        "Attributes\n"
        "-----------\n"
        "- `solve` (`SolvingTime`): Time to solve the problem.\n"
        "- `system` (`SystemTime`): Time to measure system time.\n"
        "- `total` (`float`, optional): Total time to solve the problem. Defaults to None."
    )
    assert ov.MeasuringTime.from_json.__doc__.startswith("Create a `MeasuringTime` object from the JSON string.")


def test_empty():
    m = ov.MeasuringTime()
    assert m == ov.MeasuringTime(ov.SolvingTime(), ov.SystemTime(), None)
    assert str(m) == repr(m) == EMPTY_TEXT
    assert m.to_json() == EMPTY_JSON
    assert m.to_dict() == {
        "solve": {"preprocess": None, "solve": None, "postprocess": None},
        "system": {
            "post_problem_and_instance_data": None,
            "request_queue": None,
            "fetch_problem_and_instance_data": None,
            "fetch_result": None,
            "deserialize_solution": None,
        },
        "total": None,
    }
    assert list(m.to_dict()) == ["solve", "system", "total"]


def test_getters_return_copies():
    m = ov.MeasuringTime(total=2)
    m.solve.preprocess = 1.0
    assert m.solve.preprocess is None
    m.solve = ov.SolvingTime(1.0)
    assert m.solve.preprocess == 1.0
    assert m.solve is not m.solve
    assert m.total == 2.0


def test_constructor_copies_its_arguments():
    s = ov.SolvingTime(1)
    m = ov.MeasuringTime(solve=s)
    s.preprocess = 5
    assert m.solve.preprocess == 1.0


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"solve": 1}, "argument 'solve': 'int' object cannot be converted to 'SolvingTime'"),
        ({"system": ov.SolvingTime()}, "argument 'system': 'SolvingTime' object cannot be converted to 'SystemTime'"),
        ({"total": "x"}, "argument 'total': must be real number, not str"),
    ],
)
def test_constructor_errors(kwargs, message):
    with pytest.raises(TypeError) as e:
        ov.MeasuringTime(**kwargs)
    assert str(e.value) == message


@pytest.mark.parametrize(
    "field, value, message",
    [
        ("solve", None, "argument 'solve': 'NoneType' object cannot be converted to 'SolvingTime'"),
        ("system", None, "argument 'system': 'NoneType' object cannot be converted to 'SystemTime'"),
        ("system", ov.SolvingTime(), "argument 'system': 'SolvingTime' object cannot be converted to 'SystemTime'"),
        ("total", [], "argument 'total': must be real number, not list"),
    ],
)
def test_setter_errors_leave_the_field(field, value, message):
    m = ov.MeasuringTime(ov.SolvingTime(1), ov.SystemTime(2), 3)
    before = getattr(m, field)
    with pytest.raises(TypeError) as e:
        setattr(m, field, value)
    assert str(e.value) == message
    assert getattr(m, field) == before


def test_total_setter_accepts_none():
    m = ov.MeasuringTime(total=3)
    m.total = None
    assert m.total is None
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del m.system


@pytest.mark.parametrize(
    "d, expected",
    [
        ({}, ov.MeasuringTime()),
        ({"total": 3}, ov.MeasuringTime(total=3.0)),
        ({"solve": {"solve": 1}, "other": 1}, ov.MeasuringTime(ov.SolvingTime(solve=1))),
        ({"system": {"fetch_result": 2}, "total": None}, ov.MeasuringTime(system=ov.SystemTime(fetch_result=2))),
    ],
)
def test_from_dict(d, expected):
    assert ov.MeasuringTime.from_dict(d) == expected


@pytest.mark.parametrize(
    "d, error, message",
    [
        ({"solve": None}, ValueError, "the value of the key 'solve' is not dict"),
        ({"system": [1]}, ValueError, "the value of the key 'system' is not dict"),
        ({"solve": {"solve": "a"}}, TypeError, "must be real number, not str"),
        ({"total": "a"}, TypeError, "must be real number, not str"),
    ],
)
def test_from_dict_errors(d, error, message):
    with pytest.raises(error) as e:
        ov.MeasuringTime.from_dict(d)
    assert str(e.value) == message


def test_from_dict_refuses_non_dict():
    with pytest.raises(TypeError, match="^argument 'dict': 'int' object cannot be converted to 'PyDict'$"):
        ov.MeasuringTime.from_dict(1)


@pytest.mark.parametrize(
    "text, expected",
    [
        ('{"solve":{},"system":{}}', ov.MeasuringTime()),
        ("[{}, {}, 2]", ov.MeasuringTime(total=2.0)),
        ("[[1, null, null], {}, null]", ov.MeasuringTime(ov.SolvingTime(1))),
        ('{"system":{},"x":[1,2],"solve":{"solve":4},"total":1e0}', ov.MeasuringTime(ov.SolvingTime(solve=4), total=1)),
    ],
)
def test_from_json(text, expected):
    assert ov.MeasuringTime.from_json(text) == expected


@pytest.mark.parametrize(
    "text, message",
    [
        ("{}", "missing field `solve` at line 1 column 2"),
        ('{"solve":{}}', "missing field `system` at line 1 column 12"),
        ('{"system":{}}', "missing field `solve` at line 1 column 13"),
        ('{"solve":null,"system":{}}', "invalid type: null, expected struct PySolvingTime at line 1 column 13"),
        ('{"solve":{},"system":null}', "invalid type: null, expected struct PySystemTime at line 1 column 25"),
        ("[{}, {}]", "invalid length 2, expected struct PyMeasuringTime with 3 elements at line 1 column 8"),
        ("[{}, {}, 1, 2]", "trailing characters at line 1 column 13"),
        ("1.5", "invalid type: floating point `1.5`, expected struct PyMeasuringTime at line 1 column 3"),
        ('{"solve":{},"solve":{}}', "duplicate field `solve` at line 1 column 19"),
    ],
)
def test_from_json_errors(text, message):
    with pytest.raises(ValueError) as e:
        ov.MeasuringTime.from_json(text)
    assert str(e.value) == message


def test_equality_covers_all_nine_values():
    base = ov.MeasuringTime(ov.SolvingTime(1, 2, 3), ov.SystemTime(4, 5, 6, 7, 8), 9)
    assert base == ov.MeasuringTime(ov.SolvingTime(1, 2, 3), ov.SystemTime(4, 5, 6, 7, 8), 9)
    other = ov.MeasuringTime(ov.SolvingTime(1, 2, 3), ov.SystemTime(4, 5, 6, 0, 8), 9)
    assert base != other
    assert ov.MeasuringTime(total=NAN) != ov.MeasuringTime(total=NAN)
    assert ov.MeasuringTime(ov.SolvingTime(NAN)) != ov.MeasuringTime(ov.SolvingTime(NAN))
    with pytest.raises(TypeError, match="^Comparison '>=' not supported for MeasuringTime$"):
        base >= other


def test_json_round_trip():
    m = ov.MeasuringTime(ov.SolvingTime(1.5, None, 0.25), ov.SystemTime(None, 3, None, None, 1e-9), 12.0)
    assert ov.MeasuringTime.from_json(m.to_json()) == m
    assert ov.MeasuringTime.from_dict(m.to_dict()) == m
    with_nan = ov.MeasuringTime(total=NAN)
    assert ov.MeasuringTime.from_json(with_nan.to_json()).total is None
