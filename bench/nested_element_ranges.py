"""Timings of the queries on models whose element sets hold sums over other elements, level upon
level (run by hand, not a test):

    PYTHONPATH=build/dev:python python3 bench/nested_element_ranges.py [SHAPE ...]

A set is copied into every use of its element while its expressions stay shared, so a walk that
enters the set at each use doubles its time with each level; a line that grows with the levels
points at such a walk. SHAPE picks the chains (default: end); see tests/_nested_elements.py for
each shape: end, start, condition, subscript, element, length, shape.
"""

import pathlib
import sys
import timeit

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))

import orvalis as ov  # noqa: E402

import _nested_elements as nested  # noqa: E402

LEVELS = (12, 18, 24)


def identity(node):
    return node


def operations(depth, shape):
    e, x, i, objective, p = nested.model(depth, shape)
    apart = nested.chain(depth, shape)
    # Every level's sum is 1 on these data.
    data = {"N": 1, "a": [1, 1], "b": [[0], [0]], "c": [[[0]], [[0]]]}
    solvable = ov.Problem("s")
    solvable += objective
    solvable += ov.Constraint("d", x[i] <= e, forall=[i])

    def add_items():
        q = ov.Problem("q")
        q += objective
        q += ov.Constraint("c", objective <= e)
        q += ov.Constraint("d", x[i] <= e, forall=[i])

    return [
        ("extract_variables of the chain", lambda: ov.extract_variables(e)),
        ("extract_variables of the problem", lambda: ov.extract_variables(p)),
        ("extract_nodes (IntegerVar) of the problem", lambda: ov.extract_nodes(p, ov.IntegerVar)),
        ("is_same of the chain and itself", lambda: ov.is_same(e, e)),
        ("is_same of two chains built apart", lambda: ov.is_same(e, apart)),
        ("is_same of the problem and itself", lambda: ov.is_same(p, p)),
        ("replace (identity) on the objective", lambda: ov.replace(objective, identity)),
        ("replace (identity) on the problem", lambda: ov.replace(p, identity)),
        ("Constraint(objective <= chain)", lambda: ov.Constraint("c", objective <= e)),
        ("Constraint(x[i] <= chain, forall=[i])", lambda: ov.Constraint("d", x[i] <= e, forall=[i])),
        ("CustomPenaltyTerm(x[i], forall=[i])", lambda: ov.CustomPenaltyTerm("t", x[i], forall=[i])),
        ("Problem += objective and two constraints", add_items),
        ("Problem.used_placeholders", p.used_placeholders),
        ("Problem.get_problem_schema", p.get_problem_schema),
        ("Problem.generate_random_dataset", lambda: p.generate_random_dataset(seed=1, options={"N": {"value": 1}})),
        ("Interpreter.eval_problem", lambda: ov.Interpreter(data).eval_problem(solvable)),
        ("to_protobuf and from_protobuf of the problem", lambda: ov.from_protobuf(ov.to_protobuf(p))),
    ]


def main():
    shapes = sys.argv[1:] or ["end"]
    for shape in shapes:
        print(f"chains of shape {shape!r}: seconds at {', '.join(map(str, LEVELS))} levels")
        rows = {}
        for depth in LEVELS:
            for label, fn in operations(depth, shape):
                # An operation that refuses the model (the reader's bound on the nodes it
                # rebuilds, data that do not fit) is named by its error instead.
                try:
                    fn()
                except Exception as error:
                    rows.setdefault(label, []).append(type(error).__name__)
                    continue
                seconds = min(timeit.repeat(fn, number=1, repeat=3))
                rows.setdefault(label, []).append(f"{seconds:.6f}")
        for label, cells in rows.items():
            print(f"  {label:<46} " + "  ".join(f"{c:>12}" for c in cells))
    print("(ProtobufDeserializationError: the reader's bound on the nodes it rebuilds, counted at every use)")


if __name__ == "__main__":
    main()
