import math

import numpy as np
import pandas as pd
import pytest

import orvalis as ov

NAN = float("nan")
FIELDS = ["energy", "objective", "constraint_violations", "constraint_forall", "constraint_values", "penalty"]
EMPTY_JSON = (
    '{"energy":[],"objective":[],"constraint_violations":{},"constraint_forall":{},"constraint_values":[],'
    '"penalty":{}}'
)


def full():
    return ov.Evaluation(
        energy=[1.0, 2.0],
        objective=[3.5, 4.0],
        constraint_violations={"c": [0.0, 1.0]},
        constraint_forall={"c": [[0, 1], [2, 3]]},
        constraint_values=[{"c": [0.5, 0.0]}, {"c": [1.0, 2.0]}],
        penalty={"p": [0.25, 0.0]},
    )


def test_class_surface():
    assert ov.Evaluation.__text_signature__ == (
        "(energy=None, objective=None, constraint_violations=None, constraint_forall=None, constraint_values=None, "
        "penalty=None)"
    )
    assert ov.Evaluation.__doc__ == (
        "A class for evaluation.\n\nThe Evaluation class is to represent the result of evaluating a model.\n\n"
        "Attributes:\n    energy (numpy.ndarray): The value of energy of each sample.\n"
        "    objective (numpy.ndarray): The value of an objective function of each sample.\n"
        "    constraint_violations (dict[str, numpy.ndarray]): The constraint violation of each sample.\n"
        "    constraint_forall (dict[str, numpy.ndarray]): The constraint forall of each sample.\n"
        "    constraint_values (numpy.ndarray): The constraint value of each sample.\n"
        "    penalty (dict[str, numpy.ndarray]): The penalty of each sample."
    )
    assert ov.Evaluation.constraint_expr_values.__doc__ == (
        "Return the values for the each constraint.\n\nThe return value is a list of dictionaries.\n"
        "Each dictionary has the keys of the constraint names and the dictionary values.\n"
        "The dictionary values have the keys of the forall indices as tuple and the values for the forall indices.\n\n"
        "Returns:\n    A list of dictionaries."
    )
    assert ov.Evaluation.to_dict.__doc__ == (
        "Convert into a dict.\n\nReturns:\n    dict: A dict whose keys are name of the Evaluation's fields."
    )
    assert ov.Evaluation.from_dict.__doc__ == (
        "Create a Evaluation object from the given dict.\n\n"
        "If a key is not the name of the Evaluation fields, the value value is ignored.\n\n"
        "Args:\n    dict: A dict whose keys are name of the Evaluation fields."
    )
    assert ov.Evaluation.to_json.__doc__ == (
        "Serialize the Evaluation object into a JSON string.\n\nReturns:\n    str: A JSON string.\n\n"
        "Note:\n    A numpy array is converted into a list."
    )
    assert ov.Evaluation.from_json.__doc__ == (
        "Create a Evaluation object from the JSON string.\n\nArgs:\n    json (str): A JSON string.\n\n"
        "Returns:\n    Evaluation: An Evaluation object."
    )
    assert ov.Evaluation.to_pandas.__doc__ == (
        "Convert into a pandas DataFrame.\n\nReturns:\n    pandas.DataFrame: A pandas DataFrame."
    )
    assert ov.Evaluation.to_pandas.__text_signature__ == "($self)"
    assert ov.Evaluation.from_json.__text_signature__ == "(json)"


def test_empty():
    e = ov.Evaluation()
    assert str(e) == "Evaluation(energy=[], objective=[], constraint_violations={}, penalty={})"
    assert repr(e) == (
        "Evaluation(energy=[], objective=[], constraint_violations={}, constraint_forall={}, constraint_values=[], "
        "penalty={})"
    )
    assert e.to_json() == EMPTY_JSON
    assert e.constraint_expr_values == []
    assert e == ov.Evaluation(None, None, None, None, None, None)
    d = e.to_dict()
    assert list(d) == FIELDS
    assert d["energy"].dtype == np.float64 and d["energy"].shape == (0,)


def test_getters():
    e = full()
    assert e.energy.dtype == np.float64
    np.testing.assert_array_equal(e.energy, [1.0, 2.0])
    np.testing.assert_array_equal(e.objective, [3.5, 4.0])
    np.testing.assert_array_equal(e.constraint_violations["c"], [0.0, 1.0])
    forall = e.constraint_forall["c"]
    assert forall.dtype == np.uint64 and forall.shape == (2, 2)
    np.testing.assert_array_equal(forall, [[0, 1], [2, 3]])
    values = e.constraint_values
    assert isinstance(values, list) and len(values) == 2
    np.testing.assert_array_equal(values[1]["c"], [1.0, 2.0])
    np.testing.assert_array_equal(e.penalty["p"], [0.25, 0.0])


def test_getters_return_copies():
    e = full()
    e.energy[0] = 99.0
    e.constraint_violations["c"][0] = 99.0
    assert e.energy[0] == 1.0
    assert e.constraint_violations["c"][0] == 0.0
    assert e.energy is not e.energy


def test_constructor_copies():
    energy = np.array([1.0, 2.0])
    e = ov.Evaluation(energy=energy)
    energy[0] = 5.0
    assert e.energy[0] == 1.0


@pytest.mark.parametrize(
    "value, expected",
    [
        ((1, 2), [1.0, 2.0]),
        (np.array([1, 2], dtype=np.int32), [1.0, 2.0]),
        (np.array([0.5, 1.5]), [0.5, 1.5]),
        (np.arange(6.0)[::2], [0.0, 2.0, 4.0]),
        ([True, np.float32(0.5)], [1.0, 0.5]),
        (range(3), [0.0, 1.0, 2.0]),
    ],
)
def test_energy_accepts_sequences(value, expected):
    assert list(ov.Evaluation(energy=value).energy) == expected


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"energy": "12"}, TypeError, "argument 'energy': Can't extract `str` to `Vec`"),
        ({"energy": {1.0}}, TypeError, "argument 'energy': 'set' object cannot be converted to 'Sequence'"),
        ({"objective": (x for x in [1.0])}, TypeError,
         "argument 'objective': 'generator' object cannot be converted to 'Sequence'"),
        ({"objective": ["a"]}, TypeError, "argument 'objective': must be real number, not str"),
        ({"constraint_violations": [1]}, TypeError,
         "argument 'constraint_violations': 'list' object cannot be converted to 'PyDict'"),
        ({"penalty": {1: [1.0]}}, TypeError, "argument 'penalty': 'int' object cannot be converted to 'PyString'"),
        ({"penalty": {"p": "1"}}, TypeError, "argument 'penalty': Can't extract `str` to `Vec`"),
        ({"constraint_forall": {"c": [[-1]]}}, OverflowError, "can't convert negative int to unsigned"),
        ({"constraint_forall": {"c": [[1.0]]}}, TypeError,
         "argument 'constraint_forall': 'float' object cannot be interpreted as an integer"),
        ({"constraint_forall": {"c": ["01"]}}, TypeError, "argument 'constraint_forall': Can't extract `str` to `Vec`"),
        ({"constraint_values": {"c": [1.0]}}, TypeError,
         "argument 'constraint_values': 'dict' object cannot be converted to 'Sequence'"),
        ({"constraint_values": [[1.0]]}, TypeError,
         "argument 'constraint_values': 'list' object cannot be converted to 'PyDict'"),
    ],
)
def test_constructor_errors(kwargs, error, message):
    with pytest.raises(error) as e:
        ov.Evaluation(**kwargs)
    assert type(e.value) is error
    assert str(e.value) == message


@pytest.mark.parametrize(
    "field, value",
    [
        ("energy", [5.0]),
        ("objective", np.array([1.0, 2.0])),
        ("constraint_violations", {"a": [1.0]}),
        ("constraint_forall", {"a": [[1, 2]]}),
        ("constraint_values", [{"a": [1.0]}]),
        ("penalty", {"b": [0.0]}),
    ],
)
def test_setters(field, value):
    e = full()
    setattr(e, field, value)
    assert e != full()
    assert ov.Evaluation.from_json(e.to_json()) == e
    with pytest.raises(TypeError, match=f"^argument '{field}': "):
        setattr(e, field, "x")
    with pytest.raises(TypeError, match=f"^argument '{field}': "):
        setattr(e, field, None)
    assert ov.Evaluation.from_json(e.to_json()) == e
    with pytest.raises(AttributeError, match="can't delete attribute"):
        delattr(e, field)


def test_constraint_expr_values_is_read_only():
    with pytest.raises(AttributeError):
        full().constraint_expr_values = []


def test_forall_shapes():
    assert ov.Evaluation(constraint_forall={"c": []}).constraint_forall["c"].shape == (0, 0)
    assert ov.Evaluation(constraint_forall={"c": [[]]}).constraint_forall["c"].shape == (1, 0)


def test_ragged_forall_fails_in_getter_and_dict_but_not_json_or_table():
    e = ov.Evaluation(energy=[1.0], objective=[1.0], constraint_forall={"c": [[0, 1], [1]]})
    for get in (lambda: e.constraint_forall, e.to_dict):
        with pytest.raises(TypeError) as err:
            get()
        assert str(err.value) == "invalid length: 1, but expected 2"
    assert '"constraint_forall":{"c":[[0,1],[1]]}' in e.to_json()
    assert e.to_pandas()["constraint_forall"][0] == {"c": [[0, 1], [1]]}


def test_constraint_expr_values():
    e = ov.Evaluation(constraint_forall={"c": [[0], [1], [2]]},
                      constraint_values=[{"c": [5.0, 6.0]}, {"c": [7.0, 8.0, 9.0, 10.0], "d": [1.0]}])
    assert e.constraint_expr_values == [{"c": {(0,): 5.0, (1,): 6.0}}, {"c": {(0,): 7.0, (1,): 8.0, (2,): 9.0}}]


def test_constraint_expr_values_details():
    e = ov.Evaluation(constraint_forall={"b": [[], [1, 2]], "a": [[3], [3]]},
                      constraint_values=[{"a": [1.0, 2.0], "b": [3.0, 4.0]}])
    (sample,) = e.constraint_expr_values
    assert list(sample) == ["a", "b"]
    assert sample == {"a": {(3,): 2.0}, "b": {(): 3.0, (1, 2): 4.0}}
    no_forall = ov.Evaluation(constraint_values=[{"c": [1.0]}, {}])
    assert no_forall.constraint_expr_values == [{}, {}]


def test_constraint_expr_values_missing_name_raises():
    e = ov.Evaluation(constraint_forall={"c": [[0]]}, constraint_values=[{"c": [1.0]}, {"d": [1.0]}])
    with pytest.raises(KeyError):
        e.constraint_expr_values


def test_names_are_ordered_by_bytes():
    m = {"b": [1.0], "a": [2.0], "B": [3.0]}
    e = ov.Evaluation(energy=[1.0], objective=[1.0], constraint_violations=m, penalty=m, constraint_values=[m],
                      constraint_forall={"b": [[0]], "a": [[0]], "B": [[0]]})
    assert list(e.constraint_violations) == ["B", "a", "b"]
    assert list(e.constraint_forall) == ["B", "a", "b"]
    assert list(e.constraint_values[0]) == ["B", "a", "b"]
    assert 'constraint_violations={"B": [3.0], "a": [2.0], "b": [1.0]}' in str(e)
    assert '"penalty":{"B":[3.0],"a":[2.0],"b":[1.0]}' in e.to_json()
    columns = list(e.to_pandas().columns)
    assert columns[4:] == ["constraint_violation[B]", "constraint_violation[a]", "constraint_violation[b]",
                           "penalty[B]", "penalty[a]", "penalty[b]"]


def test_text_forms():
    e = ov.Evaluation(energy=[1.0, 2.0], objective=[3.5, 4.0], constraint_violations={"c": [0.0, 1.0]})
    assert str(e) == (
        'Evaluation(energy=[1.0, 2.0], objective=[3.5, 4.0], constraint_violations={"c": [0.0, 1.0]}, penalty={})'
    )
    assert repr(full()) == (
        'Evaluation(energy=[1.0, 2.0], objective=[3.5, 4.0], constraint_violations={"c": [0.0, 1.0]}, '
        'constraint_forall={"c": [[0, 1], [2, 3]]}, constraint_values=[{"c": [0.5, 0.0]}, {"c": [1.0, 2.0]}], '
        'penalty={"p": [0.25, 0.0]})'
    )


@pytest.mark.parametrize(
    "values, text, json_text",
    [
        ([1.0, 1e-6, 1e16, NAN], "[1.0, 1e-6, 1e16, NaN]", "[1.0,1e-6,1e16,null]"),
        ([-0.5, 0.0001, -0.0, 1e-5], "[-0.5, 0.0001, -0.0, 1e-5]", "[-0.5,0.0001,-0.0,0.00001]"),
        ([float("inf"), -float("inf"), 123456.75], "[inf, -inf, 123456.75]", "[null,null,123456.75]"),
        ([1.5e-7, 2.0**60], "[1.5e-7, 1.152921504606847e18]", "[1.5e-7,1.152921504606847e18]"),
    ],
)
def test_number_texts(values, text, json_text):
    e = ov.Evaluation(energy=values)
    assert str(e).startswith(f"Evaluation(energy={text}, ")
    assert e.to_json().startswith(f'{{"energy":{json_text},')


def test_names_are_escaped():
    e = ov.Evaluation(penalty={'q"\\\n': [1.0]})
    assert str(e).endswith('penalty={"q\\"\\\\\\n": [1.0]})')
    assert e.to_json().endswith('"penalty":{"q\\"\\\\\\n":[1.0]}}')
    assert ov.Evaluation.from_json(e.to_json()) == e


def test_equality():
    assert full() == full()
    nan = ov.Evaluation(energy=[NAN])
    assert nan != ov.Evaluation(energy=[NAN])
    assert ov.Evaluation(energy=[0.0]) == ov.Evaluation(energy=[-0.0])
    assert ov.Evaluation(energy=[1.0]) != ov.Evaluation(energy=[1.0, 1.0])
    assert (full() == 3) is False
    with pytest.raises(TypeError) as e:
        full() < full()
    assert str(e.value) == "Comparison '<' not supported for Evaluation"
    with pytest.raises(TypeError):
        hash(full())


def test_dict_round_trip():
    e = full()
    back = ov.Evaluation.from_dict(e.to_dict())
    assert back == e
    assert ov.Evaluation.from_dict({}) == ov.Evaluation()
    assert ov.Evaluation.from_dict({"energy": [1], "unknown": "x"}) == ov.Evaluation(energy=[1.0])


@pytest.mark.parametrize(
    "d, error, message",
    [
        ({"energy": None}, TypeError, "'NoneType' object cannot be converted to 'Sequence'"),
        ({"penalty": None}, TypeError, "'NoneType' object cannot be converted to 'PyDict'"),
        ({"objective": "1"}, TypeError, "Can't extract `str` to `Vec`"),
        ({"constraint_forall": {"c": [[-1]]}}, OverflowError, "can't convert negative int to unsigned"),
    ],
)
def test_from_dict_errors(d, error, message):
    with pytest.raises(error) as e:
        ov.Evaluation.from_dict(d)
    assert str(e.value) == message


def test_from_dict_and_from_json_refuse_wrong_arguments():
    with pytest.raises(TypeError) as e:
        ov.Evaluation.from_dict("x")
    assert str(e.value) == "argument 'dict': 'str' object cannot be converted to 'PyDict'"
    with pytest.raises(TypeError) as e:
        ov.Evaluation.from_json({})
    assert str(e.value) == "argument 'json': 'dict' object cannot be converted to 'PyString'"


def test_json_round_trip():
    e = full()
    assert ov.Evaluation.from_json(e.to_json()) == e


def test_from_json_any_member_order_and_skipped_members():
    text = (
        '{"penalty":{},"x":{"y":[1,2,{"z":null}]},"constraint_values":[],"constraint_forall":{"c":[[1,2]]},'
        '"constraint_violations":{"c":[1,2]},"objective":[3],"energy":[-1e2]}'
    )
    e = ov.Evaluation.from_json(text)
    assert e == ov.Evaluation(energy=[-100.0], objective=[3.0], constraint_violations={"c": [1.0, 2.0]},
                              constraint_forall={"c": [[1, 2]]})


def test_from_json_array_form_and_repeated_names():
    e = ov.Evaluation.from_json('[[1], [2], {"c": [1], "c": [2]}, {}, [], {}]')
    assert e == ov.Evaluation(energy=[1.0], objective=[2.0], constraint_violations={"c": [2.0]})


@pytest.mark.parametrize(
    "text, message",
    [
        (EMPTY_JSON.replace(',"penalty":{}', ""), "missing field `penalty` at line 1 column 101"),
        ("[[], [], {}, {}, []]", "invalid length 5, expected struct PyEvaluation with 6 elements at line 1 column 20"),
        ("[[], [], {}, {}, [], {}, 1]", "trailing characters at line 1 column 26"),
        ('{"energy":[],"energy":[]}', "duplicate field `energy` at line 1 column 21"),
        (EMPTY_JSON.replace('"energy":[]', '"energy":[1.0,null]'),
         "invalid type: null, expected f64 at line 1 column 19"),
        (EMPTY_JSON.replace('"constraint_forall":{}', '"constraint_forall":{"c":[[1.5]]}'),
         "invalid type: floating point `1.5`, expected u64 at line 1 column 85"),
        (EMPTY_JSON.replace('"penalty":{}', '"penalty":[]'), "invalid type: sequence, expected a map at line 1 column 111"),
        ("true", "invalid type: boolean `true`, expected struct PyEvaluation at line 1 column 4"),
    ],
)
def test_from_json_errors(text, message):
    with pytest.raises(ValueError) as e:
        ov.Evaluation.from_json(text)
    assert str(e.value) == message


def test_to_pandas():
    e = ov.Evaluation(energy=[1.0, 2.0], objective=[3.0, 4.0], constraint_violations={"c": [0.0, 1.0]},
                      penalty={"p": [0.5, 0.0]})
    df = e.to_pandas()
    assert isinstance(df, pd.DataFrame)
    assert list(df.columns) == ["energy", "objective", "constraint_forall", "constraint_values",
                                "constraint_violation[c]", "penalty[p]"]
    assert df["constraint_forall"].isna().all() and df["constraint_values"].isna().all()
    assert list(df["penalty[p]"]) == [0.5, 0.0]
    assert list(df["energy"]) == [1.0, 2.0]
    assert list(df["objective"]) == [3.0, 4.0]
    assert list(df["constraint_violation[c]"]) == [0.0, 1.0]
    assert [str(t) for t in df.dtypes] == ["float64", "float64", "object", "object", "float64", "float64"]
    assert list(df.index) == [0, 1]


def test_to_pandas_with_forall_and_values():
    df = full().to_pandas()
    assert list(df["constraint_forall"]) == [{"c": [[0, 1], [2, 3]]}] * 2
    assert df["constraint_forall"][0] is not df["constraint_forall"][1]
    assert list(df["constraint_values"]) == [{"c": [0.5, 0.0]}, {"c": [1.0, 2.0]}]


def test_to_pandas_passes_pandas_errors():
    with pytest.raises(ValueError):
        ov.Evaluation(energy=[1.0], objective=[1.0, 2.0]).to_pandas()


def test_nan_survives_the_dict_but_not_the_json():
    e = ov.Evaluation(energy=[NAN])
    assert math.isnan(e.to_dict()["energy"][0])
    with pytest.raises(ValueError):
        ov.Evaluation.from_json(e.to_json())
