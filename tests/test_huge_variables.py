"""Variables with more elements than memory could hold, of which a few are used.

Each case runs in a fresh Python under an address-space limit, so that a regression fails
with MemoryError (or a dead child) instead of taking the machine down.
"""

import ast

import pytest

import orvalis as ov
from _memory_limit import Outcome, run_limited


def result_of(snippet):
    """The value the snippet left in `result` (a literal)."""
    outcome = run_limited(snippet)
    assert outcome.raised is None, outcome
    return ast.literal_eval(outcome.result)


USE_ONE_ELEMENT = """
    import math, resource
    N = ov.Placeholder("N")
    x = ov.ContinuousVar("x", shape=(N,), lower_bound=0, upper_bound=1)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    it = ov.Interpreter({{"N": {n}}})
    f = it.eval_expr(x[0])
    last = it.num_decision_variables - 1
    first, end = it.get_decision_variable_by_id(0), it.get_decision_variable_by_id(last)
    grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    result = {{
        "terms": [[t.id, t.coefficient] for t in f.linear.terms],
        "count": it.num_decision_variables,
        "first": [first.bound.lower, first.bound.upper, list(first.subscripts)],
        "last": [str(end.bound.lower), str(end.bound.upper), list(end.subscripts)],
        "grown_kib": grown,
    }}
"""


@pytest.mark.parametrize("n, count", [
    ("1e8", 10**8),
    ("1e12", 10**12),
    ("2**63", 2**63),
    ("math.inf", 2**64 - 1),  # a length saturates at the largest 64-bit number
])
def test_one_element_of_a_huge_variable_costs_what_it_uses(n, count):
    got = result_of(USE_ONE_ELEMENT.format(n=n))
    assert got["terms"] == [[0, 1.0]]
    assert got["count"] == count
    assert got["first"] == [0.0, 1.0, [0]]
    # Never resolved: the default bound of a continuous variable.
    assert got["last"] == ["-inf", "inf", [count - 1]]
    assert got["grown_kib"] < 16 * 1024


def test_bounds_recorded_far_apart_in_a_huge_variable():
    # The bound is a placeholder changed between conversions: the elements keep different
    # bounds, each where it was recorded.
    got = result_of("""
        L = ov.Placeholder("L")
        x = ov.IntegerVar("x", shape=(10**15,), lower_bound=L, upper_bound=9)
        it = ov.Interpreter({"L": 0})
        it.eval_expr(x[5] + x[10**14])
        it.insert_instance_data("L", -3)
        it.eval_expr(x[10**15 - 1] + x[10**14])
        bounds = [[k, str(it.get_decision_variable_by_id(k).bound.lower)] for k in (5, 6, 10**14, 10**15 - 1)]
        result = {"bounds": bounds, "text": str(it)}
    """)
    assert got["bounds"] == [[5, "0.0"], [6, "-inf"], [10**14, "-3.0"], [10**15 - 1, "-3.0"]]
    assert ("bounds: {DecisionVarId(5): Bound { lower: 0.0, upper: 9.0 }, "
            "DecisionVarId(100000000000000): Bound { lower: -3.0, upper: 9.0 }, "
            "DecisionVarId(999999999999999): Bound { lower: -3.0, upper: 9.0 }}") in got["text"]


@pytest.mark.parametrize("declare", [
    'ov.BinaryVar("b", shape=(N,))',
    'ov.ContinuousVar("b", shape=(N,), lower_bound=0, upper_bound=1)',
])
@pytest.mark.parametrize("where", ["objective", "constraint"])
def test_an_instance_too_large_for_memory_names_its_count(declare, where):
    use = "p += b[0]" if where == "objective" else 'p += ov.Constraint("one", b[3] <= 1)'
    outcome = run_limited(f"""
        N = ov.Placeholder("N")
        b = {declare}
        p = ov.Problem("huge")
        {use}
        it = ov.Interpreter({{"N": 1e12}})
        try:
            it.eval_problem(p)
        except MemoryError as e:
            result = (type(e).__name__, str(e), it.num_decision_variables)
    """)
    text = "eval_problem: the instance would list 1000000000000 decision variables, more than memory can hold"
    assert outcome == Outcome(None, None, repr(("MemoryError", text, 10**12)))


def test_a_shape_past_64_bits_keeps_its_error():
    it = ov.Interpreter({"N": 2**40})
    N = ov.Placeholder("N")
    x = ov.BinaryVar("x", shape=(N, N))
    with pytest.raises(ov.InterpreterError) as e:
        it.eval_expr(x[0, 0])
    assert str(e.value) == ("Decision variable 'x' has too many elements: the product of "
                            "Shape([1099511627776, 1099511627776]) does not fit in 64 bits")


def test_bounds_across_pages_of_a_dense_variable_match_each_element():
    # Bounds recorded in two rounds with different values, over more elements than one page
    # of the namespace holds: every element's message, in the instance and alone.
    n = 10_000
    N = ov.Placeholder("N")
    L = ov.Placeholder("L")
    i = ov.Element("i", belong_to=(0, N))
    x = ov.ContinuousVar("x", shape=(N,), lower_bound=L, upper_bound=5)
    it = ov.Interpreter({"N": n, "L": 1})
    it.eval_expr(ov.sum((i, i % 3 == 0), x[i]))
    it.insert_instance_data("L", 2)
    it.eval_expr(ov.sum((i, i % 5 == 0), x[i]))
    p = ov.Problem("pages")
    p += x[n - 1]
    inst = it.eval_problem(p)
    expected = [2.0 if k % 5 == 0 or k == n - 1 else 1.0 if k % 3 == 0 else float("-inf") for k in range(n)]
    assert [dv.bound.lower for dv in inst.decision_variables] == expected
    assert [dv.id for dv in inst.decision_variables] == list(range(n))
    assert all(it.get_decision_variable_by_id(k).bound.lower == expected[k] for k in range(0, n, 97))
