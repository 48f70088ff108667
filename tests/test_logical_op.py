import pytest

import orvalis as ov
from _tree_shape import shape

DOCS = {
    ov.AndOp: (
        "A class for representing logical AND\n\n"
        "The `AndOp` class is used to represent logical AND (`&`) of an arbitrary number of operands.\n"
        "For example `a & b & c & d` would be one `AndOp` object.\n"
        "The number of dimensions of each operand is zero.\n\n"
        "Attributes\n-----------\n- `terms`: A sequence of operands to apply the AND operation.\n\n"
        "Note\n-----\nThe `AndOp` class does not have a constructor."
    ),
    ov.OrOp: (
        "A class for representing logical OR\n\n"
        "The `OrOp` class is used to represent logical OR (`|`) of an arbitrary number of operands.\n"
        "For example `a | b | c | d` would be one `OrOp` object.\n"
        "The number of dimensions of each operand is zero.\n\n"
        "Attributes\n-----------\n- `terms`: A sequence of operands to apply the OR operation.\n\n"
        "Note\n-----\nThe `OrOp` class does not have a constructor."
    ),
    ov.XorOp: (
        "A class for representing logical XOR\n\n"
        "The `XorOp` class is used to represent logical XOR (`^`) of an arbitrary number of operands.\n"
        "For example `a ^ b ^ c ^ d` would be one `XorOp` object.\n"
        "The number of dimensions of each operand is zero.\n\n"
        "Attributes\n-----------\n- `terms- `: A sequence of operands to apply the XOR operation.\n\n"
        "Note\n-----\nThe `XorOp` class does not have a constructor."
    ),
}
CLASSES = list(DOCS)
IDS = [c.__name__ for c in CLASSES]
OPS = {ov.AndOp: lambda p, q: p & q, ov.OrOp: lambda p, q: p | q, ov.XorOp: lambda p, q: p ^ q}


def lit(v):
    return ("NumberLit", v, "int")


X = ("Placeholder", "x")
C1 = ("EqualOp", X, lit(1))
C2 = ("LessThanOp", X, lit(2))
C3 = ("GreaterThanOp", X, lit(3))
C4 = ("NotEqualOp", X, lit(4))


@pytest.fixture
def x():
    return ov.Placeholder("x")


@pytest.fixture
def cs(x):
    return x == 1, x < 2, x > 3, x != 4


@pytest.mark.parametrize("cls", CLASSES, ids=IDS)
def test_docstring_and_no_constructor(cls):
    assert cls.__doc__ == DOCS[cls]
    assert cls.__text_signature__ is None
    assert cls.__module__ == "orvalis"
    with pytest.raises(TypeError) as err:
        cls()
    assert str(err.value) == "No constructor defined"


def test_chains_nest_left_deep_and_never_flatten(cs):
    c1, c2, c3, c4 = cs
    assert shape(c1 & c2 & c3) == ("AndOp", (("AndOp", (C1, C2)), C3))
    assert shape(c1 & c2 & c3 & c4) == ("AndOp", (("AndOp", (("AndOp", (C1, C2)), C3)), C4))
    assert shape(c1 & (c2 & c3)) == ("AndOp", (C1, ("AndOp", (C2, C3))))
    assert shape((c1 & c2) | c3) == ("OrOp", (("AndOp", (C1, C2)), C3))
    assert shape(c1 | c2 & c3) == ("OrOp", (C1, ("AndOp", (C2, C3))))
    assert shape(c1 ^ c2 | c3 ^ c4) == ("OrOp", (("XorOp", (C1, C2)), ("XorOp", (C3, C4))))
    assert shape(c1 | c2 | c3) == ("OrOp", (("OrOp", (C1, C2)), C3))
    assert shape(c1 ^ c2 ^ c3) == ("XorOp", (("XorOp", (C1, C2)), C3))


@pytest.mark.parametrize("receiver", CLASSES, ids=IDS)
@pytest.mark.parametrize("result", CLASSES, ids=IDS)
def test_kind_comes_from_the_operator(receiver, result, cs):
    c1, c2, c3, _ = cs
    a = OPS[receiver](c1, c2)
    A = shape(a)
    assert shape(OPS[result](a, c3)) == (result.__name__, (A, C3))
    assert shape(OPS[result](c3, a)) == (result.__name__, (C3, A))
    assert shape(OPS[result](a, a)) == (result.__name__, (A, A))


@pytest.mark.parametrize("cls", CLASSES, ids=IDS)
@pytest.mark.parametrize(
    "op",
    [
        lambda a, u: a & 1,
        lambda a, u: a & True,
        lambda a, u: True & a,
        lambda a, u: a | None,
        lambda a, u: 1 ^ a,
        lambda a, u: a ^ u,
        lambda a, u: u & a,
        lambda a, u: a.__and__(1),
        lambda a, u: a.__rxor__(1),
    ],
)
def test_non_condition_operand_raises(cls, op, cs):
    c1, c2, _, _ = cs
    with pytest.raises(TypeError) as err:
        op(OPS[cls](c1, c2), ov.ceil(2))
    assert str(err.value) == "failed to convert into a conditional expression."


def test_latex_travels_with_copies(cs):
    c1, c2, c3, _ = cs
    a = c1 & c2
    a.set_latex("A")
    b = a & c3
    assert b.terms[0]._repr_latex_() == "$$\\displaystyle A$$"
    assert b._repr_latex_() != "$$\\displaystyle A$$"
    a.set_latex()
    assert a._repr_latex_() != "$$\\displaystyle A$$"
    assert b.terms[0]._repr_latex_() == "$$\\displaystyle A$$"


def test_terms_are_new_objects(cs):
    c1, c2, _, _ = cs
    a = c1 & c2
    assert a.terms[0] is not a.terms[0]
    term = a.terms[0]
    term.set_latex("T")
    assert a.terms[0]._repr_latex_() != "$$\\displaystyle T$$"
    with pytest.raises(AttributeError):
        a.terms = []


def test_identity_equality_and_hashing(cs):
    c1, c2, _, _ = cs
    a = c1 & c2
    assert a == a
    assert not (a == (a & a).terms[0])
    assert not (a == 1)
    assert hash(a) == hash(a)
    assert len({a, c1 & c2}) == 2
    u = ov.ceil(2)
    for op in (lambda: a == u, lambda: u == a, lambda: a + u, lambda: u * a):
        with pytest.raises(TypeError) as err:
            op()
        assert str(err.value) == "failed to convert into expression."
    for op in (lambda: ~a, lambda: -a, lambda: a < c1, lambda: a + 1, lambda: a > 0):
        with pytest.raises(TypeError):
            op()


@pytest.mark.parametrize("cls", CLASSES, ids=IDS)
@pytest.mark.parametrize("probe", [bool, lambda c: not c, lambda c: 1 if c else 0, lambda c: c and 1, lambda c: c or 1])
def test_truth_value_refused(cls, probe, cs):
    c1, c2, _, _ = cs
    with pytest.raises(TypeError) as err:
        probe(OPS[cls](c1, c2))
    assert str(err.value) == f"Converting {cls.__name__} to boolean is unsupported to avoid ambiguity and unexpected behavior."


def test_deep_chain_never_crashes(cs):
    c1, c2, _, _ = cs
    i = ov.Element("i", belong_to=3)
    a = c1 & c2
    for _ in range(2000):
        a = a & c2
    assert str(a) == " and ".join(["x == 1"] + ["x < 2"] * 2001)
    assert ov.is_same(ov.sum((i, a), 1).condition, a)
    # Deeper than the walks of a condition go within a stack of 16 MiB.
    for _ in range(600_000):
        a = a & c2
    assert type(a) is ov.AndOp
    assert len(a.terms) == 2
    with pytest.raises(RecursionError):
        str(a)
    with pytest.raises(RecursionError):
        ov.sum((i, a), 1)
    del a


@pytest.mark.parametrize(
    "cls, text, rep, latex",
    [
        (ov.AndOp, " and ", " & ", " \\land "),
        (ov.OrOp, " or ", " | ", " \\lor "),
        (ov.XorOp, " xor ", " ^ ", " \\oplus "),
    ],
)
def test_printed_forms_are_flat(cls, text, rep, latex, cs):
    c1, c2, c3, _ = cs
    a = OPS[cls](OPS[cls](c1, c2), c3)
    assert str(a) == text.join(["x == 1", "x < 2", "x > 3"])
    px = "Placeholder(name='x', ndim=0)"
    assert repr(a) == rep.join([px + " == NumberLit(value=1)", px + " < NumberLit(value=2)", px + " > NumberLit(value=3)"])
    assert a._repr_latex_() == "$$\\displaystyle " + latex.join(["x = 1", "x < 2", "x > 3"]) + "$$"
