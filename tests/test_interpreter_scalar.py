import math

import numpy as np
import pytest

import orvalis as ov

P = ov.Placeholder
E = ov.Element


def evaluate(expr, **data):
    return ov.Interpreter(data).eval_scalar(expr)


def fails(expr, message, **data):
    interp = ov.Interpreter(data)
    with pytest.raises(ov.InterpreterError) as e:
        interp.eval_scalar(expr)
    assert str(e.value) == message
    return interp


def is_negative_zero(x):
    return x == 0.0 and math.copysign(1.0, x) < 0


# ---------------------------------------------------------------------------------------------
# Number literals


@pytest.mark.parametrize(
    "value, expected",
    [
        (3, 3.0),
        (-2.5, -2.5),
        (2**53, 9007199254740992.0),
        (-(2**53), -9007199254740992.0),
        (2**63 - 1, 9.223372036854775808e18),
        (-(2**63), -9.223372036854775808e18),
        (ov.NumberLit(4), 4.0),
        (ov.NumberLit(0.5), 0.5),
    ],
)
def test_number_literals(value, expected):
    got = evaluate(value)
    assert type(got) is float
    assert got == expected


@pytest.mark.parametrize("value", [2**53 + 1, -(2**53) - 1, 2**62 + 1, 2**63 - 2])
def test_inexact_integer_literals(value):
    fails(value, f"Integer value '{value}' cannot be represented as a 64-bit floating point number")


def test_inexact_literal_fails_only_when_evaluated():
    i = E("i", P("n"))
    assert evaluate(ov.sum(i, ov.NumberLit(2**53 + 1)), n=0) == 0.0


# ---------------------------------------------------------------------------------------------
# Placeholders, elements and decision variables


def test_placeholders():
    n = P("n")
    assert evaluate(n * 2 + 1, n=3) == 7.0
    fails(n + 1, "Instance data 'n' not found", m=1)
    fails(n, "Dimension mismatch for placeholder 'n': expected 0, got 1", n=[1, 2])
    fails(n, "Dimension mismatch for placeholder 'n': expected 0, got 2", n=ov.JaggedArray([[1], []]))


def test_values_without_dimensions_are_read_as_numbers():
    n = P("n")
    assert evaluate(n, n=np.array(2.5)) == 2.5
    assert evaluate(n, n=ov.JaggedArray(4)) == 4.0


def test_unbound_element():
    i = E("i", 3)
    fails(i + 1, "Unbound element 'i' is used")


def test_decision_variables():
    x = ov.BinaryVar("x")
    fails(x, "Interpreter tried to evaluate the decision variable 'x' as a determined scalar.")
    y = ov.IntegerVar("y", shape=[3], lower_bound=0, upper_bound=5)
    fails(y[1] + 1, "Interpreter tried to evaluate the decision variable 'y' as a determined scalar.")
    # the subscripts are evaluated first
    i = E("i", 3)
    fails(y[i], "Unbound element 'i' is used")


# ---------------------------------------------------------------------------------------------
# Subscripts


A23 = [[1, 2, 3], [4, 5, 6]]


def test_dense_subscripts():
    A = P("A", ndim=2)
    i, j = E("i", 2), E("j", 3)
    assert evaluate(A[1, 2], A=A23) == 6.0
    assert evaluate(ov.sum([i, j], A[i, j] * 10**i), A=A23) == 6.0 + 150.0
    fails(A[2, 0], "Index [2, 0] is out of range for shape [2, 3]", A=A23)
    fails(A[0, 3], "Index [0, 3] is out of range for shape [2, 3]", A=np.array(A23))


def test_jagged_subscripts():
    J = P("J", ndim=2)
    assert evaluate(J[1, 0], J=[[1, 2], [3]]) == 3.0
    fails(J[1, 1], "Index [1, 1] is out of range for jagged array", J=[[1, 2], [3]])
    fails(J[2, 0], "Index [2, 0] is out of range for jagged array", J=[[1, 2], [3]])


@pytest.mark.parametrize("sub, value", [(2.9, 3.0), (-0.0, 1.0), (0.5, 1.0)])
def test_subscripts_truncate(sub, value):
    A, s = P("A", ndim=1), P("s")
    assert evaluate(A[s], A=[1, 2, 3], s=sub) == value


@pytest.mark.parametrize("sub", [-0.5, -1, math.nan, -math.inf])
def test_negative_subscripts(sub):
    A, s = P("A", ndim=1), P("s")
    fails(A[s], "Subscript must be non-negative", A=[1, 2, 3], s=sub)


@pytest.mark.parametrize("sub", [1e30, math.inf, 2.0**64])
def test_huge_subscripts_saturate(sub):
    A, s = P("A", ndim=1), P("s")
    fails(A[s], "Index [18446744073709551615] is out of range for shape [3]", A=[1, 2, 3], s=sub)


def test_subscripts_come_before_the_data_lookup():
    B = P("B", ndim=1)
    i = E("i", 3)
    fails(B[i], "Unbound element 'i' is used")
    fails(ov.sum(i, B[i]), "Instance data 'B' not found")
    fails(ov.sum(i, B[i]), "Dimension mismatch for placeholder 'B': expected 1, got 0", B=1)


def test_subscripted_elements():
    A = P("A", ndim=2)
    e = E("e", A)
    assert evaluate(ov.sum(e, e[1] * e[2]), A=A23) == 6.0 + 30.0
    fails(ov.sum(e, e[3]), "Index [3] is out of range for shape [3]", A=A23)
    fails(ov.sum(e, e[0]), "Index [0] is out of range for jagged array", A=[[1], []])


# ---------------------------------------------------------------------------------------------
# Array lengths


def test_array_lengths():
    A, J = P("A", ndim=2), P("J", ndim=2)
    i = E("i", 2)
    e = E("e", J)
    assert evaluate(A.len_at(0) * 10 + A.len_at(1), A=A23) == 23.0
    assert evaluate(ov.ArrayLength(A[5], 0), A=A23) == 3.0  # the index itself is not checked
    assert evaluate(ov.sum(i, ov.ArrayLength(A[i], 0)), A=A23) == 6.0
    assert evaluate(J.len_at(0), J=[[1, 2], [3]]) == 2.0
    assert evaluate(ov.sum(e, e.len_at(0) * 10), J=[[1, 2], [3], []]) == 30.0
    assert evaluate(ov.sum(i, ov.ArrayLength(J[i], 0) ** 2), J=[[1, 2], [3]]) == 5.0
    fails(J.len_at(1), "JaggedArray only supports axis 0, but got 1", J=[[1, 2], [3]])
    fails(ov.ArrayLength(J[5], 0), "index [5] is out of range", J=[[1, 2], [3]])
    fails(A.len_at(1), "Instance data 'A' not found")
    fails(A.len_at(1), "Dimension mismatch for placeholder 'A': expected 2, got 1", A=[1])


# ---------------------------------------------------------------------------------------------
# Operators


@pytest.mark.parametrize(
    "make, a, b, expected",
    [
        (lambda a, b: ov.abs(a), -2.5, 0, 2.5),
        (lambda a, b: ov.ceil(a), 1.2, 0, 2.0),
        (lambda a, b: ov.floor(a), -1.2, 0, -2.0),
        (lambda a, b: ov.ln(a), 0.0, 0, -math.inf),
        (lambda a, b: ov.log10(a), 1000.0, 0, 3.0),
        (lambda a, b: ov.log2(a), 8.0, 0, 3.0),
        (lambda a, b: a**b, 2.0, 10.0, 1024.0),
        (lambda a, b: a % b, -7.0, 3.0, -1.0),
        (lambda a, b: a % b, 7.0, -3.0, 1.0),
        (lambda a, b: a / b, 1.0, 0.0, math.inf),
        (lambda a, b: a - b, 1.0, 3.0, -2.0),
        (lambda a, b: ov.min(a, b), 0.0, -0.0, 0.0),
        (lambda a, b: ov.max(a, b), math.nan, 1.0, 1.0),
        (lambda a, b: ov.min(a, b), math.nan, math.nan, math.inf),
        (lambda a, b: ov.max(a, b), math.nan, math.nan, -math.inf),
    ],
)
def test_operators(make, a, b, expected):
    pa, pb = P("a"), P("b")
    got = evaluate(make(pa, pb), a=a, b=b)
    assert got == expected
    assert math.copysign(1.0, got) == math.copysign(1.0, expected)


@pytest.mark.parametrize(
    "make, a, b",
    [
        (lambda a, b: ov.log2(a), -1.0, 0),
        (lambda a, b: a % b, 5.0, 0.0),
        (lambda a, b: a / b, 0.0, 0.0),
    ],
)
def test_operators_without_domain_checks(make, a, b):
    assert math.isnan(evaluate(make(P("a"), P("b")), a=a, b=b))


def test_sum_of_negative_zeros_stays_negative():
    assert is_negative_zero(evaluate(P("a") + P("b"), a=-0.0, b=-0.0))


def test_operands_are_evaluated_in_order():
    a, b = P("a"), P("b")
    fails(a + b, "Instance data 'a' not found")
    fails(a * b, "Instance data 'b' not found", a=1)
    fails(b ** a, "Instance data 'b' not found")


# ---------------------------------------------------------------------------------------------
# Reductions


def test_sums_and_products_over_ranges():
    i = E("i", (1, 5))
    assert evaluate(ov.sum(i, i)) == 10.0
    assert evaluate(ov.prod(i, i)) == 24.0
    N = P("N")
    j = E("j", N)
    assert evaluate(ov.sum(j, j), N=3.7) == 3.0


@pytest.mark.parametrize("start, end", [(2, 2), (3, 1)])
def test_empty_ranges(start, end):
    s, e = P("s"), P("e")
    i = E("i", (s, e))
    assert is_negative_zero(evaluate(ov.sum(i, i), s=start, e=end))
    assert evaluate(ov.prod(i, i), s=start, e=end) == 1.0


def test_range_bounds_are_subscripts():
    s, e = P("s"), P("e")
    k = E("k", 3)
    i = E("i", (s, k))
    fails(ov.sum(i, i), "Subscript must be non-negative", s=-1)  # the end is not evaluated
    fails(ov.sum(i, i), "Unbound element 'k' is used", s=0)
    assert evaluate(ov.sum(E("i", (s, e)), 1), s=0.5, e=3.9) == 3.0
    fails(ov.sum(E("i", (s, e)), 1), "Subscript must be non-negative", s=0, e=math.nan)


def test_elements_over_rows_of_dense_arrays():
    A = P("A", ndim=2)
    e = E("e", A)
    f = E("f", e)
    assert evaluate(ov.sum(e, ov.sum(f, f)), A=A23) == 21.0
    assert evaluate(ov.sum(e, ov.prod(f, f)), A=A23) == 6.0 + 120.0
    fails(ov.sum(e, E("e", 1)), "Element 'e' is not a scalar", A=A23)


def test_elements_over_subscripts():
    C = P("C", ndim=3)
    data = np.arange(12, dtype=np.int64).reshape(2, 2, 3)
    e = E("e", C[1])
    assert evaluate(ov.sum(e, e[2]), C=data) == 8.0 + 11.0
    f = E("f", C[1, 0])
    assert evaluate(ov.sum(f, f), C=data) == 6.0 + 7.0 + 8.0
    fails(ov.sum(E("e", C[5]), 1), "Index 5 is out of range for axis 0 of shape [2, 2, 3]", C=data)
    fails(ov.sum(E("e", C[1, 7]), 1), "Index 7 is out of range for axis 0 of shape [2, 3]", C=data)
    i = E("i", 2)
    g = E("g", C[i])
    assert evaluate(ov.sum(i, ov.sum(g, g[0])), C=data) == 0.0 + 3.0 + 6.0 + 9.0


def test_elements_over_subscripted_elements():
    C = P("C", ndim=3)
    data = np.arange(12, dtype=np.int64).reshape(2, 2, 3)
    c = E("c", C)
    r = E("r", c[1])
    assert evaluate(ov.sum(c, ov.sum(r, r)), C=data) == (3 + 4 + 5) + (9 + 10 + 11)


def test_elements_over_jagged_arrays():
    J = P("J", ndim=2)
    e = E("e", J)
    f = E("f", e)
    assert evaluate(ov.sum(e, ov.sum(f, f)), J=[[1, 2], [3, 4, 5]]) == 15.0
    # rectangular entries are dense arrays, others stay jagged
    fails(ov.sum(e, e[5]), "Index [5] is out of range for shape [2]", J=[[1, 2], [3, 4, 5]])
    fails(ov.sum(e, e[0] * 0 + e[0]), "Index [0] is out of range for jagged array", J=[[], [1, 2]])
    K = P("K", ndim=3)
    k = E("k", K[0])
    assert evaluate(ov.sum(k, ov.sum(E("m", k), 1)), K=[[[1, 2], [3]], [[4]]]) == 3.0
    fails(ov.sum(E("k", K[2]), 1), "Index [2] is out of range for jagged array", K=[[[1, 2], [3]], [[4]]])


def test_entries_of_scalars():
    # an element whose set is an element bound to a number takes 0, 1, ..., n - 1
    n = P("n", ndim=1)
    e = E("e", n)
    M = P("M", ndim=2)
    f = E("f", E("e", M))
    assert evaluate(ov.sum(e, ov.sum(f, f + 1)), n=[3.7, -2, 0, math.nan], M=[[0]]) == 6.0


def test_decision_variables_are_not_sets():
    x = ov.BinaryVar("x", shape=[2, 3])
    k = E("k", 2)
    fails(ov.sum(E("i", x[k]), 1), "Decision variable is not allowed in the range")


def test_dimension_check_applies_to_sets():
    N = P("N", ndim=1)
    fails(ov.sum(E("i", N), 1), "Dimension mismatch for placeholder 'N': expected 1, got 0", N=3)
    fails(ov.sum(E("i", N), 1), "Instance data 'N' not found")


def test_reduction_names_are_not_restored():
    i = E("i", 3)
    fails(ov.sum(i, ov.sum(i, 1) + i), "Unbound element 'i' is used")
    assert evaluate(ov.sum(i, i + ov.sum(i, 1))) == 0.0 + 1.0 + 2.0 + 9.0


def test_element_stack_is_empty_after_evaluation():
    i = E("i", 3)
    interp = ov.Interpreter({})
    assert interp.eval_scalar(ov.sum(i, i)) == 3.0
    assert str(interp).endswith("element_stack: {} }")


def test_range_too_large_to_iterate():
    n = P("n")
    fails(ov.sum(E("i", (0, 2**40)), 1), "Element 'i' ranges over 1099511627776 values, too many to iterate")
    fails(ov.sum(E("i", n), 1), "Element 'i' ranges over 18446744073709551615 values, too many to iterate", n=1e300)
    M = P("M", ndim=2)
    f = E("f", E("e", M))
    v = P("v", ndim=1)
    fails(
        ov.sum(E("e", v), ov.sum(f, 1)),
        "Element 'f' ranges over 100000000000 values, too many to iterate",
        v=[1e11],
        M=[[0]],
    )


# ---------------------------------------------------------------------------------------------
# Conditions


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda i: i == 1, 1.0),
        (lambda i: i != 1, 2.0 + 4.0),
        (lambda i: i < 2, 4.0 + 1.0),
        (lambda i: i <= 1, 4.0 + 1.0),
        (lambda i: i > 0, 1.0 + 2.0),
        (lambda i: i >= 2, 2.0),
        (lambda i: (i > 0) & (i < 2), 1.0),
        (lambda i: (i < 1) | (i > 1), 4.0 + 2.0),
        (lambda i: (i > 0) ^ (i < 2), 4.0 + 2.0),
        (lambda i: (i > 0) ^ (i < 2) ^ (i == 2), 4.0),
    ],
)
def test_conditions(make, expected):
    i = E("i", 3)
    w = P("w", ndim=1)
    assert evaluate(ov.sum((i, make(i)), w[i]), w=[4, 1, 2]) == expected


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda i: i != 1, 2.0 * 5.0),
        (lambda i: i == 1, 3.0),
        (lambda i: (i < 1) | (i > 1), 2.0 * 5.0),
        (lambda i: i >= 1, 3.0 * 5.0),
        (lambda i: i > 5, 1.0),  # the empty product
    ],
)
def test_conditional_products(make, expected):
    i = E("i", 3)
    w = P("w", ndim=1)
    assert evaluate(ov.prod((i, make(i)), w[i]), w=[2, 3, 5]) == expected


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda a: a == a, 0.0),
        (lambda a: a != a, 3.0),
        (lambda a: a < a, 0.0),
        (lambda a: a <= a, 0.0),
        (lambda a: a > a, 0.0),
        (lambda a: a >= a, 0.0),
    ],
)
def test_comparisons_with_nan(make, expected):
    i = E("i", 3)
    a = P("a")
    assert evaluate(ov.sum((i, make(a)), 1), a=math.nan) == expected


def test_no_short_circuit():
    i = E("i", 3)
    B = P("B", ndim=1)
    fails(ov.sum((i, (i >= 0) | (B[i] > 0)), 1), "Instance data 'B' not found")
    fails(ov.sum((i, (i < 0) & (B[i] > 0)), 1), "Instance data 'B' not found")


def test_conditions_are_decided_before_the_operand():
    i = E("i", 3)
    B, C = P("B", ndim=1), P("C", ndim=1)
    # the operand would fail at i = 0, the condition only at i = 2: the condition's error wins
    fails(ov.sum((i, B[i] >= 0), C[i]), "Index [2] is out of range for shape [2]", B=[1, 2])


def test_condition_binding_and_nested_conditions():
    i, j = E("i", 3), E("j", 3)
    assert evaluate(ov.sum([i, (j, j != i)], 10 * i + j)) == 60.0 + 6.0


# ---------------------------------------------------------------------------------------------
# The method


def test_eval_scalar_arguments():
    interp = ov.Interpreter({"a": 2})
    assert interp.eval_scalar(expr=P("a") + 1) == 3.0
    with pytest.raises(TypeError) as e:
        interp.eval_scalar("a")
    assert str(e.value) == "argument 'expr': failed to convert into expression."
    with pytest.raises(ov.ModelingError) as e:
        interp.eval_scalar(ov.BinaryVar("x", shape=[3])[:])
    assert str(e.value) == (
        "dummy indexed BinaryVar with name 'x' must be called the `sum` or `prod` method to be converted into an expression."
    )


def test_failures_leave_the_data_unchanged():
    i = E("i", 3)
    B = P("B", ndim=1)
    interp = fails(ov.sum(i, B[i]), "Index [2] is out of range for shape [2]", B=[1, 2])
    np.testing.assert_array_equal(interp.get_instance_data("B"), [1.0, 2.0])
    assert interp.eval_scalar(ov.sum(E("j", 2), B[E("j", 2)])) == 3.0


def test_deep_expressions_raise_recursion_error():
    e = ov.NumberLit(1)
    for _ in range(200_000):
        e = pow(e, 2, 3)
    with pytest.raises(RecursionError):
        ov.Interpreter({}).eval_scalar(e)


def test_large_sums_are_exact():
    A = P("A", ndim=2)
    i, j = E("i", A.len_at(0)), E("j", A.len_at(1))
    data = np.arange(300 * 200, dtype=np.int64).reshape(300, 200)
    assert evaluate(ov.sum(i, ov.sum(j, A[i, j])), A=data) == float(data.sum())
    r = E("r", A)
    c = E("c", r)
    assert evaluate(ov.sum(r, ov.sum(c, c)), A=data) == float(data.sum())
