import math

import pytest

import orvalis as ov

NAN = float("nan")
INF = float("inf")


def test_class_surface():
    assert ov.SolvingTime.__module__ == "orvalis"
    assert ov.SolvingTime.__text_signature__ == "(preprocess=None, solve=None, postprocess=None)"
    assert ov.SolvingTime.__doc__ == (
        "A class for storing time to solve a problem.\n"
        "\n"
        "Attributes\n"
        "-----------\n"
        "- `preprocess` (`float`, optional): Time to preprocess the problem. Defaults to None.\n"
        "- `solve` (`float`, optional): Time to solve the problem. Defaults to None.\n"
        "- `postprocess` (`float`, optional): Time to postprocess the problem. Defaults to None."
    )


@pytest.mark.parametrize(
    "method, signature, doc",
    [
        (
            "to_dict",
            "($self)",
            'Convert into a dict.\n\nReturns\n--------\n`dict`: A dict with keys "preprocess", "solve", and "postprocess".',
        ),
        (
            "from_dict",
            "(dict)",
            "Create a `SolvingTime` object from the given dict.\n\n"
            'If a key is not one of "preprocess", "solve", or "postprocess", the value is ignored.\n\n'
            "Args\n-----\n`dict` (`dict`): A dict.\n\nReturns\n--------\nA `SolvingTime` object.",
        ),
        (
            "to_json",
            "($self)",
            "Serialize the `SolvingTime` object into a JSON string.\n\nReturns\n--------\n`str`: A JSON string.\n\n"
            "Note\n-----\nA numpy array is serialized into a list.",
        ),
        (
            "from_json",
            "(json)",
            "Create a `SolvingTime` object from the JSON string.\n\nArgs\n-----\n`json` (`str`): A JSON string.\n\n"
            "Returns\n--------\n`SolvingTime`: A `SolvingTime` object.",
        ),
    ],
)
def test_method_documentation(method, signature, doc):
    m = getattr(ov.SolvingTime, method)
    assert m.__text_signature__ == signature
    assert m.__doc__ == doc


def test_defaults():
    t = ov.SolvingTime()
    assert (t.preprocess, t.solve, t.postprocess) == (None, None, None)
    assert str(t) == repr(t) == "SolvingTime(preprocess=None, solve=None, postprocess=None)"
    assert t.to_dict() == {"preprocess": None, "solve": None, "postprocess": None}
    assert list(t.to_dict()) == ["preprocess", "solve", "postprocess"]
    assert t.to_json() == '{"preprocess":null,"solve":null,"postprocess":null}'


def test_positional_and_keyword_arguments():
    t = ov.SolvingTime(1, postprocess=2.5)
    assert t.preprocess == 1.0 and type(t.preprocess) is float
    assert t.solve is None
    assert t.postprocess == 2.5


@pytest.mark.parametrize(
    "value, text, json_text",
    [
        (1.0, "1", "1.0"),
        (1, "1", "1.0"),
        (True, "1", "1.0"),
        (2.5, "2.5", "2.5"),
        (1e20, "1" + "0" * 20, "1e20"),
        (1e15, "1" + "0" * 15, "1000000000000000.0"),
        (1e16, "1" + "0" * 16, "1e16"),
        (1.2345678901234568e17, "123456789012345680", "1.2345678901234568e17"),
        (123.456, "123.456", "123.456"),
        (0.25, "0.25", "0.25"),
        (1e-5, "0.00001", "0.00001"),
        (1e-7, "0.0000001", "1e-7"),
        (1.5e-7, "0.00000015", "1.5e-7"),
        (0.0, "0", "0.0"),
        (-0.0, "-0", "-0.0"),
        (-3.5, "-3.5", "-3.5"),
        (NAN, "NaN", "null"),
        (INF, "inf", "null"),
        (-INF, "-inf", "null"),
    ],
)
def test_text_and_json_numbers(value, text, json_text):
    t = ov.SolvingTime(preprocess=value)
    assert str(t) == f"SolvingTime(preprocess={text}, solve=None, postprocess=None)"
    assert t.to_json() == f'{{"preprocess":{json_text},"solve":null,"postprocess":null}}'


def test_text_example():
    assert str(ov.SolvingTime(preprocess=1.5)) == "SolvingTime(preprocess=1.5, solve=None, postprocess=None)"


@pytest.mark.parametrize("value", ["1", [1], object()])
def test_unconvertible_argument(value):
    with pytest.raises(TypeError, match="^argument 'preprocess': "):
        ov.SolvingTime(value)


def test_string_argument_message():
    with pytest.raises(TypeError) as e:
        ov.SolvingTime(solve="a")
    assert str(e.value) == "argument 'solve': must be real number, not str"


def test_argument_count_and_unknown_keyword():
    with pytest.raises(TypeError):
        ov.SolvingTime(1, 2, 3, 4)
    with pytest.raises(TypeError, match="unexpected keyword argument 'total'"):
        ov.SolvingTime(total=1)


def test_setters():
    t = ov.SolvingTime(1, 2, 3)
    t.solve = None
    assert t.solve is None
    t.postprocess = 7
    assert t.postprocess == 7.0
    with pytest.raises(TypeError, match="^argument 'preprocess': "):
        t.preprocess = "x"
    assert t.preprocess == 1.0
    with pytest.raises(AttributeError) as e:
        del t.solve
    assert str(e.value) == "can't delete attribute"


def test_equality():
    assert ov.SolvingTime(1, None, 2) == ov.SolvingTime(1.0, None, 2.0)
    assert ov.SolvingTime(1) != ov.SolvingTime(1, 0)
    assert ov.SolvingTime(0.0) == ov.SolvingTime(-0.0)
    assert ov.SolvingTime(NAN) != ov.SolvingTime(NAN)
    assert not (ov.SolvingTime(NAN) == ov.SolvingTime(NAN))
    assert (ov.SolvingTime() == 1) is False
    assert (ov.SolvingTime() != 1) is True


@pytest.mark.parametrize("op", ["<", "<=", ">", ">="])
def test_orderings_raise(op):
    a, b = ov.SolvingTime(), ov.SolvingTime()
    with pytest.raises(TypeError) as e:
        eval(f"a {op} b")
    assert str(e.value) == f"Comparison '{op}' not supported for SolvingTime"


def test_ordering_with_another_type_is_the_host_error():
    with pytest.raises(TypeError, match="not supported between instances"):
        ov.SolvingTime() < 1


def test_unhashable():
    with pytest.raises(TypeError):
        hash(ov.SolvingTime())


def test_from_dict():
    assert ov.SolvingTime.from_dict({}) == ov.SolvingTime()
    t = ov.SolvingTime.from_dict({"solve": 2, "extra": "ignored", "preprocess": None})
    assert t.solve == 2.0 and t.preprocess is None and t.postprocess is None


def test_from_dict_refuses_non_dict():
    with pytest.raises(TypeError) as e:
        ov.SolvingTime.from_dict([])
    assert str(e.value) == "argument 'dict': 'list' object cannot be converted to 'PyDict'"


def test_from_dict_value_error_is_unprefixed():
    with pytest.raises(TypeError) as e:
        ov.SolvingTime.from_dict({"solve": "a"})
    assert str(e.value) == "must be real number, not str"


def test_from_dict_accepts_dict_subclass():
    class D(dict):
        pass

    assert ov.SolvingTime.from_dict(D(postprocess=3)).postprocess == 3.0


@pytest.mark.parametrize(
    "text, expected",
    [
        ("{}", (None, None, None)),
        ("[1, null, 2]", (1.0, None, 2.0)),
        (' \t\n{"solve": 3, "other": [1, {"a": null}]} \r\n', (None, 3.0, None)),
        ('{"postprocess":-1.5e2}', (None, None, -150.0)),
        ("[null,null,null]", (None, None, None)),
    ],
)
def test_from_json(text, expected):
    t = ov.SolvingTime.from_json(text)
    assert (t.preprocess, t.solve, t.postprocess) == expected


@pytest.mark.parametrize(
    "text, message",
    [
        ("[1]", "invalid length 1, expected struct PySolvingTime with 3 elements at line 1 column 3"),
        ("[]", "invalid length 0, expected struct PySolvingTime with 3 elements at line 1 column 2"),
        ("[1, 2, 3, 4]", "trailing characters at line 1 column 11"),
        ('{"solve":1,"solve":2}', "duplicate field `solve` at line 1 column 18"),
        ('{"solve":"a"}', 'invalid type: string "a", expected f64 at line 1 column 12'),
        ('{"solve":true}', "invalid type: boolean `true`, expected f64 at line 1 column 13"),
        ("{}x", "trailing characters at line 1 column 3"),
        ("5", "invalid type: integer `5`, expected struct PySolvingTime at line 1 column 1"),
        ("null", "invalid type: null, expected struct PySolvingTime at line 1 column 4"),
        ('{"solve":nul}', "expected ident at line 1 column 13"),
        ('{"solve":nul', "EOF while parsing a value at line 1 column 12"),
        ("", "EOF while parsing a value at line 1 column 0"),
        ('{\n  "solve": [1]\n}', "invalid type: sequence, expected f64 at line 2 column 11"),
    ],
)
def test_from_json_errors(text, message):
    with pytest.raises(ValueError) as e:
        ov.SolvingTime.from_json(text)
    assert str(e.value) == message


def test_from_json_refuses_non_str():
    with pytest.raises(TypeError) as e:
        ov.SolvingTime.from_json(b"{}")
    assert str(e.value) == "argument 'json': 'bytes' object cannot be converted to 'PyString'"


@pytest.mark.parametrize("value", [1.5, 0.1, 1e300, 5e-324, -2.0, 1e16, 123456789.123])
def test_json_round_trip(value):
    t = ov.SolvingTime(value, None, value)
    assert ov.SolvingTime.from_json(t.to_json()) == t
    assert ov.SolvingTime.from_dict(t.to_dict()) == t


def test_non_finite_values_survive_the_dict_but_not_the_json():
    t = ov.SolvingTime(NAN, INF, -INF)
    d = t.to_dict()
    assert math.isnan(d["preprocess"]) and d["solve"] == INF and d["postprocess"] == -INF
    back = ov.SolvingTime.from_json(t.to_json())
    assert back == ov.SolvingTime()
