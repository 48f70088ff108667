"""Inputs whose size memory could never hold are refused up front with a MemoryError that says
what was too large. Every case runs in a child process under an address-space limit, so that a
regression fails here instead of exhausting the machine."""

import re

import pytest
from _memory_limit import Outcome, run_limited, run_limited_all

_table_outcomes = {}


def outcome_in(table, snippet):
    """The outcome of one snippet of a table of pytest.param(snippet, expected); the first call
    runs every snippet of the table in one child process."""
    if id(table) not in _table_outcomes:
        snippets = [param.values[0] for param in table]
        _table_outcomes[id(table)] = dict(zip(snippets, run_limited_all(snippets)))
    return _table_outcomes[id(table)][snippet]


# ---------------------------------------------------------------------------------------------
# Sequence arguments.

HUGE = "range(0, 10**18)"  # a reported length far beyond any memory
BEYOND_LIMIT = "range(0, 10**9)"  # a reported length beyond the child's address space
UNREPORTABLE = "range(0, 10**20)"  # len() raises OverflowError

OVERFLOW = Outcome("OverflowError", "Python int too large to convert to C ssize_t", None)
SOLUTION_ERROR = Outcome(
    "TypeError",
    "argument 'solution': Failed to extract a solution. The solution must be a dict of str to a list of "
    "numpy.ndarray or Tuple[List[List[int]], List[int|float], Tuple[int,..]].",
    None,
)
SUM_INDEX_ERROR = Outcome(
    "TypeError",
    "argument 'index': failed to extract enum Index ('Single | Sequence')\n"
    "- variant Single (Single): TypeError: failed to extract field Index::Single.0, caused by TypeError: failed "
    "to extract enum IndexItem ('Element | ConditionalElement')\n"
    "- variant Element (Element): TypeError: failed to extract field IndexItem::Element.0, caused by TypeError: "
    "'range' object cannot be converted to 'Element'\n"
    "- variant ConditionalElement (ConditionalElement): TypeError: 'range' object cannot be converted to "
    "'PyTuple'\n"
    "- variant Sequence (Sequence): TypeError: failed to extract field Index::Sequence.0, caused by "
    "OverflowError: Python int too large to convert to C ssize_t",
    None,
)

# (name, a snippet reading the sequence `seq`, its outcome when the length cannot be reported:
# the host's OverflowError, or the summary error of a reader that tries one form after another)
SEQUENCE_READERS = [
    ("JaggedArray.get", "ov.JaggedArray([[1.0]]).get(seq)", OVERFLOW),
    ("JaggedArray.size_at", "ov.JaggedArray([[1.0]]).size_at(seq)", OVERFLOW),
    ("JaggedArray[]", "ov.JaggedArray([[1.0]])[seq]", OVERFLOW),
    ("Interpreter.get_decision_variable_by_name", 'ov.Interpreter({}).get_decision_variable_by_name("x", seq)', OVERFLOW),
    ("Record num_occurrences", "ov.Record({}, seq)", OVERFLOW),
    ("Record.num_occurrences setter", "r = ov.Record({}, []); r.num_occurrences = seq", OVERFLOW),
    ("Record sparse index lists", 'ov.Record({"x": [(seq, [1.0], [3])]}, [1])', SOLUTION_ERROR),
    ("Record sparse indices", 'ov.Record({"x": [([seq], [1.0], [3])]}, [1])', SOLUTION_ERROR),
    ("Record sparse samples", 'ov.Record({"x": seq}, [1])', SOLUTION_ERROR),
    ("SparseVarValues shape", 'ov.experimental.SparseVarValues("x", {}, seq)', OVERFLOW),
    ("Placeholder shape", 'ov.Placeholder("p", shape=seq)', OVERFLOW),
    ("BinaryVar shape", 'ov.BinaryVar("x", shape=seq)', OVERFLOW),
    ("ContinuousVar shape", 'ov.ContinuousVar("x", shape=seq, lower_bound=0, upper_bound=1)', OVERFLOW),
    ("experimental SampleSet data", "ov.experimental.SampleSet(seq)", OVERFLOW),
    ("experimental SampleSet.concat", "ov.experimental.SampleSet.concat(seq)", OVERFLOW),
    ("experimental SampleSet.from_array", "ov.experimental.SampleSet.from_array(seq)", OVERFLOW),
    (
        "experimental SampleSet set_info",
        "ov.experimental.SampleSet(set_info={'a': seq})",
        Outcome("TypeError", "argument 'set_info': Unsupported type: range", None),
    ),
    ("concatenate", "ov.concatenate(seq)", OVERFLOW),
    ("Evaluation energy", "ov.Evaluation(energy=seq)", OVERFLOW),
    ("Evaluation constraint_forall", 'ov.Evaluation(constraint_forall={"c": [seq]})', OVERFLOW),
    ("Placeholder subscript", 'ov.Placeholder("p", ndim=1)[seq]', OVERFLOW),
    (
        "decision-variable subscript",
        'ov.BinaryVar("x", shape=(3,))[seq]',
        Outcome("IndexError", "Invalid index: range(0, 100000000000000000000)", None),
    ),
    ("sum index", "ov.sum(seq, 1)", SUM_INDEX_ERROR),
    (
        "Constraint forall",
        'i = ov.Element("i", belong_to=3); x = ov.BinaryVar("x", shape=(3,)); ov.Constraint("c", x[i] <= 1, forall=seq)',
        Outcome("TypeError", "argument 'forall': failed to create a forall list object", None),
    ),
]


def too_many(n):
    return Outcome("MemoryError", f"A sequence of {n} items was given, more than memory can hold", None)


# Every reader with every length: the huge one, the one only the child's limit refuses (a
# reader could reserve that much address space, but not under the limit), the unreportable.
SEQUENCES = [
    pytest.param(f"seq = {length}\n{snippet}", expected, id=f"{name}: {length}")
    for name, snippet, unreportable in SEQUENCE_READERS
    for length, expected in ((HUGE, too_many(10**18)), (BEYOND_LIMIT, too_many(10**9)), (UNREPORTABLE, unreportable))
]


@pytest.mark.parametrize("snippet, expected", SEQUENCES)
def test_sequence_longer_than_memory_is_refused_before_it_is_read(snippet, expected):
    assert outcome_in(SEQUENCES, snippet) == expected


def test_reported_lengths_of_any_sequence_are_bounded_and_unreported_ones_read_as_before():
    huge, unbounded, short, unknown = run_limited_all(
        [
            """
            class Lengthy:
                def __len__(self): return 10**18
                def __getitem__(self, i): return 0
            ov.JaggedArray([[1.0]]).get(Lengthy())
            """,
            """
            class Endless:
                def __len__(self): return 2**63
                def __getitem__(self, i): return 0
            ov.JaggedArray([[1.0]]).get(Endless())
            """,
            "result = ov.JaggedArray([[1.0, 2.0]]).get(range(0, 2))",
            """
            class NoLength:
                def __getitem__(self, i):
                    if i < 2:
                        return i
                    raise IndexError
            result = ov.JaggedArray([[1.0, 2.0]]).get(NoLength())
            """,
        ]
    )
    assert huge == too_many(10**18)
    assert unbounded == Outcome("OverflowError", "cannot fit 'int' into an index-sized integer", None)
    assert short == Outcome(None, None, "2.0")
    assert unknown == Outcome(None, None, "2.0")


# ---------------------------------------------------------------------------------------------
# Random jagged data.


def jagged_snippet(shape, options):
    zeros = ", ".join("0" for _ in shape)
    return (
        f'J = ov.Placeholder("J", shape={shape!r}, jagged=True)\n'
        f'p = ov.Problem("p")\n'
        f"p += J[{zeros}]\n"
        f'result = str(p.generate_random_dataset(options={options!r}, seed=1)["J"])'
    )


def jagged_refusal(entries):
    return Outcome(
        "MemoryError", f'Placeholder "J": random data needs at least {entries} entries, more than memory can hold', None
    )


# The fewest entries (lists and numbers) that the tree can have are checked before anything is
# drawn.
RANDOM_JAGGED = [
    pytest.param(jagged_snippet((None, None), {"J": {"size": 10**5}}), jagged_refusal(10**5 + 10**10), id="2-d size 1e5"),
    pytest.param(
        jagged_snippet((None, None, None), {"J": {"size": 3000}}),
        jagged_refusal(3000 + 3000**2 + 3000**3),
        id="3-d size 3000",
    ),
    pytest.param(jagged_snippet((10**6, 10**6), {}), jagged_refusal(10**6 + 10**12), id="fixed shape"),
    pytest.param(
        jagged_snippet((None, 10**6), {"J": {"size": (10**6, None)}}),
        jagged_refusal(10**6 + 10**12),
        id="lowest drawn length",
    ),
    pytest.param(jagged_snippet((None, None), {"J": {"size": 2**62}}), jagged_refusal(2**64 - 1), id="beyond 64 bits"),
    # An empty size range fails as it did, whatever its lowest end.
    pytest.param(
        jagged_snippet((None, None), {"J": {"size": (2**40, 2**40)}}),
        Outcome("ValueError", "cannot sample empty range", None),
        id="empty size range",
    ),
    pytest.param(
        jagged_snippet((2, None), {"J": {"size": 1, "value": 3}}),
        Outcome(None, None, repr("JaggedArray { data: Node([Node([Leaf(3.0)]), Node([Leaf(3.0)])]), dim: 2 }")),
        id="a tree that fits",
    ),
]


@pytest.mark.parametrize("snippet, expected", RANDOM_JAGGED)
def test_random_jagged_data_is_bounded_before_it_is_drawn(snippet, expected):
    assert outcome_in(RANDOM_JAGGED, snippet) == expected


def test_random_jagged_data_whose_drawn_lengths_outgrow_memory_stops_early():
    # The fewest entries fit; the drawn lengths do not. The tree is refused while it is drawn,
    # before the child's address space runs out.
    outcome = run_limited(jagged_snippet((None, None), {"J": {"size": (1, 10**6)}}))
    assert outcome.raised == "MemoryError"
    assert re.fullmatch(r'Placeholder "J": random data needs at least \d+ entries, more than memory can hold', outcome.message)


# ---------------------------------------------------------------------------------------------
# MemoryError texts.

BROADCAST = "np.broadcast_to(np.zeros(1), (10**12,))"
HUGE_SPARSE_RECORD = 'ov.Record({"x": [([[0], [0]], [1.0], [10**7, 10**7])]}, [1])'
DENSE_PROBLEM = """
N = ov.Placeholder("N", dtype=ov.DataType.INTEGER)
c = ov.Placeholder("c", shape=(N,))
i = ov.Element("i", belong_to=N)
p = ov.Problem("p")
p += ov.sum(i, c[i])
"""


def too_large(text):
    return Outcome("MemoryError", text + ", more than memory can hold", None)


MEMORY_ERRORS = [
    pytest.param(
        DENSE_PROBLEM + 'p.generate_random_dataset(options={"N": {"value": 1e12}}, seed=1)',
        too_large('Placeholder "c": random data of shape [1000000000000] needs 1000000000000 elements'),
        id="random dense array",
    ),
    pytest.param(
        'a = ov.Placeholder("a", shape=(None, None, None)); p = ov.Problem("p"); p += a[0, 0, 0]\n'
        'p.generate_random_dataset(default={"size": 2**32}, seed=1)',
        too_large(
            'Placeholder "a": random data of shape [4294967296, 4294967296, 4294967296] needs over '
            "18446744073709551615 elements"
        ),
        id="random dense array beyond 64 bits",
    ),
    pytest.param(
        DENSE_PROBLEM + 'ov.Problem.generate_random_instance(p, options={"N": {"value": 1e12}}, seed=1)',
        too_large('Placeholder "c": random data of shape [1000000000000] needs 1000000000000 elements'),
        id="random instance",
    ),
    *[
        pytest.param(
            snippet, too_large(f"{copy} of a NumPy array of shape [1000000000000] needs 1000000000000 elements"), id=name
        )
        for name, snippet, copy in (
            ("Interpreter broadcast view", f'ov.Interpreter({{"a": {BROADCAST}}})', "The instance-data copy"),
            (
                "insert_instance_data broadcast view",
                f'ov.Interpreter({{}}).insert_instance_data("a", {BROADCAST})',
                "The instance-data copy",
            ),
            ("Record broadcast view", f'ov.Record({{"x": [{BROADCAST}]}}, [1])', "The record's copy"),
            ("Evaluation broadcast view", f"ov.Evaluation(energy={BROADCAST})", "The evaluation's copy"),
        )
    ],
    *[
        pytest.param(
            snippet,
            too_large("The dense form of a sparse sample of shape [10000000, 10000000] needs 100000000000000 elements"),
            id=name,
        )
        for name, snippet in (
            ("Record.to_dense", f"{HUGE_SPARSE_RECORD}.to_dense()"),
            (
                "legacy SampleSet.to_dense",
                f"ov.SampleSet({HUGE_SPARSE_RECORD}, ov.Evaluation(energy=[0.0], objective=[0.0]), "
                "ov.MeasuringTime()).to_dense()",
            ),
        )
    ],
    pytest.param(
        'ov.Record({"x": [([[0]] * 3, [1.0], [2**40] * 3)]}, [1]).to_dense()',
        too_large(
            "The dense form of a sparse sample of shape [1099511627776, 1099511627776, 1099511627776] needs over "
            "18446744073709551615 elements"
        ),
        id="Record.to_dense beyond 64 bits",
    ),
    pytest.param(
        'result = str(ov.Record({"x": [([[], [], []], [], [2**40, 2**40, 0])]}, [1]).to_dense())',
        Outcome(None, None, repr("Record(solution={'x': [[[[]]]]}, num_occurrences=[1])")),
        id="an empty axis empties the dense form",
    ),
]


@pytest.mark.parametrize("snippet, expected", MEMORY_ERRORS)
def test_memory_errors_say_what_was_too_large(snippet, expected):
    assert outcome_in(MEMORY_ERRORS, snippet) == expected
