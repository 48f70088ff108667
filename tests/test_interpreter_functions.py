"""Interpreter.eval_expr: expressions into exchange-format functions, and their arithmetic."""

import math
import struct

import pytest

import orvalis as ov
import vantor.v1 as vv


def form(f):
    """A plain description of a vantor Function: (form, contents)."""
    kind = f.WhichOneof("form")
    if kind == "constant":
        return ("constant", f.constant)
    if kind == "linear":
        return ("linear", [(t.id, t.coefficient) for t in f.linear.terms], f.linear.constant)
    if kind == "quadratic":
        q = f.quadratic
        entries = list(zip(q.rows, q.columns, q.values))
        linear = ([(t.id, t.coefficient) for t in q.linear.terms], q.linear.constant) if q.HasField("linear") else None
        return ("quadratic", entries, linear)
    if kind == "polynomial":
        return ("polynomial", [(list(m.ids), m.coefficient) for m in f.polynomial.terms])
    return (kind,)


@pytest.fixture
def xyz():
    return ov.BinaryVar("x"), ov.BinaryVar("y"), ov.BinaryVar("z")


def test_result_is_a_vantor_function(xyz):
    x, _, _ = xyz
    f = ov.Interpreter({}).eval_expr(x)
    assert type(f) is vv.Function
    assert form(f) == ("linear", [(0, 1.0)], 0.0)
    # bytes: field 2 holding one term (id 0 not written, coefficient 1.0), no constant
    assert f.to_bytes() == b"\x12\x0b\x0a\x09\x11" + struct.pack("<d", 1.0)


@pytest.mark.parametrize(
    "make, data, expected",
    [
        # a sum that cancels every term keeps its form
        (lambda x, y, z: (x + 1) + (-x), {}, ("linear", [], 1.0)),
        (lambda x, y, z: (2 * x) * (3 * y), {}, ("quadratic", [(0, 1, 6.0)], ([], 0.0))),
        # the zero cross entry of a linear product stays
        (lambda x, y, z: (x + y) * (x - y), {}, ("quadratic", [(0, 0, 1.0), (0, 1, 0.0), (1, 1, -1.0)], ([], 0.0))),
        (lambda x, y, z: (2 * x) * (3 * x), {}, ("quadratic", [(0, 0, 6.0)], ([], 0.0))),
        (lambda x, y, z: (z * y) * x, {}, ("polynomial", [([0, 1, 2], 1.0)])),
        # products with a linear part and a constant: quadratic terms list then constants
        (lambda x, y, z: (x + 2) * (y + 3), {}, ("quadratic", [(0, 1, 1.0)], ([(0, 3.0), (1, 2.0)], 6.0))),
        # constant * constant is the IEEE product
        (lambda x, y, z: ov.Placeholder("a") * ov.Placeholder("b") + x - x, {"a": 0.0, "b": math.inf}, None),
    ],
)
def test_arithmetic_forms(xyz, make, data, expected):
    got = form(ov.Interpreter(data).eval_expr(make(*xyz)))
    if expected is None:
        assert got[0] == "linear" and got[1] == [] and math.isnan(got[2])
    else:
        assert got == expected


@pytest.mark.parametrize("scale", [0.0, -0.0])
def test_scaling_by_zero_empties_keeping_the_form(xyz, scale):
    x, y, z = xyz
    c = ov.Placeholder("c")
    interp = ov.Interpreter({"c": scale})
    assert form(interp.eval_expr(c * (x + 1))) == ("linear", [], 0.0)
    assert form(interp.eval_expr(c * (x * y + 1))) == ("quadratic", [], ([], 0.0))
    assert form(interp.eval_expr(c * (x * y * z))) == ("polynomial", [])
    assert form(interp.eval_expr(c * 5)) == ("constant", 0.0)


def test_scaling_by_nan_makes_every_coefficient_nan(xyz):
    x, y, _ = xyz
    c = ov.Placeholder("c")
    f = form(ov.Interpreter({"c": math.nan}).eval_expr(c * (x * y + 2 * x + 1)))
    assert f[0] == "quadratic"
    (_, _, v), = f[1]
    (terms, constant) = f[2]
    assert math.isnan(v) and math.isnan(constant) and all(math.isnan(t[1]) for t in terms)


def test_polynomial_orders(xyz):
    x, y, z = xyz
    c = ov.Placeholder("c")
    product = (x + 1) * (y + 1) * (z + 1)
    interp = ov.Interpreter({"c": 0.0, "one": 1.0})
    graded = [[0, 1, 2], [0, 1], [0, 2], [1, 2], [0], [1], [2], []]
    assert [ids for ids, _ in form(interp.eval_expr(product))[1]] == graded
    # times 1.0 keeps the graded order; plus 0.0 re-orders lexicographically
    assert [ids for ids, _ in form(interp.eval_expr(ov.Placeholder("one") * product))[1]] == graded
    lexicographic = [[], [0], [0, 1], [0, 1, 2], [0, 2], [1], [1, 2], [2]]
    assert [ids for ids, _ in form(interp.eval_expr(product + c))[1]] == lexicographic


@pytest.mark.parametrize(
    "c, expected",
    [
        (-(1.0 - 2.0**-53), []),  # the sum 2^-53 is within the tolerance
        (-(1.0 - 2.0**-51), [(0, 2.0**-51)]),
        (math.nan, None),
    ],
)
def test_near_zero_terms_are_removed(xyz, c, expected):
    x, _, _ = xyz
    f = form(ov.Interpreter({"c": c}).eval_expr(x + ov.Placeholder("c") * x))
    if expected is None:
        assert len(f[1]) == 1 and math.isnan(f[1][0][1])  # NaN is never removed
    else:
        assert f == ("linear", expected, 0.0)


def test_quadratic_sum_drops_an_empty_linear_part_and_a_constant_adds_one(xyz):
    x, y, _ = xyz
    q = ov.Placeholder("q")
    interp = ov.Interpreter({"q": 0.0})
    f = interp.eval_expr(x * y + x * y)
    assert form(f) == ("quadratic", [(0, 1, 2.0)], None)
    assert not f.quadratic.HasField("linear")
    # bytes: no field 4 at all
    assert f.to_bytes().endswith(struct.pack("<d", 2.0))
    g = interp.eval_expr(x * y + x * y + q)
    assert form(g) == ("quadratic", [(0, 1, 2.0)], ([], 0.0))
    assert g.to_bytes().endswith(b"\x22\x00")


def test_terms_are_merged_and_sorted(xyz):
    x, y, z = xyz
    f = form(ov.Interpreter({}).eval_expr(z + 2 * y + x + 3 * z - y))
    # ids follow first registration: z 0, y 1, x 2
    assert f == ("linear", [(0, 4.0), (1, 1.0), (2, 1.0)], 0.0)


@pytest.mark.parametrize(
    "make, expected",
    [
        # 2 * 5: the value at 1 is left out
        (lambda i, a, x: ov.prod((i, i != 1), a[i]) * x[0], ("linear", [(0, 10.0)], 0.0)),
        (lambda i, a, x: ov.prod((i, i != 1), x[i]), ("quadratic", [(0, 2, 1.0)], ([], 0.0))),
        (lambda i, a, x: ov.prod((i, i == 1), 2 * x[i]), ("linear", [(1, 2.0)], 0.0)),
        # nothing kept: the empty product
        (lambda i, a, x: ov.prod((i, i > 5), x[i]), ("constant", 1.0)),
        # (3 x[1] + 1) (5 x[2] + 1)
        (lambda i, a, x: ov.prod((i, a[i] > 2), a[i] * x[i] + 1),
         ("quadratic", [(1, 2, 15.0)], ([(1, 3.0), (2, 5.0)], 1.0))),
        (lambda i, a, x: ov.prod(i, x[i]), ("polynomial", [([0, 1, 2], 1.0)])),
    ],
)
def test_conditional_products(make, expected):
    a = ov.Placeholder("a", ndim=1)
    i = ov.Element("i", belong_to=(0, 3))
    x = ov.BinaryVar("x", shape=[3])
    assert form(ov.Interpreter({"a": [2, 3, 5]}).eval_expr(make(i, a, x))) == expected


# ---------------------------------------------------------------------------------------------
# Conversion of expressions


def test_ids_follow_first_use_and_stay():
    interp = ov.Interpreter({})
    x = ov.BinaryVar("x", shape=[3])
    y = ov.BinaryVar("y")
    assert form(interp.eval_expr(x[2] + x[0])) == ("linear", [(0, 1.0), (2, 1.0)], 0.0)
    assert form(interp.eval_expr(y)) == ("linear", [(3, 1.0)], 0.0)
    assert form(interp.eval_expr(y)) == ("linear", [(3, 1.0)], 0.0)
    assert interp.num_decision_variables == 4


@pytest.mark.parametrize(
    "power, product",
    [
        (lambda x: x**2.0, lambda x: x * x),
        (lambda x: x**3, lambda x: x * x * x),
        (lambda x: (x + 1) ** 5, lambda x: (x + 1) * (x + 1) * (x + 1) * (x + 1) * (x + 1)),
        (lambda x: x**1, lambda x: x),
    ],
)
def test_powers_expand_into_products(power, product):
    x = ov.BinaryVar("x")
    data = {"one": 1.0, "zero": 0}
    a = ov.Interpreter(data).eval_expr(power(x))
    b = ov.Interpreter(data).eval_expr(product(x))
    assert form(a) == form(b)


@pytest.mark.parametrize("exponent, text", [(2.5, "2.5"), (1e30, "1000000000000000000000000000000")])
def test_power_exponent_must_be_a_whole_number(exponent, text):
    x = ov.BinaryVar("x")
    interp = ov.Interpreter({})
    with pytest.raises(ov.InterpreterError) as err:
        interp.eval_expr((x + 1) ** exponent)
    assert str(err.value) == (
        "The exponent of the power operator must be a non-negative integer when the base contains decision variables, "
        f"but got {text} on the base `x + 1`"
    )


def test_power_without_variables_in_the_base_is_a_constant():
    a = ov.Placeholder("a")
    assert form(ov.Interpreter({"a": 2.0}).eval_expr(a**3)) == ("constant", 8.0)


@pytest.mark.parametrize(
    "fn, data, expected",
    [
        (ov.min, {"a": 1, "b": 2}, 1.0),
        (ov.max, {"a": 1, "b": 2}, 2.0),
        (ov.min, {"a": -0.0, "b": 0.0}, -0.0),
        (ov.max, {"a": -math.inf, "b": -1e308}, -1e308),
        (ov.max, {"a": math.nan, "b": 3.5}, 3.5),
    ],
)
def test_min_and_max_without_variables_are_their_scalar_value(fn, data, expected):
    a, b = ov.Placeholder("a"), ov.Placeholder("b")
    interp = ov.Interpreter(data)
    scalar = interp.eval_scalar(fn(a, b))
    f = interp.eval_expr(fn(a, b))
    assert form(f) == ("constant", expected)
    assert struct.pack("<d", f.constant) == struct.pack("<d", scalar) == struct.pack("<d", expected)
    assert interp.num_decision_variables == 0


@pytest.mark.parametrize(
    "make, data, message",
    [
        (lambda a, c, d: ov.min(a, c), {"a": 1}, "Instance data 'c' not found"),
        (lambda a, c, d: ov.max(c, a), {"a": 1, "c": [1, 2]}, "Dimension mismatch for placeholder 'c': expected 0, got 1"),
        (lambda a, c, d: 2 * ov.min(a, d[3]), {"a": 1, "d": [1, 2]}, "Index [3] is out of range for shape [2]"),
    ],
    ids=["missing", "not_scalar", "out_of_range"],
)
def test_min_and_max_without_variables_fail_as_scalar_evaluation_does(make, data, message):
    expr = make(ov.Placeholder("a"), ov.Placeholder("c"), ov.Placeholder("d", ndim=1))
    with pytest.raises(ov.InterpreterError) as scalar:
        ov.Interpreter(data).eval_scalar(expr)
    with pytest.raises(ov.InterpreterError) as converted:
        ov.Interpreter(data).eval_expr(expr)
    assert str(converted.value) == str(scalar.value) == message


def replacing(old, new):
    return lambda node: new if type(node) is type(old) and ov.is_same(node, old) else node


@pytest.mark.parametrize("fn", [ov.min, ov.max])
@pytest.mark.parametrize("variable", [ov.BinaryVar("x"), ov.IntegerVar("w", shape=[2], lower_bound=0, upper_bound=3)[1]],
                         ids=["scalar", "subscripted"])
def test_min_and_max_with_a_decision_variable_are_refused(fn, variable):
    # The builders refuse a decision variable among the terms: only replace makes one.
    a, b = ov.Placeholder("a"), ov.Placeholder("b")
    expr = ov.replace(fn(a, b + 1), replacing(b, variable))
    interp = ov.Interpreter({"a": 1})
    for e in (expr, 3 * expr + 1):
        with pytest.raises(ov.InterpreterError) as err:
            interp.eval_expr(e)
        assert str(err.value) == "min and max operations are not supported for decision variables"
    assert interp.num_decision_variables == 0


def test_empty_sum_is_positive_zero():
    x = ov.BinaryVar("x", shape=[3])
    i = ov.Element("i", ov.Placeholder("n"))
    interp = ov.Interpreter({"n": 0})
    f = interp.eval_expr(ov.sum(i, x[i]))
    assert form(f) == ("constant", 0.0) and math.copysign(1.0, f.constant) == 1.0
    assert f.to_bytes() == b"\x09" + bytes(8)
    assert math.copysign(1.0, interp.eval_scalar(ov.sum(i, ov.Placeholder("n")))) == -1.0


def test_out_of_range_registers_the_variable():
    interp = ov.Interpreter({})
    x = ov.BinaryVar("x", shape=[3])
    with pytest.raises(ov.InterpreterError) as err:
        interp.eval_expr(x[3])
    assert str(err.value) == "Subscript for decision variable 'x' out of range: Subscript([3]) not in Shape([3])"
    assert interp.num_decision_variables == 3


def test_bounds_are_recorded_per_element():
    lb = ov.Placeholder("lb", ndim=1)
    n = ov.Placeholder("n")
    x = ov.ContinuousVar("x", shape=[n], lower_bound=lb, upper_bound=10)
    i = ov.Element("i", n)
    interp = ov.Interpreter({"n": 3, "lb": [-1.0, -2.0, -3.0]})
    interp.eval_expr(ov.sum(i, x[i]))
    assert [(interp.get_decision_variable_by_id(k).bound.lower, interp.get_decision_variable_by_id(k).bound.upper)
            for k in range(3)] == [(-1.0, 10.0), (-2.0, 10.0), (-3.0, 10.0)]


def test_a_fractional_shape_is_truncated_and_a_negative_one_refused():
    n = ov.Placeholder("n")
    x = ov.BinaryVar("x", shape=[n])
    interp = ov.Interpreter({"n": 2.7})
    interp.eval_expr(x[1])
    assert interp.num_decision_variables == 2
    with pytest.raises(ov.InterpreterError) as err:
        ov.Interpreter({"n": -1}).eval_expr(x[0])
    assert str(err.value) == "Subscript must be non-negative"


def test_eval_expr_arguments():
    assert ov.Interpreter.eval_expr.__text_signature__ == "($self, expr)"
    with pytest.raises(TypeError) as err:
        ov.Interpreter({}).eval_expr("x")
    assert str(err.value).startswith("argument 'expr': ")
    x = ov.BinaryVar("x")
    assert form(ov.Interpreter({}).eval_expr(expr=x + 1.5)) == ("linear", [(0, 1.0)], 1.5)
    assert form(ov.Interpreter({}).eval_expr(3)) == ("constant", 3.0)


def test_module_missing_after_registration(monkeypatch):
    import sys

    monkeypatch.setitem(sys.modules, "vantor.v1", None)
    interp = ov.Interpreter({})
    with pytest.raises(ModuleNotFoundError):
        interp.eval_expr(ov.BinaryVar("x", shape=[2])[0])
    assert interp.num_decision_variables == 2


def test_a_power_too_large_to_expand_is_a_memory_error():
    x = ov.BinaryVar("x")
    interp = ov.Interpreter({})
    with pytest.raises(MemoryError) as err:
        interp.eval_expr(x ** float(2**40))
    assert str(err.value) == (
        "The exponent 1099511627776 is too large to expand the power into a product of decision variables"
    )
    # a large exponent that can be expanded gives one monomial
    f = interp.eval_expr(x**1000)
    assert [(len(m.ids), set(m.ids), m.coefficient) for m in f.polynomial.terms] == [(1000, {0}, 1.0)]


@pytest.mark.parametrize(
    "c, expected",
    [
        # two present but empty linear parts sum to nothing, which is dropped
        ([2.0, -1.0], ("quadratic", [(0, 2, 2.0), (1, 3, -1.0)], None)),
        # a zero coefficient empties its product
        ([0.0, 3.0], ("quadratic", [(1, 3, 3.0)], None)),
        ([0.0, 0.0], ("quadratic", [], None)),
    ],
)
def test_sums_of_products_of_two_variables(c, expected):
    i = ov.Element("i", belong_to=(0, 2))
    x = ov.BinaryVar("x", shape=[2])
    y = ov.BinaryVar("y", shape=[2])
    cc = ov.Placeholder("c", ndim=1)
    interp = ov.Interpreter({"c": c})
    assert form(interp.eval_expr(ov.sum(i, cc[i] * x[i] * y[i]))) == expected
    # the same with the factors in another order, and as one product on its own
    assert form(interp.eval_expr(ov.sum(i, x[i] * cc[i] * y[i]))) == expected
    assert form(ov.Interpreter({"c": c}).eval_expr(cc[1] * x[1] * y[1] + 0)) == (
        ("quadratic", [(1, 3, c[1])] if c[1] else [], ([], 0.0))
    )
