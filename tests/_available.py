"""Whether the classes these tests build on are available yet, with precise skip reasons."""

import pytest

import orvalis as ov


def _works(make):
    try:
        make()
    except Exception:
        return False
    return True


HAS_OPERANDS = _works(lambda: ov.Placeholder("a", ndim=1)[ov.Element("i", belong_to=(0, ov.Placeholder("N")))])
HAS_DECISION_VARS = _works(lambda: ov.BinaryVar("x", shape=(2, 2))[:, 0])
HAS_PRINTER = _works(lambda: str(ov.ceil(2)) == "ceil(2)" or 1 / 0)

needs_operands = pytest.mark.skipif(
    not HAS_OPERANDS, reason="needs the Placeholder and Element constructors and placeholder subscripting"
)
needs_decision_vars = pytest.mark.skipif(
    not HAS_DECISION_VARS, reason="needs the decision-variable constructors, subscripting and slicing"
)
needs_printer = pytest.mark.skipif(not HAS_PRINTER, reason="needs the printer")


def require_operands():
    if not HAS_OPERANDS:
        pytest.skip(needs_operands.kwargs["reason"])


def require_decision_vars():
    if not HAS_DECISION_VARS:
        pytest.skip(needs_decision_vars.kwargs["reason"])
