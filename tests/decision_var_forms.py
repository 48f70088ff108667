"""Structural descriptions of expression objects, for comparing results in the decision-variable tests."""

import orvalis as ov

VAR_CLASSES = (ov.BinaryVar, ov.IntegerVar, ov.ContinuousVar, ov.SemiIntegerVar, ov.SemiContinuousVar)
BOUNDED_CLASSES = VAR_CLASSES[1:]
KIND_WORDS = {
    ov.BinaryVar: "Binary",
    ov.IntegerVar: "Integer",
    ov.ContinuousVar: "Continuous",
    ov.SemiIntegerVar: "SemiInteger",
    ov.SemiContinuousVar: "SemiContinuous",
}
COMPARISONS = (ov.EqualOp, ov.NotEqualOp, ov.LessThanOp, ov.LessThanEqualOp, ov.GreaterThanOp, ov.GreaterThanEqualOp)


def make(cls, name, **kwargs):
    """A variable of any of the five classes; the bounds default to 0 and 1."""
    if cls is not ov.BinaryVar:
        kwargs.setdefault("lower_bound", 0)
        kwargs.setdefault("upper_bound", 1)
    return cls(name, **kwargs)


def form(e):
    """A nested tuple naming the class and parts of an expression object."""
    if isinstance(e, ov.NumberLit):
        return (type(e.value).__name__, e.value)
    if isinstance(e, VAR_CLASSES):
        return (type(e).__name__, e.name)
    if isinstance(e, (ov.AddOp, ov.MulOp)):
        return (type(e).__name__, [form(t) for t in e.terms])
    if isinstance(e, ov.PowOp):
        return ("PowOp", form(e.base), form(e.exponent))
    if isinstance(e, COMPARISONS):
        return (type(e).__name__, form(e.left), form(e.right))
    if isinstance(e, ov.Subscript):
        return ("Subscript", form(e.variable), [form(s) for s in e.subscripts])
    if isinstance(e, (ov.Placeholder, ov.Element)):
        return (type(e).__name__, e.name)
    raise AssertionError(f"no form for {type(e).__name__}")


def lit(v):
    return (type(v).__name__, v)
