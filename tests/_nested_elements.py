"""Models whose element sets hold sums over other elements, level upon level, and the queries the
tests ask of them. Such a set is copied into every use of its element, so a walk that enters the
set at each use takes twice as long at each level; each query runs in a child (`run`), so that
such a walk fails the test at the timeout instead of hanging the suite.

    python _nested_elements.py QUERY,... SHAPE DEPTH,...   prints the answers as JSON
"""

import json
import os
import pathlib
import subprocess
import sys

import orvalis as ov

CHILD = pathlib.Path(__file__).resolve()
DEEP = 26
SHAPES = ["end", "start", "condition", "subscript", "element", "length", "shape"]

a = ov.Placeholder("a", ndim=1, shape=[2])
b = ov.Placeholder("b", ndim=2, shape=[2, 1])
c = ov.Placeholder("c", ndim=3, shape=[2, 1, 1])


def chain(depth, shape="end", bottom=None):
    """The sum at the top of `depth` levels; each level's element belongs to a set built from the
    level below: the end of its range (`end`), the start (`start`), a row of b (`subscript`), a
    row of a row of c through another element (`element`), the end of a range that is the
    length of such an element (`length`), with a condition on the sum (`condition`), or the
    shape of a placeholder (`shape`). `bottom` is the placeholder at the foot of the chain."""
    e = bottom if bottom is not None else ov.Placeholder("N")
    for k in range(depth):
        if shape == "end":
            j = ov.Element(f"j{k}", belong_to=(0, e))
            e = ov.sum(j, a[j])
        elif shape == "start":
            j = ov.Element(f"j{k}", belong_to=(e, ov.Placeholder("N")))
            e = ov.sum(j, a[j])
        elif shape == "condition":
            j = ov.Element(f"j{k}", belong_to=(0, e))
            e = ov.sum((j, a[j] > 0), a[j])
        elif shape == "subscript":
            j = ov.Element(f"j{k}", belong_to=b[e])
            e = ov.sum(j, a[j])
        elif shape == "element":
            m = ov.Element(f"m{k}", belong_to=c[e])
            j = ov.Element(f"j{k}", belong_to=m)
            e = ov.sum(m, ov.sum(j, a[j]))
        elif shape == "length":
            m = ov.Element(f"m{k}", belong_to=c[e])
            j = ov.Element(f"j{k}", belong_to=(0, m.len_at(0)))
            e = ov.sum(m, ov.sum(j, a[j]))
        elif shape == "shape":
            p = ov.Placeholder(f"p{k}", ndim=1, shape=[e])
            j = ov.Element(f"j{k}", belong_to=(0, p.len_at(0)))
            e = ov.sum(j, p[j])
        else:
            raise ValueError(shape)
    return e


def model(depth, shape):
    """The chain, a variable whose shape and bounds hold it, and a problem over both."""
    e = chain(depth, shape)
    x = ov.IntegerVar("x", shape=[e], lower_bound=0, upper_bound=e)
    i = ov.Element("i", belong_to=(0, e))
    objective = ov.sum(i, x[i])
    p = ov.Problem("p")
    p += objective
    p += ov.Constraint("c", objective <= e)
    p += ov.Constraint("d", x[i] <= e, forall=[i])
    p += ov.CustomPenaltyTerm("t", x[i], forall=[i])
    return e, x, i, objective, p


def variables(objects):
    return [[type(o).__name__, o.name if hasattr(o, "name") else str(o)] for o in objects]


def error(f):
    try:
        f()
    except Exception as ex:  # the answer is the error
        return [type(ex).__name__, str(ex)]
    return None


def schema_text(p):
    return repr(p.get_problem_schema())


def replace_calls(obj):
    seen = []

    def replacer(node):
        seen.append(type(node).__name__)
        return node

    result = ov.replace(obj, replacer)
    return [len(seen), sorted(set(seen)), ov.is_same(result, obj)]


def duplicated_in_a_set(depth):
    # An "a" of two dimensions at the foot of the chain clashes with the one of each level.
    foot = ov.sum(ov.Element("k", belong_to=(0, 2)), ov.Placeholder("a", ndim=2)[0, 0])
    e = chain(depth, "end", bottom=foot)
    x = ov.BinaryVar("x")
    p = ov.Problem("p")
    return [error(lambda: p.__iadd__(x * e)), error(lambda: p.__iadd__(ov.Constraint("c", x <= e)))]


def free_element(depth):
    e = chain(depth, "end")
    i = ov.Element("i", belong_to=(0, e))
    x = ov.BinaryVar("x", shape=[e])
    return [
        error(lambda: ov.Constraint("c", x[i] <= e)),
        error(lambda: ov.Constraint("c", ov.sum(i, x[i]) <= e, forall=[i])),
    ]


def read_back(depth, shape):
    e, x, i, objective, p = model(depth, shape)
    q = ov.from_protobuf(ov.to_protobuf(p))
    r = ov.Problem("r")
    r += q.objective
    for name, constraint in q.constraints.items():
        r += constraint
    return [
        ov.is_same(q, p),
        variables(ov.extract_variables(q)) == variables(ov.extract_variables(p)),
        [ph.name for ph in q.used_placeholders()],
        ov.is_same(r.objective, objective),
    ]


def last_meeting(depth):
    # The "a" of the sets is met again after another "a" (of another shape): the problem uses
    # the one met last.
    j = ov.Element("j", belong_to=(0, chain(depth - 1, "end")))
    other = ov.Placeholder("a", ndim=1, shape=[3])
    x = ov.BinaryVar("x")
    p = ov.Problem("p")
    p += x * ov.sum(j, other[j])
    return [[ph.name, str(ph.shape)] for ph in p.used_placeholders()] + [schema_text(p)]


def refiled_constraint(depth):
    # A constraint filed again under its name may give a name that only it used to another variable.
    q = ov.Placeholder("q")
    x = ov.BinaryVar("x")
    p = ov.Problem("p")
    p += ov.Constraint("c", x <= chain(depth, "end", bottom=q))
    refiled = error(lambda: p.__iadd__(ov.Constraint("c", ov.BinaryVar("q") <= 1)))
    r = ov.Problem("r")
    r += x * chain(depth, "end", bottom=q)
    r += ov.Constraint("c", x <= chain(depth, "end", bottom=q))
    clash = error(lambda: r.__iadd__(ov.Constraint("c", ov.BinaryVar("q") <= 1)))
    return [refiled, list(p.constraints), clash]


def read_back_chain(depth, shape):
    e = chain(depth, shape)
    q = ov.from_protobuf(ov.to_protobuf(e))
    p = ov.Problem("p")
    p += ov.BinaryVar("x") * q
    return [ov.is_same(q, e), variables(ov.extract_variables(q)), [ph.name for ph in p.used_placeholders()]]


QUERIES = {
    "extract_variables": lambda d, s: variables(ov.extract_variables(chain(d, s))),
    "extract_variables_problem": lambda d, s: variables(ov.extract_variables(model(d, s)[4])),
    "extract_nodes": lambda d, s: (
        lambda e, x, i, objective, p: [
            variables(ov.extract_nodes(objective, ov.IntegerVar)),
            ov.extract_nodes(e, ov.IntegerVar),
            len(ov.extract_nodes(p, ov.IntegerVar)),
        ]
    )(*model(d, s)),
    "used_placeholders": lambda d, s: [[ph.name, ph.ndim] for ph in model(d, s)[4].used_placeholders()],
    "schema": lambda d, s: schema_text(model(d, s)[4]),
    "is_same": lambda d, s: [
        ov.is_same(chain(d, s), chain(d, s)),
        ov.is_same(chain(d, s), chain(d, s, bottom=ov.Placeholder("M"))),
        ov.is_same(model(d, s)[4], model(d, s)[4]),
    ],
    "degree": lambda d, s: (
        lambda e, x, i, objective, p: [
            ov.is_linear(objective),
            ov.is_quadratic(objective * x[0]),
            ov.is_dynamic_degree(ov.prod(i, x[i])),
        ]
    )(*model(d, s)),
    "problem": lambda d, s: (
        lambda e, x, i, objective, p: [
            list(p.constraints),
            list(p.custom_penalty_terms),
            ov.is_same(p.objective, objective),
            [ph.name for ph in p.used_placeholders()],
        ]
    )(*model(d, s)),
    "duplicated_name": lambda d, s: duplicated_in_a_set(d),
    "last_meeting": lambda d, s: last_meeting(d),
    "refiled_constraint": lambda d, s: refiled_constraint(d),
    "free_element": lambda d, s: free_element(d),
    "replace": lambda d, s: replace_calls(model(d, s)[3]),
    "read_back": read_back,
    "read_back_chain": read_back_chain,
}


def run(queries, shape, depths, timeout=60):
    """{query: [answer at each depth]} for the model of `shape`, from one child."""
    proc = subprocess.run(
        [sys.executable, str(CHILD), ",".join(queries), shape, ",".join(map(str, depths))],
        capture_output=True,
        text=True,
        timeout=timeout,
        env=dict(os.environ, OPENBLAS_NUM_THREADS="1"),
    )
    assert proc.returncode == 0, proc.stderr[-3000:]
    return json.loads(proc.stdout)


if __name__ == "__main__":
    queries, shape, depths = sys.argv[1].split(","), sys.argv[2], [int(d) for d in sys.argv[3].split(",")]
    print(json.dumps({q: [QUERIES[q](d, shape) for d in depths] for q in queries}))
