"""Operators of the decision-variable classes: + - * and negation, powers, comparisons and division."""

import pytest

import orvalis as ov
from decision_var_forms import KIND_WORDS, VAR_CLASSES, form, lit, make

FAILED = "failed to convert into expression."


@pytest.fixture(params=VAR_CLASSES, ids=lambda c: c.__name__)
def cls(request):
    return request.param


def operands(cls):
    """A scalar v of the class, a scalar IntegerVar w and an array s of the class, shape (2, 3)."""
    v = make(cls, "v")
    w = ov.IntegerVar("w", lower_bound=0, upper_bound=1)
    s = make(cls, "s", shape=[2, 3])
    return v, w, s


def dim_error(cls, name, ndim):
    return f"the dimensionality of the {KIND_WORDS[cls]}Var {{ name: {name} }} must be zero, but is actually {ndim}"


def V(cls, name="v"):
    return (cls.__name__, name)


W = ("IntegerVar", "w")


def raises(exc, message, call):
    with pytest.raises(exc) as e:
        call()
    assert type(e.value) is exc
    assert str(e.value) == message


# --- + - * and negation ---------------------------------------------------------------------


@pytest.mark.parametrize(
    "build, expected",
    [
        (lambda v, w: v + 1, lambda v: ("AddOp", [v, lit(1)])),
        (lambda v, w: 1 + v, lambda v: ("AddOp", [v, lit(1)])),
        (lambda v, w: True + v, lambda v: ("AddOp", [v, lit(1)])),
        (lambda v, w: v + 1.5, lambda v: ("AddOp", [v, lit(1.5)])),
        (lambda v, w: 2 * v, lambda v: ("MulOp", [lit(2), v])),
        (lambda v, w: v * 2, lambda v: ("MulOp", [lit(2), v])),
        (lambda v, w: 1 - v, lambda v: ("AddOp", [("MulOp", [lit(-1), v]), lit(1)])),
        (lambda v, w: v - 1, lambda v: ("AddOp", [v, lit(-1)])),
        (lambda v, w: v + v, lambda v: ("AddOp", [v, v])),
        (lambda v, w: v - v, lambda v: ("AddOp", [v, ("MulOp", [lit(-1), v])])),
        (lambda v, w: v * 0, lambda v: lit(0)),
        (lambda v, w: 0 - v, lambda v: ("MulOp", [lit(-1), v])),
        (lambda v, w: -v, lambda v: ("MulOp", [lit(-1), v])),
        (lambda v, w: v + w, lambda v: ("AddOp", [v, W])),
        (lambda v, w: w + v, lambda v: ("AddOp", [W, v])),
        (lambda v, w: v * w, lambda v: ("MulOp", [v, W])),
        (lambda v, w: sum([v, w]), lambda v: ("AddOp", [v, W])),
    ],
)
def test_arithmetic(cls, build, expected):
    v, w, _ = operands(cls)
    assert form(build(v, w)) == expected(V(cls))


def test_identity_results_are_new_objects(cls):
    v, _, _ = operands(cls)
    for r in (v + 0, v - 0, v * 1, 0 + v, 1 * v, v + 0.0):
        assert type(r) is cls and r is not v and r.name == "v"


def test_in_place_operators_rebind(cls):
    v, _, _ = operands(cls)
    original = v
    v += 1
    assert type(v) is ov.AddOp and type(original) is cls
    v = original
    v **= 2
    assert type(v) is ov.PowOp
    v = original
    v /= 2
    assert type(v) is ov.MulOp


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda v, w, s: v + "a", TypeError, lambda c: FAILED),
        (lambda v, w, s: "a" + v, TypeError, lambda c: FAILED),
        (lambda v, w, s: v * None, TypeError, lambda c: FAILED),
        (lambda v, w, s: v - [1, 2], TypeError, lambda c: FAILED),
        (lambda v, w, s: v + (w <= 1), TypeError, lambda c: FAILED),
        (lambda v, w, s: v + s, TypeError, lambda c: FAILED),
        (lambda v, w, s: v * s, TypeError, lambda c: FAILED),
        (lambda v, w, s: s + 1, ov.ModelingError, lambda c: dim_error(c, "s", 2)),
        (lambda v, w, s: 1 + s, ov.ModelingError, lambda c: dim_error(c, "s", 2)),
        (lambda v, w, s: s * s, ov.ModelingError, lambda c: dim_error(c, "s", 2)),
        (lambda v, w, s: s - "a", ov.ModelingError, lambda c: dim_error(c, "s", 2)),
        (lambda v, w, s: "a" - s, TypeError, lambda c: FAILED),
        (lambda v, w, s: -s, ov.ModelingError, lambda c: dim_error(c, "s", 2)),
    ],
)
def test_arithmetic_errors(cls, call, exc, message):
    v, w, s = operands(cls)
    raises(exc, message(cls), lambda: call(v, w, s))


def test_other_operands_reflected_method_is_never_asked(cls):
    v, _, _ = operands(cls)

    class Other:
        def __radd__(self, other):
            return "asked"

        def __rtruediv__(self, other):
            return "asked"

    raises(TypeError, FAILED, lambda: v + Other())
    raises(TypeError, FAILED, lambda: v / Other())


def test_subscripted_operand(cls):
    v, _, s = operands(cls)
    assert form(v + s[0, 1]) == ("AddOp", [V(cls), ("Subscript", V(cls, "s"), [lit(0), lit(1)])])


# --- powers ---------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "build, expected",
    [
        (lambda v: v ** 2, lambda v: ("PowOp", v, lit(2))),
        (lambda v: v ** 2.5, lambda v: ("PowOp", v, lit(2.5))),
        (lambda v: v ** 1, lambda v: ("PowOp", v, lit(1))),
        (lambda v: pow(v, 2), lambda v: ("PowOp", v, lit(2))),
        (lambda v: pow(v, 2, None), lambda v: ("PowOp", v, lit(2))),
    ],
)
def test_power(cls, build, expected):
    v, _, _ = operands(cls)
    assert form(build(v)) == expected(V(cls))


POSITIVE = "a decision variable can be raised to only a positive power"
EXPONENT = "the exponent contains a decision variable"
MODULO = "the modulo op contains a decision variable"


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda v, w, s: v ** 0, ov.ModelingError, lambda c: POSITIVE),
        (lambda v, w, s: v ** -1, ov.ModelingError, lambda c: POSITIVE),
        (lambda v, w, s: v ** 0.0, ov.ModelingError, lambda c: POSITIVE),
        (lambda v, w, s: v ** -0.5, ov.ModelingError, lambda c: POSITIVE),
        (lambda v, w, s: v ** ov.Placeholder("n"), ov.ModelingError, lambda c: POSITIVE),
        (lambda v, w, s: v ** w, ov.ModelingError, lambda c: EXPONENT),
        (lambda v, w, s: v ** (w + 1), ov.ModelingError, lambda c: EXPONENT),
        (lambda v, w, s: v ** v, ov.ModelingError, lambda c: EXPONENT),
        (lambda v, w, s: 2 ** v, ov.ModelingError, lambda c: EXPONENT),
        (lambda v, w, s: pow(2, v), ov.ModelingError, lambda c: EXPONENT),
        (lambda v, w, s: "a" ** v, TypeError, lambda c: FAILED),
        (lambda v, w, s: v ** "a", TypeError, lambda c: FAILED),
        (lambda v, w, s: pow(v, 2, 3), ov.ModelingError, lambda c: MODULO),
        (lambda v, w, s: pow(v, 0, 3), ov.ModelingError, lambda c: POSITIVE),
        (lambda v, w, s: pow(v, 2, "a"), TypeError, lambda c: FAILED),
        (lambda v, w, s: pow(v, w, "a"), TypeError, lambda c: FAILED),
        (lambda v, w, s: pow(v, "a", "b"), TypeError, lambda c: FAILED),
        (lambda v, w, s: pow(s, "a", 3), ov.ModelingError, lambda c: dim_error(c, "s", 2)),
        (lambda v, w, s: s ** 2, ov.ModelingError, lambda c: dim_error(c, "s", 2)),
        # the reflected form with a modulus: pow(x, v, m)
        (lambda v, w, s: pow(2, v, 3), ov.ModelingError, lambda c: EXPONENT),
        (lambda v, w, s: pow(2, v, "a"), TypeError, lambda c: FAILED),
        (lambda v, w, s: pow(2, s, 3), ov.ModelingError, lambda c: dim_error(c, "s", 2)),
        (lambda v, w, s: pow(2, s, "a"), ov.ModelingError, lambda c: dim_error(c, "s", 2)),
        (lambda v, w, s: pow("a", s, 3), TypeError, lambda c: FAILED),
        (lambda v, w, s: pow(2, v, w), ov.ModelingError, lambda c: EXPONENT),
    ],
)
def test_power_errors(cls, call, exc, message):
    v, w, s = operands(cls)
    raises(exc, message(cls), lambda: call(v, w, s))


def test_modulus_alone_is_not_a_receiver(cls):
    v, _, _ = operands(cls)
    with pytest.raises(TypeError, match="unsupported operand"):
        pow(2, 3, v)


# --- comparisons ----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "build, expected",
    [
        (lambda v, w: v == 1, lambda v: ("EqualOp", v, lit(1))),
        (lambda v, w: 1 == v, lambda v: ("EqualOp", v, lit(1))),
        (lambda v, w: v != w, lambda v: ("NotEqualOp", v, W)),
        (lambda v, w: v < 2.5, lambda v: ("LessThanOp", v, lit(2.5))),
        (lambda v, w: v <= w + 1, lambda v: ("LessThanEqualOp", v, ("AddOp", [W, lit(1)]))),
        (lambda v, w: v > 0, lambda v: ("GreaterThanOp", v, lit(0))),
        (lambda v, w: v >= 0, lambda v: ("GreaterThanEqualOp", v, lit(0))),
        (lambda v, w: 1 < v, lambda v: ("GreaterThanOp", v, lit(1))),
        (lambda v, w: 1 >= v, lambda v: ("LessThanEqualOp", v, lit(1))),
        (lambda v, w: v == v, lambda v: ("EqualOp", v, v)),
    ],
)
def test_comparison(cls, build, expected):
    v, w, _ = operands(cls)
    assert form(build(v, w)) == expected(V(cls))


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda v, w, s: v == None, TypeError, lambda c: FAILED),  # noqa: E711
        (lambda v, w, s: v != "a", TypeError, lambda c: FAILED),
        (lambda v, w, s: v < [1, 2], TypeError, lambda c: FAILED),
        (lambda v, w, s: v == (w < 1), TypeError, lambda c: FAILED),
        (lambda v, w, s: v < s, TypeError, lambda c: FAILED),
        (lambda v, w, s: s == 1, ov.ModelingError, lambda c: dim_error(c, "s", 2)),
        (lambda v, w, s: s == None, ov.ModelingError, lambda c: dim_error(c, "s", 2)),  # noqa: E711
    ],
)
def test_comparison_errors(cls, call, exc, message):
    v, w, s = operands(cls)
    raises(exc, message(cls), lambda: call(v, w, s))


# --- division -------------------------------------------------------------------------------


def test_division_by_expressions_without_variables(cls):
    v, _, _ = operands(cls)
    n = ov.Placeholder("n")
    assert form(v / 2) == ("MulOp", [V(cls), ("PowOp", lit(2), lit(-1))])
    assert form(v / 0.5) == ("MulOp", [V(cls), ("PowOp", lit(0.5), lit(-1))])
    assert form(v / n) == ("MulOp", [V(cls), ("PowOp", ("Placeholder", "n"), lit(-1))])


def divide_error(cls, name, right):
    return (
        f"Cannot divide a {KIND_WORDS[cls]}Var named \"{name}\" by a decision variable or an expression "
        f"containing a decision variable (right = {right})."
    )


def divisor_error(cls, name, dividend):
    return f"Cannot use a {KIND_WORDS[cls]}Var named \"{name}\" as a divisor (dividend = {dividend})."


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda v, w, s: v / 0, ZeroDivisionError, lambda c: "division by zero"),
        (lambda v, w, s: v / 0.0, ZeroDivisionError, lambda c: "division by zero"),
        (lambda v, w, s: v / -0.0, ZeroDivisionError, lambda c: "division by zero"),
        (lambda v, w, s: v / w, ov.ModelingError, lambda c: divide_error(c, "v", "w")),
        (lambda v, w, s: v / v, ov.ModelingError, lambda c: divide_error(c, "v", "v")),
        (lambda v, w, s: v / (w + 1), ov.ModelingError, lambda c: divide_error(c, "v", "w + 1")),
        (lambda v, w, s: v / s[0, 1], ov.ModelingError, lambda c: divide_error(c, "v", "s[0, 1]")),
        (lambda v, w, s: 2 / v, ov.ModelingError, lambda c: divisor_error(c, "v", "2")),
        (lambda v, w, s: 2.5 / v, ov.ModelingError, lambda c: divisor_error(c, "v", "2.5")),
        (lambda v, w, s: True / v, ov.ModelingError, lambda c: divisor_error(c, "v", "1")),
        (lambda v, w, s: 2 / s, ov.ModelingError, lambda c: divisor_error(c, "s", "2")),
        (lambda v, w, s: s / 2, ov.ModelingError, lambda c: dim_error(c, "s", 2)),
        (lambda v, w, s: s / 0, ov.ModelingError, lambda c: dim_error(c, "s", 2)),
        (lambda v, w, s: s / w, ov.ModelingError, lambda c: dim_error(c, "s", 2)),
        (lambda v, w, s: s / "a", TypeError, lambda c: FAILED),
        (lambda v, w, s: v / s, TypeError, lambda c: FAILED),
        (lambda v, w, s: v / None, TypeError, lambda c: FAILED),
        (lambda v, w, s: None / v, TypeError, lambda c: FAILED),
        (lambda v, w, s: "a" / s, TypeError, lambda c: FAILED),
    ],
)
def test_division_errors(cls, call, exc, message):
    v, w, s = operands(cls)
    raises(exc, message(cls), lambda: call(v, w, s))


def test_division_of_two_variables_names_the_left_one(cls):
    v, w, _ = operands(cls)
    raises(ov.ModelingError, divide_error(ov.IntegerVar, "w", "v"), lambda: w / v)


def test_divisor_rule_only_when_the_left_operand_declines(cls):
    v, _, _ = operands(cls)
    # A placeholder or number literal on the left divides with its own slot.
    raises(ov.ModelingError, POSITIVE, lambda: ov.Placeholder("p") / v)
    raises(ov.ModelingError, POSITIVE, lambda: ov.NumberLit(3) / v)


def test_division_names_are_not_escaped(cls):
    v = make(cls, 'a"b')
    raises(ov.ModelingError, divisor_error(cls, 'a"b', "2"), lambda: 2 / v)
