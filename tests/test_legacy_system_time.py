import pytest

import orvalis as ov

FIELDS = [
    "post_problem_and_instance_data",
    "request_queue",
    "fetch_problem_and_instance_data",
    "fetch_result",
    "deserialize_solution",
]

EMPTY_TEXT = (
    "SystemTime(post_problem_and_instance_data=None, request_queue=None, fetch_problem_and_instance_data=None, "
    "fetch_result=None, deserialize_solution=None)"
)


def test_class_surface():
    assert ov.SystemTime.__module__ == "orvalis"
    assert ov.SystemTime.__text_signature__ == (
        "(post_problem_and_instance_data=None, request_queue=None, fetch_problem_and_instance_data=None, "
        "fetch_result=None, deserialize_solution=None)"
    )
    assert ov.SystemTime.__doc__.splitlines() == [
        "A class for storing time of corvane running.",
        "",
        "Attributes",
        "-----------",
        "- `post_problem_and_instance_data` (`float`, optional): Time to upload problem and instance_data to blob. "
        "Defaults to None.",
        "- `request_queue` (`float`, optional): Time to send request to queue. Defaults to None.",
        "- `fetch_problem_and_instance_data` (`float`, optional): Time to fetch problme and instance_data from blob. "
        "Defaults to None.",
        "- `fetch_result` (`float`, optional): Time to fetch result. Defaults to None.",
        "- `deserialize_solution` (`float`, optional): Time to deserialize json object. Defaults to None.",
    ]
    assert ov.SystemTime.to_dict.__doc__.endswith("`dict`: A dict whose keys are name of the SystemTime's fields.")
    assert "the value value is ignored." in ov.SystemTime.from_dict.__doc__


def test_defaults():
    t = ov.SystemTime()
    assert all(getattr(t, f) is None for f in FIELDS)
    assert str(t) == repr(t) == EMPTY_TEXT
    assert list(t.to_dict()) == FIELDS
    assert t.to_json() == (
        '{"post_problem_and_instance_data":null,"request_queue":null,"fetch_problem_and_instance_data":null,'
        '"fetch_result":null,"deserialize_solution":null}'
    )


def test_positional_order():
    t = ov.SystemTime(1, 2, 3, 4, 5)
    assert [getattr(t, f) for f in FIELDS] == [1.0, 2.0, 3.0, 4.0, 5.0]


def test_fetch_result():
    t = ov.SystemTime(fetch_result=3)
    assert "fetch_result=3," in str(t)
    assert '"fetch_result":3.0' in t.to_json()


def test_json_example():
    assert ov.SystemTime(0.5).to_json() == (
        '{"post_problem_and_instance_data":0.5,"request_queue":null,"fetch_problem_and_instance_data":null,'
        '"fetch_result":null,"deserialize_solution":null}'
    )


@pytest.mark.parametrize("field", FIELDS)
def test_each_property(field):
    t = ov.SystemTime()
    setattr(t, field, 2)
    assert getattr(t, field) == 2.0
    assert t != ov.SystemTime()
    assert ov.SystemTime.from_json(t.to_json()) == t
    with pytest.raises(TypeError, match=f"^argument '{field}': "):
        setattr(t, field, "x")
    with pytest.raises(AttributeError, match="can't delete attribute"):
        delattr(t, field)


@pytest.mark.parametrize(
    "text, message",
    [
        ("[1, 2, 3, 4]", "invalid length 4, expected struct PySystemTime with 5 elements at line 1 column 12"),
        ("[1, 2, 3, 4, 5, 6]", "trailing characters at line 1 column 17"),
        ('"x"', 'invalid type: string "x", expected struct PySystemTime at line 1 column 3'),
        ('{"fetch_result":1,"fetch_result":1}', "duplicate field `fetch_result` at line 1 column 32"),
    ],
)
def test_from_json_errors(text, message):
    with pytest.raises(ValueError) as e:
        ov.SystemTime.from_json(text)
    assert str(e.value) == message


def test_from_dict_with_one_key():
    t = ov.SystemTime.from_dict({"request_queue": 1.25})
    assert t.request_queue == 1.25
    assert [getattr(t, f) for f in FIELDS if f != "request_queue"] == [None] * 4


def test_comparisons():
    assert ov.SystemTime(1) == ov.SystemTime(1)
    assert ov.SystemTime(1) != ov.SolvingTime(1)
    with pytest.raises(TypeError) as e:
        ov.SystemTime() < ov.SystemTime()
    assert str(e.value) == "Comparison '<' not supported for SystemTime"
    with pytest.raises(TypeError):
        hash(ov.SystemTime())
