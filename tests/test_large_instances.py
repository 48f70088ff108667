"""Instances and instance data of tens of megabytes: written into memory that helper threads map
ahead of the writer, in a buffer that grows while they run."""

import gc

import numpy as np
import pytest

import orvalis as ov

# Enough decision variables that their section alone outgrows the instance buffer's first
# capacity, and a long objective after it.
N = 1_200_000
M = 100_000


@pytest.fixture(scope="module")
def large():
    w = ov.Placeholder("w", ndim=1)
    c = ov.Placeholder("c", ndim=1)
    i = ov.Element("i", belong_to=(0, N))
    j = ov.Element("j", belong_to=(0, M))
    x = ov.ContinuousVar("x", shape=[N], lower_bound=0, upper_bound=w)
    problem = ov.Problem("large")
    problem += ov.sum(i, w[i] * x[i])
    problem += ov.Constraint("pair", x[j] + 2 * x[j + 1] <= c[j], forall=[j])
    data = {"w": np.arange(1, N + 1, dtype=np.float64) / 8, "c": np.arange(M, dtype=np.int64)}
    interp = ov.Interpreter(data)
    instance = interp.eval_problem(problem)
    return problem, data, interp, instance


def test_large_instance_reads_back_to_its_own_bytes(large):
    _, _, _, instance = large
    raw = instance.to_bytes()
    assert len(raw) > 48 << 20
    assert instance.SerializeToString() == raw
    assert len(instance.decision_variables) == N
    assert len(instance.constraints) == M


@pytest.mark.parametrize("k", [0, 1, 4095, 65536, 524287, 1_000_000, N - 1])
def test_large_instance_variables_match_one_by_one(large, k):
    _, _, interp, instance = large
    assert instance.decision_variables[k].SerializeToString() == interp.get_decision_variable_by_id(k).to_bytes()


def test_large_instance_functions_match_independent_evaluations(large):
    problem, data, _, instance = large
    ref = ov.Interpreter(data)
    assert instance.objective.SerializeToString() == ref.eval_expr(problem.objective).to_bytes()
    got = [c.SerializeToString() for c in instance.constraints[:: M // 50]]
    expected = [c.to_bytes() for c in ref.eval_constraints(problem.constraints["pair"])[:: M // 50]]
    assert got == expected


def test_failure_after_a_large_output_leaves_a_working_interpreter():
    w = ov.Placeholder("w", ndim=1)
    i = ov.Element("i", belong_to=(0, N))
    x = ov.BinaryVar("x", shape=[N])
    problem = ov.Problem("fails")
    problem += ov.sum(i, w[i] * x[i])
    # The constraint reads past the data once the long objective has been written.
    problem += ov.Constraint("past", w[i + 1] * x[i] <= 1, forall=[i])
    data = {"w": np.ones(N)}
    with pytest.raises(ov.InterpreterError):
        ov.Interpreter(data).eval_problem(problem)
    gc.collect()
    good = ov.Problem("good")
    good += ov.sum(i, w[i] * x[i])
    assert len(ov.Interpreter(data).eval_problem(good).to_bytes()) > 10 << 20


@pytest.mark.parametrize("dtype", [np.float64, np.int64])
def test_large_instance_data_is_copied_whole(dtype):
    values = np.arange(3_000_000, dtype=dtype) * 3 - 7
    interp = ov.Interpreter({"a": values})
    values[:] = 0  # the interpreter holds a copy
    np.testing.assert_array_equal(interp.get_instance_data("a"), np.arange(3_000_000, dtype=np.float64) * 3 - 7)
