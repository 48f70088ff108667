"""Structural equality of two scalar expressions, observed through the builders.

The product of two powers merges into one power exactly when the bases are structurally
equal, so `same(a, b)` tells whether `a` and `b` are the same expression.
"""

import pytest

import orvalis as ov


def same(a, b):
    return isinstance((a**2) * (b**3), ov.PowOp)


def _decision_vars_available():
    try:
        v = ov.BinaryVar("probe", shape=[2])
        return type(v[0]) is ov.Subscript
    except TypeError:
        return False


def _slicing_available():
    try:
        return type(ov.BinaryVar("probe", shape=[2])[:]) is ov.DummyIndexedVar
    except TypeError:
        return False


# TODO: the rules that involve decision variables run once those classes can be built.
needs_decision_vars = pytest.mark.skipif(
    not _decision_vars_available(), reason="TODO: decision variables are not available yet"
)
needs_slicing = pytest.mark.skipif(not _slicing_available(), reason="TODO: sliced decision variables are not available yet")
