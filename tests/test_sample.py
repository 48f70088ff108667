import re

import numpy as np
import pytest

import orvalis as ov

ex = ov.experimental
Sample = ex.Sample
VarType = ex.VarType

UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
EMPTY_EVAL = "EvaluationResult(objective=0, constraints={}, penalties={})"


def with_constraints(*totals, objective=0.0, run_id="r"):
    c = {f"c{i}": ex.Violation(f"c{i}", t, {(0,): t}) for i, t in enumerate(totals)}
    return Sample(run_id=run_id, eval=ex.EvaluationResult(objective, c))


def test_defaults():
    s = Sample()
    assert s.num_occurrences == 1
    assert UUID4.match(s.run_id)
    assert s.run_info == {} and s.var_values == {}
    assert s.eval.objective == 0.0 and s.eval.constraints == {} and s.eval.penalties == {}
    t = Sample()
    assert t.run_id != s.run_id and t != s


def test_constructor_positional():
    v = ex.SparseVarValues("x", {(0,): 1.0}, (1,))
    e = ex.EvaluationResult(2.0)
    s = Sample(3, "run", {"k": 1}, {"x": v}, e)
    assert (s.num_occurrences, s.run_id, s.run_info) == (3, "run", {"k": 1})
    assert s.var_values["x"].values == {(0,): 1.0}
    assert s.var_values["x"] is not v and s.eval is not e
    assert s.eval.objective == 2.0


def test_none_means_default():
    s = Sample(run_id=None, run_info=None, var_values=None, eval=None)
    assert UUID4.match(s.run_id)
    assert s.run_info == {} and s.var_values == {}


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"num_occurrences": None}, "argument 'num_occurrences': 'NoneType' object cannot be interpreted as an integer"),
        ({"num_occurrences": 1.0}, "argument 'num_occurrences': 'float' object cannot be interpreted as an integer"),
        ({"run_id": 1}, "argument 'run_id': 'int' object cannot be converted to 'PyString'"),
        ({"run_info": []}, "argument 'run_info': 'list' object cannot be converted to 'PyDict'"),
        ({"run_info": {"a": {1, 2}}}, "argument 'run_info': Unsupported type: set"),
        ({"var_values": {"x": 1}}, "argument 'var_values': 'int' object cannot be converted to 'SparseVarValues'"),
        ({"var_values": {1: 1}}, "argument 'var_values': 'int' object cannot be converted to 'PyString'"),
        ({"eval": {}}, "argument 'eval': 'dict' object cannot be converted to 'EvaluationResult'"),
    ],
)
def test_constructor_refuses(kwargs, message):
    with pytest.raises(TypeError) as e:
        Sample(**kwargs)
    assert str(e.value) == message


@pytest.mark.parametrize("n", [-1, 2**64])
def test_num_occurrences_out_of_range(n):
    with pytest.raises(OverflowError):
        Sample(n)


def test_equality():
    assert Sample(run_id="r") == Sample(run_id="r")
    assert not (Sample(run_id="r") == "r")
    assert Sample(run_id="r") != "r"
    assert Sample(run_id="r") != Sample(run_id="r", num_occurrences=2)
    with pytest.raises(TypeError):
        Sample(run_id="r") < Sample(run_id="r")  # noqa: B015
    with pytest.raises(TypeError):
        hash(Sample())


def test_nan_objective_is_not_equal_to_itself():
    s = Sample(run_id="r", eval=ex.EvaluationResult(float("nan")))
    assert not (s == s)
    assert s != s


@pytest.mark.parametrize(
    "a, b",
    [
        ({"k": 1}, {"k": 1.0}),
        ({"k": [1]}, {"k": [2]}),
        ({"k": {"a": None}}, {"k": {"b": None}}),
        ({"k": float("nan")}, {"k": float("nan")}),
    ],
)
def test_info_differences_make_samples_unequal(a, b):
    assert Sample(run_id="r", run_info=a) != Sample(run_id="r", run_info=b)


def test_equality_compares_records_deeply():
    def sample(values, var_type=VarType.CONTINUOUS, shape=(2,), tv=1.0):
        v = ex.SparseVarValues("x", values, shape, var_type)
        e = ex.EvaluationResult(1.0, {"c": ex.Violation("c", tv, {(0,): 0.0})})
        return Sample(run_id="r", var_values={"x": v}, eval=e)

    assert sample({(0,): 1.0}) == sample({(0,): 1.0})
    assert sample({(0,): 0.0}) == sample({(0,): -0.0})
    assert sample({(0,): 1.0}) != sample({(1,): 1.0})
    assert sample({(0,): 1.0}) != sample({(0,): 1.0}, VarType.BINARY)
    assert sample({(0,): 1.0}) != sample({(0,): 1.0}, shape=(3,))
    assert sample({(0,): 1.0}) != sample({(0,): 1.0}, tv=2.0)


@pytest.mark.parametrize(
    "totals, epsilon, expected",
    [
        ((), None, True),
        ((), -1.0, False),
        ((), 0.0, True),
        ((0.5, 0.25), 0.7, False),
        ((0.5, 0.25), 0.75, True),
        ((float("nan"),), 1e300, False),
        ((1.0, -1.0), 0.0, True),
        ((1.0,), float("nan"), False),
        ((1e-8,), None, True),
    ],
)
def test_is_feasible(totals, epsilon, expected):
    s = with_constraints(*totals)
    assert (s.is_feasible() if epsilon is None else s.is_feasible(epsilon)) is expected


def test_penalties_do_not_count():
    e = ex.EvaluationResult(penalties={"p": ex.Violation("p", 5.0, {})})
    assert Sample(eval=e).is_feasible()


def test_is_feasible_arguments():
    s = Sample()
    assert s.is_feasible(epsilon=1)
    with pytest.raises(TypeError) as e:
        s.is_feasible(None)
    assert str(e.value) == "argument 'epsilon': must be real number, not NoneType"


def test_from_dense_arrays():
    s = Sample.from_dense_arrays({"x": np.array([[0.0, 1.0], [2.0, 0.0]])})
    x = s.var_values["x"]
    assert x.values == {(0, 1): 1.0, (1, 0): 2.0}
    assert x.shape == (2, 2) and x.var_type == VarType.CONTINUOUS
    assert s.num_occurrences == 1 and UUID4.match(s.run_id)
    assert s.run_info == {}
    assert str(s.eval) == EMPTY_EVAL


def test_from_dense_arrays_all_arguments():
    s = Sample.from_dense_arrays(
        {"x": np.ones(2), "z": [0.0, 1.5]},
        num_occurrences=4,
        var_types={"x": VarType.BINARY, "y": VarType.INTEGER},
        run_id="r",
        meta_info={"solver": "s"},
    )
    assert s.var_values["x"].var_type == VarType.BINARY
    assert s.var_values["z"].var_type == VarType.CONTINUOUS
    assert s.var_values["z"].values == {(1,): 1.5}
    assert "y" not in s.var_values
    assert (s.num_occurrences, s.run_id, s.run_info) == (4, "r", {"solver": "s"})


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: Sample.from_dense_arrays({"x": (0.0, 1.0)}),
         "argument 'dict': failed to extract enum ArrayUnion ('NdArray | List')\n"
         "- variant NdArray (NdArray): TypeError: 'tuple' object cannot be converted to 'PyArray<T, D>'\n"
         "- variant List (List): TypeError: 'tuple' object cannot be converted to 'PyList'"),
        (lambda: Sample.from_dense_arrays({"x": np.array([1, 2])}),
         "argument 'dict': failed to extract enum ArrayUnion ('NdArray | List')\n"
         "- variant NdArray (NdArray): TypeError: 'ndarray' object cannot be converted to 'PyArray<T, D>'\n"
         "- variant List (List): TypeError: 'ndarray' object cannot be converted to 'PyList'"),
        (lambda: Sample.from_dense_arrays([]), "argument 'dict': 'list' object cannot be converted to 'PyDict'"),
        (lambda: Sample.from_dense_arrays({1: [1.0]}), "argument 'dict': 'int' object cannot be converted to 'PyString'"),
        (lambda: Sample.from_dense_arrays({"x": [0, 1]}), "type mismatch:\n from=int64, to=float64"),
        (lambda: Sample.from_dense_arrays({"x": [True]}), "type mismatch:\n from=bool, to=float64"),
        (lambda: Sample.from_dense_arrays({}, var_types={"x": 1}),
         "argument 'var_types': 'int' object cannot be converted to 'VarType'"),
        (lambda: Sample.from_dense_arrays({}, num_occurrences=None),
         "argument 'num_occurrences': 'NoneType' object cannot be interpreted as an integer"),
        (lambda: Sample.from_dense_arrays({}, meta_info={"a": object()}),
         "argument 'meta_info': Unsupported type: object"),
        (lambda: Sample.from_dense_arrays(), "Sample.from_dense_arrays() missing 1 required positional argument: 'dict'"),
    ],
)
def test_from_dense_arrays_refuses(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == message


def test_from_dense_arrays_numpy_errors_pass_through():
    with pytest.raises(ValueError):
        Sample.from_dense_arrays({"x": [[1.0], [1.0, 2.0]]})


def test_to_dense():
    assert Sample().to_dense() == {}
    s = Sample(var_values={"x": ex.SparseVarValues("x", {(1,): 2.0}, (3,))})
    d = s.to_dense()
    assert list(d) == ["x"]
    assert d["x"].dtype == np.float64 and d["x"].tolist() == [0.0, 2.0, 0.0]
    bad = Sample(var_values={"x": ex.SparseVarValues("x", {(5,): 2.0}, (3,))})
    with pytest.raises(IndexError):
        bad.to_dense()


def test_text_forms():
    s = Sample(run_id="r")
    text = f'Sample(run_id="r", num_occurrences=1, run_info={{}}, var_values={{}}, eval={EMPTY_EVAL})'
    assert str(s) == repr(s) == text


def test_text_forms_differ_inside_the_evaluation():
    v = ex.SparseVarValues("x", {(0,): 1.0}, (1,), VarType.BINARY)
    e = ex.EvaluationResult(2.5, {"c": ex.Violation("c", 1.0, {(0,): 1.0})})
    s = Sample(2, 'r"1', {"b": 1, "a": "x", "B": None, "ab": 1.5}, {"y": v, "x": v}, e)
    head = ('Sample(run_id="r"1", num_occurrences=2, run_info={"B": null, "a": "x", "ab": 1.5, "b": 1}, '
            'var_values={"x": SparseVarValues(name="x", values={(0,): 1}, shape=(1,), var_type=VarType.BINARY), '
            '"y": SparseVarValues(name="x", values={(0,): 1}, shape=(1,), var_type=VarType.BINARY)}, ')
    assert str(s) == head + ('eval=EvaluationResult(objective=2.5, constraints={"c": Violation(name="c", '
                             'total_violation=1, ... )}, penalties={}))')
    assert repr(s) == head + ('eval=EvaluationResult(objective=2.5, constraints={"c": Violation(name="c", '
                              'total_violation=1, expr_values={(0,): 1})}, penalties={}))')


def test_getters_are_copies():
    s = Sample(run_info={"a": [1]}, var_values={"x": ex.SparseVarValues("x", {}, ())})
    info = s.run_info
    info["a"].append(2)
    info["b"] = 1
    assert s.run_info == {"a": [1]}
    assert s.var_values["x"] is not s.var_values["x"]
    assert s.eval is not s.eval
    with pytest.raises(AttributeError):
        s.run_id = "x"


def test_docs():
    assert Sample.__text_signature__ == "(num_occurrences=1, run_id=None, run_info=None, var_values=None, eval=None)"
    assert Sample.__doc__ == (
        "A Sample representing an individual solution found by running the mathematical optimization model.\n"
        "\n"
        "Variables in `var_values` are stored in instances of `SparseVarValues`. This uses a dictionary\n"
        "style, retaining only non-zero elements. For example, if the values for a two-dimensional\n"
        "decision variable are `x = [[0, 1, 2], [1, 0, 0]]`, they will be stored as\n"
        "`{(0,1): 1, (0,2): 2, (1,0): 1}`. To retrieve this, use `sample.var_values[\"x\"].values`.\n"
        "If you want a dense array of decision variables, you can use the `to_dense()` method.\n"
        "\n"
        "`run_id` is a unique identifier of the run in which this sample was found.\n"
        "Note that this is not the same as a unique identifier of the Sample."
    )
    assert Sample.from_dense_arrays.__text_signature__ == (
        "(dict, num_occurrences=1, var_types=None, run_id=None, meta_info=None)")
    assert Sample.is_feasible.__text_signature__ == "($self, epsilon=1e-8)"
    assert Sample.to_dense.__text_signature__ == "($self)"
    assert Sample.from_dict.__doc__ == ex.SampleSet.from_dict.__doc__
    assert Sample.to_dict.__doc__ == ex.SampleSet.to_dict.__doc__


# --- iteration -------------------------------------------------------------------------------


def test_iteration():
    samples = [Sample(run_id=str(i), num_occurrences=i + 1) for i in range(3)]
    s = ex.SampleSet(samples)
    it = iter(s)
    assert iter(it) is it
    got = [next(it) for _ in range(3)]
    assert got == samples
    for _ in range(2):
        with pytest.raises(StopIteration) as e:
            next(it)
        assert str(e.value) == "No more samples"
    assert list(s) == samples


def test_iterator_is_independent_of_its_set():
    s = ex.SampleSet([Sample(run_id="a")])
    it = iter(s)
    del s
    assert next(it).run_id == "a"


def test_iterator_class():
    it = iter(ex.SampleSet())
    cls = type(it)
    assert cls.__name__ == "SampleIter" and cls.__module__ == "orvalis.experimental"
    assert cls.__doc__ is None
    assert not hasattr(ex, "SampleIter")
    with pytest.raises(TypeError) as e:
        cls()
    assert str(e.value) == "No constructor defined"
