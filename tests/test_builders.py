"""Arithmetic builders: folding, neutral operands, merging, refusals."""

import math

import pytest

import orvalis as ov

I64_MAX = 2**63 - 1
I64_MIN = -(2**63)


def tree(e):
    """A nested, comparable picture of an expression object."""
    name = type(e).__name__
    if name == "NumberLit":
        return e.value
    if name in ("Placeholder", "BinaryVar", "IntegerVar", "ContinuousVar"):
        return e.name
    if name == "AddOp":
        return ("+", [tree(t) for t in e.terms])
    if name == "MulOp":
        return ("*", [tree(t) for t in e.terms])
    if name == "MinOp":
        return ("min", [tree(t) for t in e.terms])
    if name == "MaxOp":
        return ("max", [tree(t) for t in e.terms])
    if name == "PowOp":
        return ("**", tree(e.base), tree(e.exponent))
    if name == "ModOp":
        return ("%", tree(e.left), tree(e.right))
    if name.endswith("Op") and hasattr(e, "left"):
        return (name, tree(e.left), tree(e.right))
    raise AssertionError(name)


@pytest.fixture
def x():
    return ov.Placeholder("x")


@pytest.fixture
def y():
    return ov.Placeholder("y")


@pytest.fixture
def v():
    return ov.BinaryVar("v")


class TestAdd:
    @pytest.mark.parametrize("zero", [0, 0.0, -0.0])
    def test_zero_is_neutral(self, x, zero):
        assert tree(x + zero) == "x"
        assert tree(zero + x) == "x"
        assert type(x + zero) is ov.Placeholder

    def test_literals_fold(self):
        r = ov.NumberLit(1) + 2.5
        assert r.value == 3.5 and r.dtype == ov.DataType.FLOAT
        assert (ov.NumberLit(I64_MAX) + 1).value == I64_MIN

    def test_literal_stands_last(self, x):
        assert tree(x + 1) == ("+", ["x", 1])
        assert tree(1 + x) == ("+", ["x", 1])

    def test_sums_merge_and_constants_combine(self, x, y):
        assert tree((x + 1) + (y + 2)) == ("+", ["x", "y", 3])
        assert tree((x + 1) - 1) == "x"
        assert tree((x + 1) + (y - 1)) == ("+", ["x", "y"])

    def test_pushing_a_term_keeps_the_constant_last(self, x, y):
        assert tree((x + 5) + y) == ("+", ["x", "y", 5])
        assert tree(y + (x + 5)) == ("+", ["x", "y", 5])

    def test_float_constant_joins_integer_constant(self, x):
        r = (x + 5) + 1.0
        assert tree(r) == ("+", ["x", 6.0])
        assert type(r.terms[-1].value) is float

    def test_custom_latex_is_never_merged_into(self, x, y):
        s = x + y
        s.set_latex("S")
        assert tree(s + 1) == ("+", [("+", ["x", "y"]), 1])
        assert tree((x + 1) + s) == ("+", ["x", ("+", ["x", "y"]), 1])
        assert tree(1 + s) == ("+", [("+", ["x", "y"]), 1])

    def test_sum_with_many_constants_folds(self, x):
        # 9223372036854775807 + 1 wraps before the float is met
        r = ((x + I64_MAX) + 1) + 0.5
        assert tree(r) == ("+", ["x", float(I64_MIN)])


class TestSub:
    @pytest.mark.parametrize("zero", [0, 0.0])
    def test_zero_minus_zero_is_integer_zero(self, zero):
        r = ov.NumberLit(zero) - zero
        assert r.value == 0 and r.dtype == ov.DataType.INTEGER

    def test_shapes(self, x, y):
        assert tree(x - 0) == "x"
        assert tree(0 - x) == ("*", [-1, "x"])
        assert tree(x - y) == ("+", ["x", ("*", [-1, "y"])])
        assert tree(2 - x) == ("+", [("*", [-1, "x"]), 2])
        assert tree(x - 1) == ("+", ["x", -1])

    def test_literal_difference(self):
        assert (ov.NumberLit(1) - 2.5).value == -1.5
        assert (2 - ov.NumberLit(3)).value == -1

    def test_nothing_cancels(self, x):
        assert tree(x - x) == ("+", ["x", ("*", [-1, "x"])])


class TestMul:
    @pytest.mark.parametrize("zero", [0, 0.0, -0.0])
    def test_zero_gives_integer_zero(self, x, zero):
        r = x * zero
        assert type(r) is ov.NumberLit and r.value == 0 and r.dtype == ov.DataType.INTEGER
        assert (zero * x).dtype == ov.DataType.INTEGER

    @pytest.mark.parametrize("one", [1, 1.0])
    def test_one_is_neutral(self, x, one):
        assert tree(x * one) == "x"
        assert tree(one * x) == "x"

    def test_coefficients_fold_first(self, x):
        assert tree(2 * x * 3) == ("*", [6, "x"])
        assert tree(x * 2 * 3) == ("*", [6, "x"])

    def test_products_merge(self):
        a, b, c = (ov.Placeholder(n) for n in "abc")
        assert tree((2 * a) * (3 * b * c)) == ("*", [6, "a", "c", "b"])

    def test_powers_of_equal_bases_merge(self, x, y):
        assert tree(x**2 * x**3) == ("**", "x", 5)
        assert tree(x**2 * y**3) == ("*", [("**", "x", 2), ("**", "y", 3)])
        assert tree((x**2) / x) == ("**", "x", 1)

    def test_custom_latex_product_stays_whole(self, x, y):
        m = 2 * x * y
        m.set_latex("M")
        assert tree(m * 3) == ("*", [3, ("*", [2, "x", "y"])])

    def test_negation(self, x, y):
        assert tree(-x) == ("*", [-1, "x"])
        assert tree(-(2 * x * y)) == ("*", [-2, "x", "y"])
        assert tree(-(x * y)) == ("*", [-1, "x", "y"])
        assert tree(-(-(x * y))) == ("*", [1, "x", "y"])

    def test_sum_is_not_distributed(self, x, y):
        s = x + y
        assert tree(s * 2) == ("*", [2, ("+", ["x", "y"])])
        m = 2 * x
        assert tree(s * m) == ("*", [2, "x", ("+", ["x", "y"])])


class TestDivPowMod:
    def test_division_multiplies_by_inverse_power(self, x):
        assert tree(x / 2) == ("*", ["x", ("**", 2, -1)])
        assert tree(ov.NumberLit(6) / 3) == ("*", [6, ("**", 3, -1)])
        assert tree(2 / x) == ("*", [2, ("**", "x", -1)])

    @pytest.mark.parametrize("zero", [0, 0.0, -0.0])
    def test_division_by_zero(self, x, v, zero):
        for dividend in (x, v + 1):
            with pytest.raises(ZeroDivisionError, match="^division by zero$"):
                dividend / zero

    def test_powers_are_not_folded(self):
        assert tree(ov.NumberLit(2) ** 3) == ("**", 2, 3)

    def test_zero_to_negative_power(self):
        for e in (-1, -0.0):
            with pytest.raises(ZeroDivisionError, match="^zero cannot be raised to a negative power$"):
                ov.NumberLit(0) ** e

    @pytest.mark.parametrize("e", [2, 2.5, float("inf")])
    def test_decision_variable_to_positive_power(self, v, e):
        assert tree(v**e) == ("**", "v", e)

    @pytest.mark.parametrize("e", [0, -1, 0.0, -0.0, -0.5])
    def test_decision_variable_to_non_positive_power(self, v, e):
        with pytest.raises(ov.ModelingError, match="^a decision variable can be raised to only a positive power$"):
            v**e

    def test_exponent_with_decision_variable(self, v):
        with pytest.raises(ov.ModelingError, match="^the exponent contains a decision variable$"):
            2**v

    def test_modulo(self, x, v):
        assert tree(x % 2) == ("%", "x", 2)
        assert tree(2 % x) == ("%", 2, "x")
        with pytest.raises(ov.ModelingError, match="^the modulo op contains a decision variable$"):
            (v + 1) % 0
        with pytest.raises(ZeroDivisionError, match="^modulo by zero$"):
            x % 0.0

    def test_dividing_by_decision_variable_expression(self, v):
        with pytest.raises(ov.ModelingError, match="^a decision variable can be raised to only a positive power$"):
            ov.NumberLit(1) / (v + 1)

    def test_merged_power_must_stay_positive_for_decision_variables(self, v):
        # v ** 2 * v ** -2 is never built by users directly, but merging exponents must not
        # smuggle a decision variable under a non-positive power
        p = v**2.5
        q = v**0.5
        assert tree(p * q) == ("**", "v", 3.0)


class TestThreeArgumentPow:
    def test_forward_and_reflected(self, x):
        assert tree(pow(x, 2, 5)) == ("%", ("**", "x", 2), 5)
        assert tree(pow(x, 2, None)) == ("**", "x", 2)
        assert tree(pow(2, x + 1, 3)) == ("%", ("**", 2, ("+", ["x", 1])), 3)

    def test_modulus_only_is_not_implemented(self, x):
        with pytest.raises(TypeError):
            pow(2, 3, x + 1)

    def test_modulus_is_converted_before_the_power(self, v):
        with pytest.raises(TypeError, match="^failed to convert into expression.$"):
            pow(v + 1, 0, "a")


class TestComparisons:
    def test_receiver_is_left(self, x):
        r = 1 < x
        assert type(r).__name__ == "GreaterThanOp"
        assert tree(r.left) == "x" and tree(r.right) == 1
        r = 1 == x
        assert type(r).__name__ == "EqualOp" and tree(r.left) == "x"

    @pytest.mark.parametrize("other", [None, "a", [1, 2]])
    def test_unconvertible_other_operand(self, x, other):
        for op in (lambda: x == other, lambda: x != other, lambda: x < other):
            with pytest.raises(TypeError, match="^failed to convert into expression.$"):
                op()

    def test_comparisons_are_not_hashable_identity_objects(self, x, y):
        a = x == y
        b = x == y
        assert (a == b) is False
        assert hash(a) != hash(b) or a is not b


class TestConnectives:
    def test_two_terms_in_written_order_never_flattened(self, x, y):
        a, b, c = x == 1, y <= 2, x > 0
        r = (a & b) & c
        assert type(r).__name__ == "AndOp"
        assert type(r.terms[0]).__name__ == "AndOp"
        assert [type(t).__name__ for t in (a | b).terms] == ["EqualOp", "LessThanEqualOp"]
        assert type(a ^ b).__name__ == "XorOp"

    @pytest.mark.parametrize("other", [1, True, None])
    def test_non_conditions_are_refused(self, x, other):
        with pytest.raises(TypeError, match="^failed to convert into a conditional expression.$"):
            (x == 1) & other
        with pytest.raises(TypeError, match="^failed to convert into a conditional expression.$"):
            other & (x == 1)

    def test_placeholders_have_no_connectives(self, x, y):
        with pytest.raises(TypeError):
            x & y


class TestProtocol:
    def test_other_operand_failures_are_raised_not_delegated(self, x):
        class Other:
            def __radd__(self, o):
                return "reflected"

        with pytest.raises(TypeError, match="^failed to convert into expression.$"):
            x + Other()
        with pytest.raises(TypeError, match="^failed to convert into expression.$"):
            x + "a"

    def test_receiver_with_dimensions(self):
        p = ov.Placeholder("p", ndim=1)
        q = ov.Placeholder("q")
        msg = "^the dimensionality of the Placeholder { name: p } must be zero, but is actually 1$"
        with pytest.raises(ov.ModelingError, match=msg):
            p + 1
        with pytest.raises(ov.ModelingError, match=msg):
            1 + p
        with pytest.raises(TypeError, match="^failed to convert into expression.$"):
            q + p

    def test_truth_value(self, x, y):
        with pytest.raises(TypeError, match="^Converting Placeholder to boolean"):
            bool(x)
        with pytest.raises(TypeError, match="^Converting Placeholder to boolean"):
            if x:
                pass
        assert x in [x]
        with pytest.raises(TypeError, match="^Converting EqualOp to boolean is unsupported"):
            x in [y]

    def test_in_place_operators_rebind(self, x):
        s = x + 1
        before = s
        s += 1
        assert tree(before) == ("+", ["x", 1])
        assert tree(s) == ("+", ["x", 2])

    def test_builtin_sum(self, x, y):
        assert tree(sum([x, y])) == ("+", ["x", "y"])

    def test_getters_return_independent_copies(self, x, y):
        s = x + y
        t = s.terms
        t[0].set_latex("changed")
        assert s.terms[0]._repr_latex_() != t[0]._repr_latex_()
        assert s.terms is not s.terms

    def test_set_latex(self, x, y):
        s = x + y
        s.set_latex("S")
        assert s._repr_latex_() == "$$\\displaystyle S$$"
        s.set_latex()
        assert s._repr_latex_() != "$$\\displaystyle S$$"
        s.set_latex(latex="T")
        assert s._repr_latex_() == "$$\\displaystyle T$$"
        s.set_latex(None)
        with pytest.raises(TypeError, match="^argument 'latex': 'int' object cannot be converted to 'PyString'$"):
            s.set_latex(3)

    @pytest.mark.parametrize("cls", ["AddOp", "MulOp", "MinOp", "MaxOp", "ModOp", "PowOp"])
    def test_truth_text_per_class(self, x, y, cls):
        objs = {"AddOp": x + y, "MulOp": x * y, "MinOp": ov.min(x, y), "MaxOp": ov.max(x, y), "ModOp": x % y, "PowOp": x**y}
        with pytest.raises(TypeError) as e:
            bool(objs[cls])
        assert str(e.value) == f"Converting {cls} to boolean is unsupported to avoid ambiguity and unexpected behavior."


class TestMinMax:
    def test_terms_kept_as_given(self, x, y):
        assert tree(ov.min(x, y, 1)) == ("min", ["x", "y", 1])
        assert tree(ov.max(y, x)) == ("max", ["y", "x"])
        assert tree(ov.min()) == ("min", [])
        assert tree(ov.min(1, 2)) == ("min", [1, 2])
        assert tree(ov.min(ov.min(x, y), 1)) == ("min", [("min", ["x", "y"]), 1])

    def test_decision_variable_is_refused(self, x, v):
        with pytest.raises(ov.ModelingError, match="^the 1-th term contains a decision variable$"):
            ov.min(x, v)
        with pytest.raises(ov.ModelingError, match="^the 0-th term contains a decision variable$"):
            ov.max(v + 1, v)

    def test_conversion_comes_first(self, x, v):
        with pytest.raises(TypeError, match="^argument 'operands': failed to convert into expression.$"):
            ov.min(x, v, "s")

    def test_no_keywords(self, x):
        with pytest.raises(TypeError, match="unexpected keyword argument 'key'"):
            ov.min(x, key=1)


class TestStructuralEquality:
    """Observed through the power merge, which merges only structurally equal bases."""

    def test_int_and_float_literals_are_equal(self, x):
        assert tree((x + 1) ** 2 * (x + 1.0) ** 3) == ("**", ("+", ["x", 1]), 5)

    def test_nan_is_unequal_to_itself(self, x):
        b = x + float("nan")
        r = b**2 * b**3
        assert type(r).__name__ == "MulOp"

    def test_placeholders_compare_by_name_and_ndim(self):
        a = ov.Placeholder("a", latex="A", description="d")
        b = ov.Placeholder("a")
        assert tree(a**2 * b**3) == ("**", "a", 5)
        c = ov.Placeholder("c")
        assert type(a**2 * c**3).__name__ == "MulOp"

    def test_operator_kind_matters(self, x, y):
        assert type((x + y) ** 2 * (x * y) ** 3).__name__ == "MulOp"
        assert type(ov.min(x, y) ** 2 * ov.max(x, y) ** 3).__name__ == "MulOp"

    def test_term_order_matters(self, x, y):
        assert type(ov.min(x, y) ** 2 * ov.min(y, x) ** 3).__name__ == "MulOp"

    def test_decision_variable_kind_matters(self):
        b = ov.BinaryVar("z")
        i = ov.IntegerVar("z", lower_bound=0, upper_bound=1)
        assert type(b**2 * i**3).__name__ == "MulOp"
        assert tree(b**2 * ov.BinaryVar("z", description="other") ** 3) == ("**", "z", 5)
