"""Instances and instance data of tens of megabytes: written into memory that helper threads map
ahead of the writer, in a buffer that grows while they run."""

import gc
import os
import subprocess
import sys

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


@pytest.mark.parametrize("bounds", ["numbers", "equal data"])
def test_many_variables_of_three_axes_match_one_by_one(bounds):
    # Enough elements to be written in pieces, which then start inside rows, with subscripts of
    # one and two bytes; a scalar variable and a one-axis variable around them. Bounds read
    # from data are recorded for every element, all of them equal.
    shape = [11, 130, 97]
    i, j, k = (ov.Element(name, belong_to=(0, n)) for name, n in zip("ijk", shape))
    lower = ov.Placeholder("lo", ndim=3)
    x = ov.ContinuousVar("x", shape=shape, lower_bound=-1 if bounds == "numbers" else lower, upper_bound=2.5)
    s = ov.IntegerVar("s", lower_bound=0, upper_bound=9)
    b = ov.BinaryVar("b", shape=[5])
    problem = ov.Problem("axes")
    problem += b[4] + ov.sum([i, j, k], x[i, j, k]) + s
    interp = ov.Interpreter({"lo": np.full(shape, -1.5)})
    instance = interp.eval_problem(problem)
    count = 5 + 11 * 130 * 97 + 1
    got = [v.SerializeToString() for v in instance.decision_variables]
    assert len(got) == count
    assert got == [interp.get_decision_variable_by_id(n).to_bytes() for n in range(count)]


ONE_PROCESSOR_SCRIPT = r"""
import hashlib, os, sys
if sys.argv[1] == "one":
    os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
import numpy as np
import orvalis as ov
n = 400_000
w = ov.Placeholder("w", ndim=1)
i = ov.Element("i", belong_to=(0, n))
j, k = ov.Element("j", belong_to=(0, 300)), ov.Element("k", belong_to=(0, 700))
lo = ov.Placeholder("lo", ndim=1)
x = ov.BinaryVar("x", shape=[n])
y = ov.ContinuousVar("y", shape=[300, 700], lower_bound=0, upper_bound=w[j])
z = ov.ContinuousVar("z", shape=[n], lower_bound=lo, upper_bound=3)
problem = ov.Problem("split")
problem += ov.sum(i, w[i] * x[i]) + ov.sum([j, k], y[j, k]) + ov.sum(i, z[i])
problem += ov.Constraint("cap", ov.sum(i, (w[i] - 3) * x[i]) <= 100)
problem += ov.Constraint("row", ov.sum(k, y[j, k]) <= w[j], forall=[j])
data = {"w": (np.arange(n) % 1000) / 4 + 0.5, "lo": np.full(n, -2.0)}
print(hashlib.sha256(ov.Interpreter(data).eval_problem(problem).to_bytes()).hexdigest())
"""


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity") or len(os.sched_getaffinity(0)) < 2,
                    reason="needs several processors")
def test_instance_bytes_do_not_depend_on_the_number_of_processors():
    # On one processor everything is written by the calling thread alone.
    digests = {
        mode: subprocess.run([sys.executable, "-c", ONE_PROCESSOR_SCRIPT, mode], check=True, capture_output=True,
                             text=True, env=os.environ).stdout.strip()
        for mode in ("one", "all")
    }
    assert len(digests["one"]) == 64
    assert digests["one"] == digests["all"]


CONDITIONAL_SUM_SCRIPT = r"""
import resource
import orvalis as ov
i = ov.Element("i", belong_to=(0, 100_000))
j = ov.Element("j", belong_to=(0, 1000))
x = ov.BinaryVar("x", shape=[1000])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
ov.Interpreter({}).eval_expr(ov.sum((i, i < 2), ov.sum(j, x[j])))
print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024)
"""


def test_a_sum_whose_steps_are_mostly_left_out_takes_little_memory():
    # Room for the terms is guessed from the first step as if every step made as many; a guess
    # is only reserved, never filled in advance.
    grown = subprocess.run([sys.executable, "-c", CONDITIONAL_SUM_SCRIPT], check=True, capture_output=True, text=True,
                           env=os.environ).stdout.strip()
    assert int(grown) < 200
