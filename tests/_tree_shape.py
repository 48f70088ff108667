"""Structural descriptions of expression objects, read only through their public getters."""

import orvalis as ov

UNARY = (ov.AbsOp, ov.CeilOp, ov.FloorOp, ov.LnOp, ov.Log10Op, ov.Log2Op)
COMPARISON = (
    ov.EqualOp,
    ov.NotEqualOp,
    ov.LessThanOp,
    ov.LessThanEqualOp,
    ov.GreaterThanOp,
    ov.GreaterThanEqualOp,
)
LOGICAL = (ov.AndOp, ov.OrOp, ov.XorOp)


def shape(obj):
    """A nested tuple naming each node's class and its children, in getter order."""
    name = type(obj).__name__
    if isinstance(obj, ov.NumberLit):
        return (name, obj.value, type(obj.value).__name__)
    if isinstance(obj, UNARY):
        return (name, shape(obj.operand))
    if isinstance(obj, (ov.AddOp, ov.MulOp, ov.MinOp, ov.MaxOp)) or isinstance(obj, LOGICAL):
        return (name, tuple(shape(t) for t in obj.terms))
    if isinstance(obj, ov.PowOp):
        return (name, shape(obj.base), shape(obj.exponent))
    if isinstance(obj, ov.ModOp) or isinstance(obj, COMPARISON):
        return (name, shape(obj.left), shape(obj.right))
    if isinstance(obj, (ov.SumOp, ov.ProdOp)):
        cond = obj.condition
        return (name, shape(obj.index), None if cond is None else shape(cond), shape(obj.operand))
    if isinstance(obj, (ov.Placeholder, ov.Element)):
        return (name, obj.name)
    return (name, repr(obj))
