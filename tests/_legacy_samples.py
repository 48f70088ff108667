"""Small legacy sample sets shared by the legacy sample-set tests."""

import numpy as np

import orvalis as ov


def sparse_set(n=2, metadata=None, offset=0.0):
    """A sparse sample set of n samples of one variable x with one constraint c."""
    record = ov.Record({"x": [(([k % 2],), [1.0 + offset], (2,)) for k in range(n)]}, list(range(1, n + 1)))
    evaluation = ov.Evaluation(
        energy=[float(k) + offset for k in range(n)],
        objective=[float(k) + offset for k in range(n)],
        constraint_violations={"c": [0.0] * n},
        constraint_forall={"c": [[0]]},
        constraint_values=[{"c": [0.0]} for _ in range(n)],
        penalty={"p": [0.5] * n},
    )
    time = ov.MeasuringTime(ov.SolvingTime(1.0), ov.SystemTime(fetch_result=2.0), 3.0)
    return ov.SampleSet(record, evaluation, time, metadata)


def dense_set(n=2, metadata=None):
    record = ov.Record({"x": [np.array([float(k), 0.0]) for k in range(n)]}, [1] * n)
    evaluation = ov.Evaluation(energy=[0.0] * n, objective=[0.0] * n, constraint_violations={"c": [0.0] * n})
    return ov.SampleSet(record, evaluation, ov.MeasuringTime(), metadata)
