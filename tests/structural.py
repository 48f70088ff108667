"""Structural equality of two scalar expressions, observed through the builders.

The product of two powers merges into one power exactly when the bases are structurally
equal, so `same(a, b)` tells whether `a` and `b` are the same expression.
"""

import orvalis as ov


def same(a, b):
    return isinstance((a**2) * (b**3), ov.PowOp)

