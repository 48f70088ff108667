"""Model bytes: to_protobuf writes expressions and conditions, from_protobuf reads them back."""

import math
import re
import struct

import pytest

import orvalis as ov

import _nested_elements as nested
from _wire import (
    EMPTY_NODE,
    array_length,
    binary,
    commutative,
    decision_var,
    decode,
    element_bound,
    element_no_set,
    element_range,
    expr,
    expr_header,
    fb,
    fields,
    floating,
    fv,
    header,
    integer,
    key,
    number_lit,
    placeholder,
    reduction,
    subscript,
    unary,
    varint,
    written_nodes,
)
from structural import same

PDE = ov.ProtobufDeserializationError
UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")

INVALID_BUFFER = "failed to decode the input buffer because it did not contain a valid Protobuf message."
NO_KIND = "failed to decode the input buffer because it did not contain valid Protobuf message"
NOT_BINARY_OP = "failed to decode the input buffer because it did not contain valid BinaryOp Protobuf message"
INVALID_OPERAND_ID = "the Expression message contained an invalid operand id"
RANGE_START = "the Expression message does not contain the id of the start of the range"
NOT_BACKWARD = "failed to decode the input buffer because an expression node refers to itself or to a node after it."
TOO_DEEP = "failed to decode the input buffer because its expressions are nested too deeply."
TOO_MANY = "failed to decode the input buffer because its expressions have too many nodes."


def case_id(value):
    """Test ids from the readable parts of a case: its texts and classes, not its bytes."""
    if isinstance(value, str):
        return value[:60]
    if isinstance(value, type):
        return value.__name__
    return "-"


def roundtrip(obj):
    return ov.from_protobuf(ov.to_protobuf(obj))


def f64_bits(v):
    return struct.unpack("<Q", struct.pack("<d", v))[0]


# ---------------------------------------------------------------------------------------------
# Operands shared by the tests.

N = ov.Placeholder("N")
M = ov.Placeholder("M")
d = ov.Placeholder("d", ndim=1)
E = ov.Placeholder("E", ndim=2)
i = ov.Element("i", belong_to=(0, N))
j = ov.Element("j", belong_to=(i, N))
k = ov.Element("k", belong_to=d)
e2 = ov.Element("e2", belong_to=E)
k2 = ov.Element("k2", belong_to=e2)
s = ov.Element("s", belong_to=E[i])
F = ov.Placeholder("F", ndim=3)
f = ov.Element("f", belong_to=F)
t = ov.Element("t", belong_to=f[0])
x = ov.BinaryVar("x", shape=(N,))
xs = ov.BinaryVar("xs")
y = ov.IntegerVar("y", lower_bound=0, upper_bound=N)
z = ov.ContinuousVar("z", shape=(N, M), lower_bound=E, upper_bound=2.5)
u = ov.SemiIntegerVar("u", shape=(N,), lower_bound=-3, upper_bound=d)
w = ov.SemiContinuousVar("w", shape=(N, M), lower_bound=0, upper_bound=E)
v = ov.ContinuousVar("v", shape=(M,), lower_bound=0, upper_bound=E[i])


def expression_cases():
    return {
        "int": 5,
        "negative int": -(2**63),
        "float": 2.5,
        "negative zero": -0.0,
        "infinity": math.inf,
        "scalar placeholder": N,
        "element over a range": i,
        "element over an element": ov.sum(j, j),
        "element over a placeholder": ov.sum(k, k),
        "element over an element of a placeholder": ov.sum(k2, k2),
        "element over a subscripted placeholder": ov.sum(s, s),
        "element over a subscripted element": ov.sum(t, t),
        "scalar binary var": xs,
        "integer var": y,
        "subscripted binary var": x[i],
        "continuous var with placeholder bound": z[i, 0],
        "semi-integer var": u[1],
        "semi-continuous var": w[i, i],
        "subscripted-placeholder bound": v[0],
        "subscripted placeholder": d[i] + E[i, 1],
        "array lengths": d.len_at(0) + E[i].len_at(0) + e2.len_at(0) + ov.ArrayLength(f[0], 0),
        "unary": ov.abs(N) + ov.ceil(N) + ov.floor(N) + ov.ln(N) + ov.log10(N) + ov.log2(N),
        "power and modulo": N**2 % M,
        "sum of terms": N + 2 * M - xs + 1.5,
        "product": 3 * N * M * xs,
        "min and max": ov.min(N, M, 1) + ov.max(M, 2.0) + xs,
        "sum with condition": ov.sum((i, i != 0), d[i] * x[i]),
        "nested reductions": ov.prod(i, ov.sum((j, (j >= i) & (i < 3)), E[i, j] * x[j])),
        "division": (N + xs) / M,
    }


CASES = expression_cases()


@pytest.mark.parametrize("obj", list(CASES.values()), ids=list(CASES))
def test_expressions_round_trip(obj):
    back = roundtrip(obj)
    original = obj if not isinstance(obj, (int, float)) else ov.NumberLit(obj)
    assert type(back) is type(original)
    assert repr(back) == repr(original)
    assert str(back) == str(original)
    if not (isinstance(obj, float) and math.isnan(obj)):
        assert same(back, original)


def condition_cases():
    return {
        "==": xs == 1,
        "!=": N != xs,
        "<": x[i] < 1,
        "<=": x[i] <= N,
        ">": ov.sum(i, x[i]) > 2,
        ">=": y >= M,
        "and": (N == 1) & (xs <= 2),
        "or of and": ((N == 1) & (xs <= 2)) | (M > 3),
        "xor": (N == 1) ^ (M == 2) ^ (xs == 0),
    }


CONDITIONS = condition_cases()


@pytest.mark.parametrize("cond", list(CONDITIONS.values()), ids=list(CONDITIONS))
def test_conditions_round_trip(cond):
    back = roundtrip(cond)
    assert type(back) is type(cond)
    assert repr(back) == repr(cond)
    assert str(back) == str(cond)


def test_round_trip_keeps_the_structure_of_the_operands():
    back = roundtrip(ov.sum((i, i != 0), d[i] * x[i]))
    assert isinstance(back, ov.SumOp)
    assert back.index.name == "i"
    assert same(back.operand, d[i] * x[i])
    assert isinstance(back.condition, ov.NotEqualOp)
    back_y = roundtrip(y)
    assert (back_y.lower_bound.value, same(back_y.upper_bound, N)) == (0, True)
    back_z = roundtrip(z[0, 0]).variable
    assert isinstance(back_z.lower_bound, ov.Placeholder) and back_z.lower_bound.ndim == 2
    assert back_z.upper_bound.value == 2.5
    assert isinstance(roundtrip(v[0]).variable.upper_bound, ov.Subscript)


def test_bytearray_reads_like_bytes():
    data = ov.to_protobuf(x[i] + 1)
    assert repr(ov.from_protobuf(bytearray(data))) == repr(x[i] + 1)
    assert repr(ov.from_protobuf(buf=data)) == repr(x[i] + 1)


def test_literals_keep_their_type_and_bits():
    assert type(roundtrip(7).value) is int and roundtrip(7).value == 7
    assert type(roundtrip(7.0).value) is float and roundtrip(7.0).value == 7.0
    assert math.copysign(1.0, roundtrip(-0.0).value) == -1.0
    assert math.isnan(roundtrip(math.nan).value)


def test_what_the_bytes_do_not_carry():
    p = ov.Placeholder("p", ndim=1, shape=[N], dtype=ov.DataType.INTEGER, jagged=True, latex="P", description="D")
    q = ov.IntegerVar("q", lower_bound=0, upper_bound=5, latex="Q", description="dq")
    a = ov.abs(N)
    a.set_latex("A")
    back = roundtrip(p[0] + q + a)
    placeholder_back = back.terms[0].variable
    assert placeholder_back.description is None and placeholder_back.dtype is None
    assert placeholder_back.jagged is False and placeholder_back.ndim == 1
    assert repr(placeholder_back.shape) == "(ArrayLength(array=Placeholder(name='p', ndim=1), axis=0),)"
    assert not back.terms[1].description
    assert "latex" not in repr(back) and "description" not in repr(back)
    plain = ov.Placeholder("p", ndim=1)[0] + ov.IntegerVar("q", lower_bound=0, upper_bound=5) + ov.abs(N)
    assert back._repr_latex_() == plain._repr_latex_()
    assert same(back, p[0] + q + a)


def test_a_subscript_with_latex_no_longer_equals_what_was_written():
    sub = d[i]
    sub.set_latex("D_i")
    assert not same(roundtrip(sub), sub)
    assert same(roundtrip(sub), d[i])


def test_the_object_written_is_unchanged():
    e = N + 1
    e.set_latex("L")
    data = ov.to_protobuf(e)
    e.set_latex("M")
    assert e._repr_latex_() == "$$\\displaystyle M$$"
    assert ov.from_protobuf(data)._repr_latex_() == "$$\\displaystyle N + 1$$"


# ---------------------------------------------------------------------------------------------
# The bytes written.


def test_bytes_of_an_integer_literal():
    data = ov.to_protobuf(5)
    assert len(data) == 88
    assert data[:2] == b"\x0a\x24" and UUID4.match(data[2:38].decode())
    assert data[38:44] == b"\x10\x01\x32\x2e\x0a\x24" and UUID4.match(data[44:80].decode())
    assert data[80:] == bytes.fromhex("1a060a0408021005")
    assert data[2:38] != data[44:80]


def test_each_call_draws_new_identities():
    first, second = decode(ov.to_protobuf(N)), decode(ov.to_protobuf(N))
    ids = {first["id"], first["expr"]["id"], second["id"], second["expr"]["id"]}
    assert len(ids) == 4 and all(UUID4.match(t) for t in ids)
    assert first["version"] == 1


@pytest.mark.parametrize(
    "value, node",
    [
        (2.5, {"number_lit": {"type": 1, "value": 4612811918334230528}}),
        (0, {"number_lit": {"type": 2}}),
        (0.0, {"number_lit": {"type": 1}}),
        (1.0, {"number_lit": {"type": 1, "value": 4607182418800017408}}),
        (-0.0, {"number_lit": {"type": 1, "value": 9223372036854775808}}),
        (-1, {"number_lit": {"type": 2, "value": 18446744073709551615}}),
    ],
)
def test_literal_nodes(value, node):
    assert written_nodes(value) == (0, [node])


def test_node_table_of_a_sum():
    root, nodes = written_nodes(ov.sum(i, d[i] * x[i]))
    assert root == 8
    assert nodes == [
        {"number_lit": {"type": 2}},
        {"placeholder": {"name": "N"}},
        {"element": {"name": "i", "range": {"end_id": 1}}},
        {"placeholder": {"name": "d", "ndim": 1}},
        {"subscript": {"type": 1, "variable_id": 3, "subscript_ids": [2]}},
        {"decision_var": {"type": 1, "name": "x", "shape_ids": [1]}},
        {"subscript": {"type": 3, "variable_id": 5, "subscript_ids": [2]}},
        {"commutative_op": {"kind": 2, "term_ids": [4, 6]}},
        {"reduction_op": {"kind": 1, "index": {"element_id": 2}, "operand_id": 7}},
    ]


def test_equal_nodes_are_stored_once_and_literals_by_their_bits():
    _, nodes = written_nodes(ov.min(1, 1.0, 0.0, -0.0, 1))
    assert [n["number_lit"].get("type") for n in nodes[:4]] == [2, 1, 1, 1]
    assert nodes[4] == {"commutative_op": {"kind": 3, "term_ids": [0, 1, 2, 3, 0]}}
    p1 = ov.Placeholder("p", description="a")
    p2 = ov.Placeholder("p", latex="b")
    assert written_nodes(ov.max(p1, p2)) == (1, [{"placeholder": {"name": "p"}}, {"commutative_op": {"kind": 4, "term_ids": [0, 0]}}])


def test_codes_of_the_node_kinds():
    _, nodes = written_nodes(ov.abs(N) + ov.ceil(N) + ov.floor(N) + ov.ln(N) + ov.log10(N) + ov.log2(N))
    assert [n["unary_op"]["kind"] for n in nodes if "unary_op" in n] == [1, 2, 3, 6, 5, 4]
    _, nodes = written_nodes(N**M % 2)
    assert [n["binary_op"]["kind"] for n in nodes if "binary_op" in n] == [1, 2]
    ops = [N == 1, N != 1, N < 1, N <= 1, N > 1, N >= 1]
    assert [written_nodes(c)[1][-1]["binary_op"]["kind"] for c in ops] == [3, 4, 5, 6, 7, 8]
    a, b = N == 1, M == 2
    assert [written_nodes(c)[1][-1]["commutative_op"]["kind"] for c in (a & b, a | b, a ^ b)] == [5, 6, 7]
    assert written_nodes(ov.prod(i, N))[1][-1]["reduction_op"]["kind"] == 2
    assert written_nodes(y)[1][-1]["decision_var"]["type"] == 2
    # nested connectives are not merged; the repeated comparison is stored once
    assert written_nodes((a & b) & a)[1][-1] == {"commutative_op": {"kind": 5, "term_ids": [6, 2]}}


def test_decision_var_bounds_and_binary_without_bounds():
    _, nodes = written_nodes(z[0, 0])
    var = next(n["decision_var"] for n in nodes if "decision_var" in n)
    assert var["type"] == 3 and var["lower_bound"]["type"] == 2 and var["upper_bound"]["type"] == 1
    assert nodes[var["lower_bound"]["bound_id"]] == {"placeholder": {"name": "E", "ndim": 2}}
    _, nodes = written_nodes(v[0])
    var = next(n["decision_var"] for n in nodes if "decision_var" in n)
    assert var["upper_bound"]["type"] == 3 and "subscript" in nodes[var["upper_bound"]["bound_id"]]
    _, nodes = written_nodes(x[0])
    var = next(n["decision_var"] for n in nodes if "decision_var" in n)
    assert "lower_bound" not in var and "upper_bound" not in var


def test_element_sets_and_array_length_codes():
    def last_element(obj):
        return [n["element"] for n in written_nodes(obj)[1] if "element" in n][-1]

    assert last_element(ov.sum(k, k))["bound"]["type"] == 1
    assert last_element(ov.sum(k2, k2))["bound"]["type"] == 2
    assert last_element(ov.sum(s, s))["bound"]["type"] == 3
    assert last_element(ov.sum(t, t))["bound"]["type"] == 4
    assert "ndim" not in last_element(ov.sum(k2, k2)) and last_element(ov.sum(k, k)) == {
        "name": "k",
        "bound": {"type": 1},
    }
    lengths = [d.len_at(0), e2.len_at(0), E[i].len_at(0), f[0].len_at(0)]
    assert [written_nodes(a)[1][-1]["array_length"].get("type", 0) for a in lengths] == [1, 2, 3, 4]


def test_reduction_condition_ids():
    _, nodes = written_nodes(ov.sum((i, i != 0), N))
    assert nodes[-1]["reduction_op"]["index"] == {"element_id": 2, "condition_id": 3}
    assert "condition_id" not in written_nodes(ov.sum(i, N))[1][-1]["reduction_op"]["index"]


def test_a_comparison_goes_through_the_condition_kind():
    root, nodes = written_nodes(xs <= 1)
    assert nodes[root]["binary_op"]["kind"] == 6


def test_an_element_over_a_subscripted_decision_variable_cannot_be_written():
    bad = ov.Element("b", belong_to=ov.BinaryVar("q", shape=(2, 3))[0])
    with pytest.raises(ov.ProtobufSerializationError, match="^failed to encode the element `b` because"):
        ov.to_protobuf(bad)


# ---------------------------------------------------------------------------------------------
# Flattening of sums and products whose terms carry LaTeX.

X = ov.BinaryVar("X", latex="X")
Y = ov.BinaryVar("Y")
Z = ov.BinaryVar("Z")


def with_latex(e, text="S"):
    e.set_latex(text)
    return e


def terms_written(obj):
    root, nodes = written_nodes(obj)
    return nodes, nodes[root]


@pytest.mark.parametrize(
    "make, text",
    [
        (lambda: with_latex(Y + 2) + X, "Y + X + 2"),
        (lambda: with_latex(Y + 2) + X + (-2), "Y + X"),
        (lambda: with_latex(Y + 2) + X + with_latex(3 * Z, "T"), "Y + X + 3 * Z + 2"),
        (lambda: 2 * with_latex(3 * Y, "P") * X, "6 * Y * X"),
        (lambda: 2 * Y**2 * Y**3 * X, "2 * Y ** 5 * X"),
        (lambda: Y**2 * X, "Y ** 2 * X"),
        (lambda: X * Y**2, "X * Y ** 2"),
        (lambda: Y**2 * Z**2 * X, "Y ** 2 * Z ** 2 * X"),
        (lambda: with_latex(2 * Y * Z, "P") * X, "2 * Z * Y * X"),
        (lambda: with_latex(ov.min(N, M + 1), "m") + with_latex(Y + 1) + X, "min(N, M + 1) + Y + X + 1"),
    ],
)
def test_flattened_when_a_term_has_latex(make, text):
    assert str(roundtrip(make())) == text


def test_flattening_to_one_term_writes_the_term_alone():
    e = with_latex(X + 2) + (-2)
    assert isinstance(e, ov.AddOp) and len(e.terms) == 2
    root, nodes = written_nodes(e)
    assert nodes[root] == {"decision_var": {"type": 1, "name": "X"}}
    assert isinstance(roundtrip(e), ov.BinaryVar)


def test_merged_powers_and_coefficients_in_the_node_table():
    nodes, root = terms_written(2 * Y**2 * Y**3 * X)
    assert [nodes[t] for t in root["commutative_op"]["term_ids"]][0] == {"number_lit": {"type": 2, "value": 2}}
    power = nodes[root["commutative_op"]["term_ids"][1]]["binary_op"]
    assert nodes[power["right_id"]] == {"number_lit": {"type": 2, "value": 5}}


def test_terms_without_latex_are_written_as_held():
    # a sum holding a sum without LaTeX can only come from the bytes
    nested = expr_header([placeholder("p"), placeholder("q"), commutative(1, [0, 1]), integer(2), commutative(1, [2, 1, 3])])
    e = ov.from_protobuf(nested)
    assert str(e) == "p + q + q + 2"
    nodes, root = terms_written(e)
    assert root["commutative_op"]["term_ids"] == [2, 1, 3]
    assert nodes[2] == {"commutative_op": {"kind": 1, "term_ids": [0, 1]}}
    e.set_latex("outer")  # the node's own text plays no part
    assert terms_written(e)[1]["commutative_op"]["term_ids"] == [2, 1, 3]


def test_minimum_terms_are_never_flattened():
    e = ov.min(with_latex(M + 2), ov.Placeholder("P", latex="P"))
    nodes, root = terms_written(e)
    assert root["commutative_op"]["kind"] == 3
    assert "commutative_op" in nodes[root["commutative_op"]["term_ids"][0]]


# ---------------------------------------------------------------------------------------------
# to_protobuf errors.


def enum_error(type_name, expression_cause="TypeError: failed to convert into expression."):
    lines = [
        "argument 'obj': failed to extract enum SerializableObject ('Problem | Constraint | CustomPenaltyTerm | Expression | ConditionalExpr')"
    ]
    for kind in ("Problem", "Constraint", "CustomPenaltyTerm"):
        lines.append(
            f"- variant {kind} ({kind}): TypeError: failed to extract field SerializableObject::{kind}.0, "
            f"caused by TypeError: '{type_name}' object cannot be converted to '{kind}'"
        )
    lines.append(
        "- variant Expression (Expression): TypeError: failed to extract field SerializableObject::Expression.0, "
        f"caused by {expression_cause}"
    )
    lines.append(
        "- variant ConditionalExpr (ConditionalExpr): TypeError: failed to extract field "
        "SerializableObject::ConditionalExpr.0, caused by TypeError: failed to convert into a conditional expression."
    )
    return "\n".join(lines)


@pytest.mark.parametrize("obj, type_name", [("abc", "str"), (None, "NoneType"), ([1], "list"), (d, "Placeholder")])
def test_unwritable_objects(obj, type_name):
    with pytest.raises(TypeError) as e:
        ov.to_protobuf(obj)
    assert str(e.value) == enum_error(type_name)


def test_dummy_indexed_variable_is_refused_with_its_modeling_error():
    with pytest.raises(TypeError) as e:
        ov.to_protobuf(obj=x[:])
    assert str(e.value) == enum_error(
        "DummyIndexedVar",
        "ModelingError: dummy indexed BinaryVar with name 'x' must be called the `sum` or `prod` method to be "
        "converted into an expression.",
    )


def test_to_protobuf_arguments():
    assert ov.to_protobuf.__doc__ is None and ov.to_protobuf.__text_signature__ == "(obj)"
    assert ov.from_protobuf.__doc__ is None and ov.from_protobuf.__text_signature__ == "(buf)"
    with pytest.raises(TypeError):
        ov.to_protobuf()
    with pytest.raises(TypeError):
        ov.to_protobuf(1, 2)


# ---------------------------------------------------------------------------------------------
# from_protobuf: the buffer, the version and the body.


@pytest.mark.parametrize("buf", ["text", 5, None, memoryview(b"")])
def test_buffer_must_be_bytes_or_bytearray(buf):
    with pytest.raises(TypeError, match=r"^argument 'buf': .*`bytes` or `bytearray`"):
        ov.from_protobuf(buf)


@pytest.mark.parametrize(
    "data, message",
    [
        (b"", "the input schema has an unsupported version: 0. The minimum supported version is 1. Please update the orvalis to generate the model."),
        (header(version=0), "the input schema has an unsupported version: 0. The minimum supported version is 1. Please update the orvalis to generate the model."),
        (header(version=2), "the input schema has an unsupported version: 2. The maximum supported version is 1. Please update the orvalis to receive the model"),
        (header(fb(6, expr([integer(5)])), version=2**64 - 1), "the input schema has an unsupported version: 18446744073709551615. The maximum supported version is 1. Please update the orvalis to receive the model"),
        (header(), "failed to decode the input buffer because it did not contain a Problem message."),
        (header(fb(6, expr([]))), "failed to decode the input buffer because it contained the invalid ID of an expression node."),
        (header(fb(6, expr([integer(1)], root=1))), "failed to decode the input buffer because it contained the invalid ID of an expression node."),
    ],
)
def test_version_and_body_checks(data, message):
    with pytest.raises(PDE) as e:
        ov.from_protobuf(data)
    assert str(e.value) == message


def test_decoding_comes_before_the_version_check():
    with pytest.raises(PDE) as e:
        ov.from_protobuf(b"\xff")
    assert str(e.value) == INVALID_BUFFER


GOOD = expr_header([integer(5)])


def groups(n):
    return key(15, 3) * n + key(15, 4) * n


@pytest.mark.parametrize(
    "tail",
    [
        b"\x10" + b"\x81" * 9 + b"\x02",  # a tenth varint byte above 1
        b"\x10" + b"\x81" * 10 + b"\x01",  # an eleven-byte varint
        b"\x10\x81",  # input ends inside a varint
        varint(1 << 32),  # a key above 2^32 - 1
        varint(15 << 3 | 6),  # wire type 6
        varint(15 << 3 | 7),  # wire type 7
        varint(0) + b"\x00",  # field number 0
        fb(2, b"\x01"),  # a known varint field sent length-delimited
        fv(6, 1),  # a known message field sent as a varint
        key(1, 2) + varint(5) + b"ab",  # a length past the end
        key(15, 1) + b"1234567",  # a fixed64 field cut short
        key(15, 4),  # an end-group key outside a group
        key(15, 3) + key(16, 4),  # an end-group key of another field
        key(15, 3) + key(16, 3) + key(15, 4) + key(16, 4),  # groups within groups ended crosswise
        key(15, 3) + fb(16, b"") + key(17, 3) + key(15, 4),  # an outer group's end inside an inner one
        fb(16, key(15, 3)) + key(15, 4),  # a group opened in a message, ended after it
        key(15, 3) + fv(1, 1),  # a group without its end
        groups(101),  # nesting beyond the budget
        fb(1, b"\xff\xfe"),  # a string that is not UTF-8
        fb(1, b"\xed\xa0\x80"),  # an encoded surrogate
        fb(1, b"\xc0\x80"),  # an overlong encoding
    ],
    ids=case_id,
)
def test_malformed_bytes(tail):
    with pytest.raises(PDE) as e:
        ov.from_protobuf(GOOD + tail)
    assert str(e.value) == INVALID_BUFFER


def test_malformed_nested_messages():
    bad_name = header(fb(6, expr([fb(2, fb(1, b"\xff"))])))
    overrun = header(key(6, 2) + varint(4) + fb(1, "abcdef"))
    wrong_wire = header(fb(6, expr([fb(2, fv(1, 7))])))  # Placeholder.name as a varint
    bad_packed = header(fb(6, fb(3, fb(7, fv(1, 3) + key(2, 2) + varint(1) + b"\x80"))))
    for data in (bad_name, overrun, wrong_wire, bad_packed):
        with pytest.raises(PDE) as e:
            ov.from_protobuf(data)
        assert str(e.value) == INVALID_BUFFER


@pytest.mark.parametrize(
    "tail",
    [
        b"\x10\x81" + b"\x80" * 8 + b"\x00",  # a ten-byte varint (version 1 again)
        fv(15, 99),  # an unknown varint field
        key(15, 1) + b"12345678",
        key(15, 5) + b"1234",
        fb(15, b"\xff\xfe anything"),
        key(15, 3) + fv(1, 2) + fb(2, b"x") + key(15, 4),
        groups(100),  # the deepest nesting allowed
        key(15, 3) + key(16, 3) + fv(1, 2) + key(16, 4) + fb(2, b"x") + key(15, 4),  # groups within groups
    ],
    ids=case_id,
)
def test_tolerated_bytes(tail):
    assert ov.from_protobuf(GOOD + tail).value == 5


def test_unknown_fields_inside_nodes_are_skipped():
    data = expr_header([fb(1, fv(1, 2) + fv(2, 9) + fv(7, 1) + fb(8, b"junk"))])
    assert ov.from_protobuf(data).value == 9


def test_packed_lists_read_from_single_varints():
    nodes = [placeholder("p"), placeholder("q"), fb(7, fv(1, 3) + fv(2, 0) + fv(2, 1) + fv(2, 0))]
    assert str(ov.from_protobuf(expr_header(nodes))) == "min(p, q, p)"


def test_repeated_fields_merge_and_later_scalars_win():
    merged = header(fb(6, expr([integer(5)])) + fb(6, fb(3, integer(7)) + fv(2, 1)))
    assert ov.from_protobuf(merged).value == 7
    twice = expr_header([integer(5)]) + fv(2, 1)
    assert ov.from_protobuf(twice).value == 5
    node = fb(1, fv(1, 2) + fv(2, 3)) + fb(1, fv(2, 4))
    assert ov.from_protobuf(expr_header([node])).value == 4


def test_a_string_field_carrying_unicode():
    assert ov.from_protobuf(expr_header([placeholder("größe")])).name == "größe"


# ---------------------------------------------------------------------------------------------
# from_protobuf: reading the nodes.


def read(nodes, root=None):
    return ov.from_protobuf(expr_header(nodes, root))


def probe(nodes):
    """The last node, read as an expression: the left side of an == at the root."""
    n = len(nodes)
    return expr_header(list(nodes) + [integer(0), binary(3, n - 1, n)])


def test_root_kinds_decide_the_class():
    assert isinstance(read([integer(1), integer(2), binary(4, 0, 1)]), ov.NotEqualOp)
    assert isinstance(read([integer(1), integer(2), binary(3, 0, 1), commutative(5, [2, 2])]), ov.AndOp)
    assert isinstance(read([integer(1), integer(2), binary(1, 0, 1)]), ov.PowOp)
    assert isinstance(read([integer(1), integer(2), binary(2, 0, 1)]), ov.ModOp)
    one = ov.NumberLit(1)
    xor = read([integer(1), integer(2), binary(7, 0, 1), binary(8, 0, 1), commutative(7, [2, 3])])
    assert repr(xor) == repr((one > 2) ^ (one >= 2))
    either = read([integer(1), integer(2), binary(5, 0, 1), binary(6, 0, 1), commutative(6, [2, 3])])
    assert repr(either) == repr((one < 2) | (one <= 2))


@pytest.mark.parametrize(
    "nodes, cls, text",
    [
        ([number_lit(2, 2**64 - 1)], ov.NumberLit, "-1"),
        ([number_lit(1, f64_bits(1.0))], ov.NumberLit, "1"),
        ([placeholder("p"), placeholder("q"), commutative(1, [0, 1, 0])], ov.AddOp, "p + q + p"),
        ([integer(2), placeholder("p"), integer(3), commutative(1, [0, 1, 2])], ov.AddOp, "p + 5"),
        ([integer(2), placeholder("p"), integer(3), commutative(2, [1, 0, 2])], ov.MulOp, "6 * p"),
        ([placeholder("p"), integer(3), commutative(4, [1, 0])], ov.MaxOp, "max(3, p)"),
        ([placeholder("p"), unary(6, 0), unary(5, 1), unary(4, 2)], ov.Log2Op, str(ov.log2(ov.log10(ov.ln(ov.Placeholder("p")))))),
        ([placeholder("p"), unary(1, 0), unary(2, 1), unary(3, 2)], ov.FloorOp, str(ov.floor(ov.ceil(ov.abs(ov.Placeholder("p")))))),
        # a node named twice comes back twice
        ([placeholder("p", 1), integer(0), subscript(0, 1, 0, [1]), commutative(3, [2, 2])], ov.MinOp, "min(p[0], p[0])"),
        # the kind comes from the node named, not from the type field
        ([placeholder("p", 1), integer(0), subscript(0, 3, 0, [1])], ov.Subscript, "p[0]"),
        ([placeholder("p", 1), array_length(4, 0, 0)], ov.ArrayLength, "len(p, 0)"),
        # binary variables take the bounds 0 and 1 whatever the message holds
        ([integer(7), decision_var(1, "b", (), (1, 0), (1, 0))], ov.BinaryVar, "b"),
    ],
    ids=case_id,
)
def test_reading_nodes(nodes, cls, text):
    obj = read(nodes)
    assert type(obj) is cls
    assert str(obj) == text


def test_subscript_of_a_subscript_is_merged():
    nodes = [placeholder("p", 3), integer(1), integer(2), subscript(2, 1, 0, [1]), subscript(0, 0, 3, [2, 1])]
    obj = read(nodes)
    assert str(obj) == "p[1, 2, 1]" and obj.ndim == 0


def test_element_dimensions_come_from_its_set():
    # ndim 5 is written, the set is a 2-dimensional placeholder: the element has 1 dimension
    nodes = [placeholder("p", 2), element_bound("e", 1, 0, ndim=5), integer(0), subscript(0, 2, 1, [2])]
    obj = read(nodes)
    assert obj.variable.ndim == 1 and obj.variable.name == "e"
    # a subscripted-element type pointing to a placeholder gives a placeholder set
    nodes = [placeholder("p", 1), element_bound("e", 4, 0), integer(0), binary(3, 1, 2)]
    back = read(nodes).left
    assert isinstance(back.belong_to, ov.Placeholder) and back.ndim == 0
    # a scalar set is a range from 0
    back = read([placeholder("n"), element_bound("e", 1, 0), integer(0), binary(3, 1, 2)]).left
    assert isinstance(back.belong_to, ov.Range) and str(back.belong_to) == "[0..n)"


def test_decision_variables_with_bounds():
    nodes = [
        placeholder("n"),
        placeholder("lo", 1),
        integer(0),
        placeholder("hi", 2),
        subscript(1, 1, 3, [2]),
        decision_var(3, "c", [0], (2, 1), (3, 4)),
        subscript(0, 3, 5, [2]),
    ]
    obj = read(nodes)
    assert isinstance(obj.variable, ov.ContinuousVar)
    assert obj.variable.lower_bound.name == "lo" and str(obj.variable.upper_bound) == "hi[0]"
    for type_, cls in [(2, ov.IntegerVar), (4, ov.SemiIntegerVar), (5, ov.SemiContinuousVar)]:
        obj = read([integer(0), placeholder("n"), decision_var(type_, "c", (), (1, 0), (1, 1))])
        assert type(obj) is cls and obj.lower_bound.value == 0 and obj.upper_bound.name == "n"


def test_reductions():
    nodes = [
        integer(0),
        placeholder("n"),
        element_range("i", 0, 1),
        integer(2),
        binary(5, 2, 3),
        placeholder("p", 1),
        subscript(0, 1, 5, [2]),
        reduction(2, 2, 6, condition_id=4),
    ]
    obj = read(nodes)
    assert isinstance(obj, ov.ProdOp)
    assert obj.index.name == "i" and str(obj.index.belong_to) == "[0..n)"
    assert str(obj.condition) == "i < 2" and str(obj.operand) == "p[i]"
    n = ov.Placeholder("n")
    i_ = ov.Element("i", belong_to=(0, n))
    assert same(obj, ov.prod((i_, i_ < 2), ov.Placeholder("p", ndim=1)[i_]))


MODELING = ov.ModelingError


@pytest.mark.parametrize(
    "nodes, exc, message",
    [
        ([EMPTY_NODE], PDE, NO_KIND),
        ([number_lit(0, 5)], PDE, "failed to decode the input buffer because it did not contain a Protobuf message according to the data type of a number literal."),
        ([number_lit(3, 5)], PDE, "failed to decode the input buffer because it did not contain a Protobuf message according to the data type of a number literal."),
        ([placeholder("p", 2)], MODELING, "the dimensionality of the Placeholder { name: p } must be zero, but is actually 2"),
        # array lengths
        ([array_length(1, 5, 0)], PDE, "the Expression message does not contain the id of the array"),
        ([integer(1), array_length(1, 0, 0)], PDE, "invalid message"),
        ([EMPTY_NODE, array_length(1, 0, 0)], PDE, NO_KIND),
        ([placeholder("p"), array_length(1, 0, 0)], MODELING, "the placeholder p is a scalar"),
        ([placeholder("p", 1), array_length(1, 0, 1)], MODELING, "axis 1 is out of bounds for the axis of the array p"),
        ([integer(0), placeholder("n"), element_range("i", 0, 1), array_length(2, 2, 0)], MODELING, "the element i is a scalar"),
        ([integer(3), decision_var(1, "x", [0]), integer(0), subscript(0, 3, 1, [2]), array_length(0, 3, 0)], MODELING, "the subscripted variable x[0] is a decision variable"),
        # unary operators
        ([unary(1, 7)], PDE, "the Expression does not contain the id of the operand"),
        ([integer(1), unary(0, 0)], PDE, "failed to decode the input buffer because it did not contain valid UnaryOp Protobuf message"),
        ([integer(1), unary(7, 0)], PDE, "failed to decode the input buffer because it did not contain valid UnaryOp Protobuf message"),
        ([decision_var(1, "x"), unary(1, 0)], MODELING, "the operand of the unary op contains a decision variable"),
        ([unary(0, 9)], PDE, "the Expression does not contain the id of the operand"),  # the operand comes first
        # two-operand nodes in expression position
        ([integer(1), binary(0, 0, 0)], PDE, NOT_BINARY_OP),
        ([integer(1), binary(3, 0, 0)], PDE, NOT_BINARY_OP),
        ([integer(1), binary(9, 0, 0)], PDE, NOT_BINARY_OP),
        ([binary(1, 9, 0)], PDE, "the Expression message does not contain the id of the left hand side"),
        ([integer(1), binary(1, 0, 9)], PDE, "the Expression message does not contain the id of the right hand side"),
        # commutative nodes
        ([commutative(1, [4])], PDE, INVALID_OPERAND_ID),
        ([integer(1), commutative(0, [0])], PDE, "failed to decode the input buffer because it did not contain valid CommutativeOp Protobuf message"),
        ([integer(1), commutative(5, [0])], PDE, "failed to decode the input buffer because it did not contain valid CommutativeOp Protobuf message"),
        ([commutative(9, [4])], PDE, INVALID_OPERAND_ID),  # the terms come first
        # reductions
        ([integer(1), reduction(1, 0, 0, with_index=False)], PDE, "the Expression message does not contain the id of the index"),
        ([integer(1), reduction(1, 7, 0)], PDE, "the Expression message does not contain the id of the index"),
        ([integer(1), reduction(1, 0, 0)], PDE, "failed to decode the input buffer because it did not contain valid Index Protobuf message"),
        ([integer(0), integer(3), element_range("i", 0, 1), reduction(1, 2, 2, condition_id=9)], PDE, "the Expression message did not contain the id of the condition"),
        ([integer(0), integer(3), element_range("i", 0, 1), reduction(1, 2, 9)], PDE, "the Expression message does not contain the id of the operand"),
        ([integer(0), integer(3), element_range("i", 0, 1), reduction(3, 2, 2)], PDE, "failed to decode the input buffer because it did not contain valid ReductionOp Protobuf message"),
        ([integer(0), integer(3), element_range("i", 0, 1), decision_var(1, "x"), binary(3, 2, 3), reduction(1, 2, 2, condition_id=4)], MODELING, "the condition expression contains a decision variable"),
        ([integer(0), integer(3), element_range("i", 0, 1), reduction(1, 2, 2, condition_id=0)], PDE, NOT_BINARY_OP),
        # elements
        ([element_no_set("i")], PDE, NO_KIND),
        ([element_range("i", 5, 0)], PDE, RANGE_START),
        ([integer(0), element_range("i", 0, 5)], PDE, "the Expression message does not contain the id of the end of the range"),
        ([element_bound("i", 1, 5)], PDE, RANGE_START),
        ([integer(1), element_bound("i", 1, 0)], PDE, "invalid message"),
        ([EMPTY_NODE, element_bound("i", 1, 0)], PDE, NO_KIND),
        ([integer(3), integer(1), element_range("i", 0, 1)], ValueError, "`Range.start` (= 3) is larger than `Range.end` (= 1)"),
        ([integer(2), element_range("i", 0, 0)], ValueError, "`Range.start` (= 2) is equal to `Range.end` (= 2)"),
        ([decision_var(1, "x"), integer(3), element_range("i", 0, 1)], MODELING, "the lower bound contains a decision variable"),
        ([placeholder("p", 2), element_bound("i", 1, 0)], MODELING, "the dimensionality of the Element { name: i } must be zero, but is actually 1"),
        # decision variables
        ([decision_var(1, "x", [5])], PDE, "Decision var messsage had an invalid shape element id"),
        ([integer(2), decision_var(1, "x", [0])], MODELING, "the dimensionality of the BinaryVar { name: x } must be zero, but is actually 1"),
        ([integer(0), decision_var(2, "x", (), None, (1, 0))], PDE, "the DecisionVar message does not contain the lower bound"),
        ([integer(0), decision_var(2, "x", (), (1, 0))], PDE, "the DecisionVar message does not contain the upper bound"),
        ([integer(0), decision_var(0, "x", (), (1, 0), (1, 0))], PDE, "failed to decode the input buffer because it did not contain valid DecisionVar Protobuf message"),
        ([integer(0), decision_var(6, "x", (), (1, 0), (1, 0))], PDE, "failed to decode the input buffer because it did not contain valid DecisionVar Protobuf message"),
        ([integer(0), decision_var(0, "x", (), None, None)], PDE, "the DecisionVar message does not contain the lower bound"),
        ([integer(0), decision_var(2, "x", (), (1, 7), (1, 0))], PDE, "the DecisionVarBound message does not contain the id of the bound"),
        ([integer(0), decision_var(2, "x", (), (2, 0), (1, 0))], PDE, "invalid message: the bound is not a placeholder"),
        ([placeholder("n"), decision_var(2, "x", (), (2, 0), (1, 0))], MODELING, "the placeholder is a scalar"),
        ([integer(0), decision_var(2, "x", (), (1, 0), (3, 0))], PDE, "invalid message: the bound is not a subscripted placeholder"),
        ([integer(0), decision_var(2, "x", (), (1, 0), (0, 0))], PDE, "failed to decode the input buffer because it did not contain a Protobuf message according to the type of a decision variable bound."),
        ([integer(0), decision_var(2, "x", (), (4, 0), (1, 0))], PDE, "failed to decode the input buffer because it did not contain a Protobuf message according to the type of a decision variable bound."),
        ([placeholder("p", 1), integer(0), subscript(0, 1, 0, [1]), decision_var(2, "x", (), (3, 2), (1, 1))], MODELING, "the subscripted variable is a scalar"),
        ([placeholder("p", 3), element_bound("e", 1, 0), integer(0), subscript(1, 2, 1, [2]), decision_var(2, "x", (), (3, 3), (1, 2))], MODELING, "only a subscripted placeholder can be used as the bound of a decision variable"),
        # subscripts
        ([subscript(0, 1, 5, [])], PDE, "Subscript message did not have a valid var id"),
        ([integer(1), subscript(0, 1, 0, [0])], PDE, "invalid message"),
        ([EMPTY_NODE, subscript(0, 1, 0, [0])], PDE, NO_KIND),
        ([placeholder("p"), subscript(0, 1, 0, [0])], MODELING, "the scalar `Placeholder { name: p }` is not subscriptable"),
        ([integer(0), decision_var(1, "x"), subscript(0, 3, 1, [0])], MODELING, "the scalar `BinaryVar { name: x }` is not subscriptable"),
        ([placeholder("p", 1), subscript(0, 1, 0, [9])], PDE, "Subscript messsage had an invalid subscript id"),
        ([placeholder("p", 1), subscript(0, 1, 0, [])], MODELING, "the number of subscripts is zero"),
        ([placeholder("p", 1), integer(0), subscript(0, 1, 0, [1, 1])], MODELING, "the number of subscripts (= 2) is greater than the dimensionality of the variable `p` (= 1)"),
        ([placeholder("p", 1), decision_var(1, "x"), subscript(0, 1, 0, [1])], MODELING, "a subscript contains a decision variable"),
        ([placeholder("p", 2), integer(0), subscript(1, 1, 0, [1])], MODELING, "the dimensionality of the subscripted variable `p[0]` must be zero, but actually 1"),
        ([placeholder("p", 1), integer(0), subscript(0, 1, 0, [1]), subscript(0, 0, 2, [1])], MODELING, "the scalar `p[0]` is not subscriptable"),
    ],
    ids=case_id,
)
def test_node_errors(nodes, exc, message):
    with pytest.raises(exc) as e:
        ov.from_protobuf(probe(nodes))
    assert type(e.value) is exc
    assert str(e.value) == message


@pytest.mark.parametrize(
    "nodes, message",
    [
        ([integer(1), integer(2), binary(9, 0, 1)], "failed to decode the input buffer because it contained an invalid op in a conditional expr (BinaryOp that is not a logical operator"),
        ([integer(1), binary(3, 5, 0)], "the Expression message does not contain the id of the left hand side"),
        ([integer(1), binary(3, 0, 5)], "the Expression message does not contain the id of the right hand side"),
        ([integer(1), unary(0, 0), binary(3, 1, 0)], "failed to decode the input buffer because it did not contain valid UnaryOp Protobuf message"),
        ([commutative(5, [3])], INVALID_OPERAND_ID),
        ([integer(1), commutative(1, [0]), commutative(5, [1])], "failed to decode the input buffer because it contained an invalid op in a conditional expr (Commutative Op that is not a logical operator"),
        ([integer(1), integer(2), binary(3, 0, 1), commutative(8, [2])], "failed to decode the input buffer because it contained an invalid op in a conditional expr (Commutative Op that is not a logical operator"),
        ([integer(1), commutative(6, [0])], NOT_BINARY_OP),
        ([EMPTY_NODE, commutative(7, [0])], NO_KIND),
        ([integer(1), integer(2), binary(1, 0, 1), binary(1, 2, 9)], "failed to decode the input buffer because it contained an invalid op in a conditional expr (BinaryOp that is not a logical operator"),
    ],
    ids=case_id,
)
def test_condition_errors(nodes, message):
    with pytest.raises(PDE) as e:
        read(nodes)
    assert str(e.value) == message


def test_a_root_that_cannot_be_a_condition_reports_its_own_error():
    with pytest.raises(ov.ModelingError) as e:
        read([placeholder("p", 2)])
    assert str(e.value) == "the dimensionality of the Placeholder { name: p } must be zero, but is actually 2"
    with pytest.raises(PDE) as e:
        read([number_lit(0, 1)])
    assert "data type of a number literal" in str(e.value)


# ---------------------------------------------------------------------------------------------
# Untrusted bytes: references, size and depth.


@pytest.mark.parametrize(
    "nodes",
    [
        [unary(1, 0)],
        [placeholder("p"), unary(1, 2), unary(1, 1)],
        [integer(0), element_range("i", 0, 1)],
        [element_bound("i", 2, 0)],
        [placeholder("p", 1), subscript(0, 1, 1, [0])],
        [commutative(1, [0, 0])],
        [integer(1), decision_var(2, "x", [0], (1, 1), (1, 0))],
        [integer(0), integer(3), element_range("i", 0, 1), reduction(1, 2, 0, condition_id=3)],
    ],
    ids=case_id,
)
def test_references_must_point_backwards(nodes):
    with pytest.raises(PDE) as e:
        ov.from_protobuf(probe(nodes))
    assert str(e.value) == NOT_BACKWARD


def test_a_self_reference_at_the_root():
    for nodes in ([unary(1, 0)], [commutative(5, [0])], [binary(3, 0, 0)], [binary(1, 0, 0)]):
        with pytest.raises(PDE) as e:
            read(nodes)
        assert str(e.value) == NOT_BACKWARD


def test_rebuild_depth_is_bounded():
    nodes = [placeholder("p")] + [unary(1, n) for n in range(200000)]
    with pytest.raises(PDE) as e:
        read(nodes)
    assert str(e.value) == TOO_DEEP


def test_rebuilt_nodes_are_bounded():
    # each node names the one before it twice: 2^60 nodes once expanded
    nodes = [placeholder("p")] + [commutative(3, [n, n]) for n in range(60)]
    with pytest.raises(PDE) as e:
        read(nodes)
    assert str(e.value) == TOO_MANY
    cond = [integer(1), binary(3, 0, 0)] + [commutative(5, [n, n]) for n in range(1, 61)]
    with pytest.raises(PDE) as e:
        read(cond)
    assert str(e.value) == TOO_MANY


def test_shared_nodes_within_the_bound_are_rebuilt():
    nodes = [placeholder("p")] + [commutative(3, [n, n]) for n in range(10)]
    obj = read(nodes)
    assert str(obj).count("p") == 1024
    assert str(roundtrip(obj)) == str(obj)


def test_deep_but_honest_expressions_round_trip():
    e = N
    for _ in range(2000):
        e = ov.abs(e)
    assert str(roundtrip(e)) == str(e)
    total = 0
    for n in range(3000):
        total = total + x[n] * n
    assert str(roundtrip(total)) == str(total)


def test_heavily_shared_trees_are_written_once_per_node():
    shared = N
    for _ in range(40):
        shared = ov.min(shared, shared)
    root, nodes = written_nodes(shared)
    assert len(nodes) == 41 and nodes[root] == {"commutative_op": {"kind": 3, "term_ids": [39, 39]}}
    # read back, it would expand to 2^40 placeholders
    with pytest.raises(PDE) as e:
        roundtrip(shared)
    assert str(e.value) == TOO_MANY
    cond = N == 1
    for _ in range(40):
        cond = cond & cond
    root, nodes = written_nodes(cond)
    assert len(nodes) == 43 and nodes[root] == {"commutative_op": {"kind": 5, "term_ids": [41, 41]}}


def test_round_tripped_expressions_evaluate_alike():
    import numpy as np

    interpreter = ov.Interpreter({"N": 4, "M": 3, "d": np.array([1.0, 2.5, 3.0, 4.0]), "E": np.arange(12.0).reshape(4, 3)})
    cases = [
        ov.sum((i, i != 1), d[i] ** 2) + ov.abs(N - 10) + d.len_at(0),
        ov.prod(i, ov.sum(j, E[i, 0] + j)) % 7,
        ov.min(N, M, 2.5) * ov.max(ov.log2(N), ov.floor(2.7)) - ov.ceil(ov.ln(M)),
        ov.sum(e2, ov.sum(k2, k2)),
    ]
    for e in cases:
        assert interpreter.eval_scalar(roundtrip(e)) == interpreter.eval_scalar(e)


# ---------------------------------------------------------------------------------------------
# Constraints, custom penalty terms and problems.

X2 = ov.BinaryVar("x2", shape=(N, N))
C_ONE_HOT = ov.Constraint("one hot", ov.sum(j, X2[i, j]) == 1, forall=[i])
C_BOUND = ov.Constraint("bound", X2[i, j] <= d[i], forall=[i, (j, j != i)])
C_GE = ov.Constraint("ge", y >= M)
PENALTY = ov.CustomPenaltyTerm("penalty", ov.sum(i, X2[i, i]) - 1)
PENALTY_FORALL = ov.CustomPenaltyTerm("row", (ov.sum(j, X2[i, j]) - 1) ** 2, forall=[(i, i > 0)])


def make_problem():
    p = ov.Problem("knapsack", sense=ov.ProblemSense.MAXIMIZE)
    p += ov.sum([i, j], E[i, j] * X2[i, j]) + y
    for part in (C_ONE_HOT, C_BOUND, C_GE, PENALTY, PENALTY_FORALL):
        p += part
    return p


def assert_same_problem(a, b):
    assert (a.name, a.sense, a._repr_latex_()) == (b.name, b.sense, b._repr_latex_())
    assert same(a.objective, b.objective)
    assert list(a.constraints) == list(b.constraints)
    for name in a.constraints:
        assert repr(a.constraints[name]) == repr(b.constraints[name])
        assert same(a.constraints[name].left, b.constraints[name].left)
    assert {k: repr(v) for k, v in a.custom_penalty_terms.items()} == {k: repr(v) for k, v in b.custom_penalty_terms.items()}


@pytest.mark.parametrize("obj", [C_ONE_HOT, C_BOUND, C_GE, PENALTY, PENALTY_FORALL], ids=repr)
def test_constraints_and_penalty_terms_round_trip(obj):
    back = roundtrip(obj)
    assert type(back) is type(obj)
    assert repr(back) == repr(obj)
    assert back._repr_latex_() == obj._repr_latex_()


def test_problems_round_trip():
    p = make_problem()
    back = roundtrip(p)
    assert isinstance(back, ov.Problem)
    assert_same_problem(back, p)
    assert list(back.constraints) == ["bound", "ge", "one hot"]
    assert list(back.custom_penalty_terms) == ["penalty", "row"]
    empty = roundtrip(ov.Problem("empty"))
    assert (empty.name, empty.sense, empty.objective.value, empty.constraints) == ("empty", ov.ProblemSense.MINIMIZE, 0, {})


def test_body_members_of_the_model_kinds():
    assert set(decode(ov.to_protobuf(make_problem()))) == {"id", "version", "problem"}
    assert set(decode(ov.to_protobuf(C_BOUND))) == {"id", "version", "constraint"}
    assert set(decode(ov.to_protobuf(PENALTY))) == {"id", "version", "custom_penalty_term"}


def test_constraint_message():
    m = decode(ov.to_protobuf(C_BOUND))["constraint"]
    assert UUID4.match(m["id"]) and m["name"] == "bound" and m["sense"] == 2
    assert UUID4.match(m["left"]["id"]) and m["left"]["id"] != m["right"]["id"]
    forall = m["forall_list"]
    assert forall["indices"] == [{"element_id": 2}, {"element_id": 3, "condition_id": 4}]
    assert forall["expr_nodes"][4] == {"binary_op": {"kind": 4, "left_id": 3, "right_id": 2}}
    assert [decode(ov.to_protobuf(c))["constraint"]["sense"] for c in (C_ONE_HOT, C_GE)] == [1, 3]


def test_an_empty_forall_list_is_still_written():
    data = ov.to_protobuf(C_GE)
    assert decode(data)["constraint"]["forall_list"] == {}
    assert data.endswith(b"\x32\x00")
    assert decode(ov.to_protobuf(PENALTY))["custom_penalty_term"]["forall_list"] == {}


def test_problem_message_and_its_map_entries():
    raw = fields(fields(ov.to_protobuf(make_problem()))[2][2])
    assert [(n, w) for n, w, _ in raw[:4]] == [(1, 2), (2, 2), (3, 0), (4, 2)]
    assert raw[1][2] == b"knapsack" and raw[2][2] == 2
    entries = {n: [] for n in (5, 6)}
    for n, _, v in raw[4:]:
        entries[n].append(fields(v))
    keys = sorted(e[0][2] for e in entries[5])
    assert keys == [b"bound", b"ge", b"one hot"]
    for entry in entries[5] + entries[6]:
        assert [(n, w) for n, w, _ in entry] == [(1, 2), (2, 2)]
    # a constraint filed under c1: 2a, the entry's length, 0a 02 63 31, 12, the constraint's length
    p = ov.Problem("p")
    p += ov.Constraint("c1", xs == 1)
    data = ov.to_protobuf(p)
    constraint = decode(data)["problem"]["constraints"][0]["value"]
    assert constraint["name"] == "c1"
    body = fields(data)[2][2]
    entry = fields(body)[-1][2]
    written = fields(entry)[1][2]
    assert body.endswith(b"\x2a" + varint(len(entry)) + b"\x0a\x02c1\x12" + varint(len(written)) + written)


def test_a_constraint_under_the_empty_name():
    p = ov.Problem("p")
    p += ov.Constraint("", xs == 1)
    data = ov.to_protobuf(p)
    entry = fields(fields(data)[2][2])[-1][2]
    assert [n for n, _, _ in fields(entry)] == [2]
    assert list(roundtrip(p).constraints) == [""]


def test_map_entries_are_filed_under_their_keys():
    c = ov.to_protobuf(C_GE)
    constraint = fields(c)[2][2]
    objective = fb(4, expr([integer(0)]))
    entries = fb(5, fb(1, "other") + fb(2, constraint)) + fb(5, fb(2, constraint))
    p = ov.from_protobuf(header(fb(3, fv(3, 1) + objective + entries)))
    assert list(p.constraints) == ["", "other"]
    assert p.constraints["other"].name == "ge"
    # a later entry under the same key replaces the earlier one
    twice = fb(5, fb(1, "k") + fb(2, constraint)) + fb(5, fb(1, "k") + fb(2, fields(ov.to_protobuf(C_ONE_HOT))[2][2]))
    p = ov.from_protobuf(header(fb(3, fv(3, 1) + objective + twice)))
    assert list(p.constraints) == ["k"] and p.constraints["k"].name == "one hot"


def constraint_bytes(sense=1, left=True, right=True, forall=None, name="c"):
    x_nodes = [decision_var(1, "x")]
    body = fb(2, name) + fv(3, sense)
    if left:
        body += fb(4, expr(x_nodes))
    if right:
        body += fb(5, expr([integer(1)]))
    if forall is not None:
        body += fb(6, forall)
    return body


def forall_bytes(indices, nodes):
    return b"".join(fb(1, fv(1, e) + (fv(2, c) if c is not None else b"")) for e, c in indices) + b"".join(
        fb(2, n) for n in nodes
    )


RANGE_NODES = [integer(0), integer(3), element_range("i", 0, 1), element_range("j", 0, 1)]


@pytest.mark.parametrize(
    "body, exc, message",
    [
        (fb(4, constraint_bytes(sense=0)), PDE, "failed to decode the input buffer because it did not contain a Protobuf message according to a constraint equality."),
        (fb(4, constraint_bytes(sense=4)), PDE, "failed to decode the input buffer because it did not contain a Protobuf message according to a constraint equality."),
        (fb(4, constraint_bytes(left=False)), PDE, "failed to decode the input buffer because the Constraint message does not contain its left-hand side."),
        (fb(4, constraint_bytes(right=False)), PDE, "failed to decode the input buffer because the Constraint message does not contain its right-hand side."),
        (fb(4, fb(2, "c") + fv(3, 1) + fb(4, expr([integer(2)])) + fb(5, expr([integer(1)]))), ov.ModelingError, "Constraint expression does not contain a decision variable"),
        (fb(4, constraint_bytes(forall=forall_bytes([(2, None), (2, None)], RANGE_NODES))), ov.ModelingError, "forall has duplicated indices"),
        (fb(4, constraint_bytes(forall=forall_bytes([(2, 4)], RANGE_NODES + [binary(4, 3, 2)]))), ov.ModelingError, "forall scope error"),
        (fb(4, constraint_bytes(forall=forall_bytes([(9, None)], RANGE_NODES))), PDE, "the Expression message does not contain the id of the index"),
        (fb(4, constraint_bytes(forall=forall_bytes([(0, None)], RANGE_NODES))), PDE, "failed to decode the input buffer because it did not contain valid Index Protobuf message"),
        (fb(4, constraint_bytes(forall=forall_bytes([(2, 9)], RANGE_NODES))), PDE, "the Expression message did not contain the id of the condition"),
        (fb(4, constraint_bytes(forall=forall_bytes([(2, 0)], RANGE_NODES))), PDE, NOT_BINARY_OP),
        (fb(5, fb(2, "t")), PDE, "failed to decode the input buffer because the CustomPenaltyTerm message does not contain its term."),
        (fb(5, fb(2, "t") + fb(3, expr([integer(2)]))), ov.ModelingError, "the custom penalty term does not contain a decision variable"),
        (fb(5, fb(2, "t") + fb(3, expr([decision_var(1, "x")])) + fb(4, forall_bytes([(3, None), (3, None)], RANGE_NODES))), ov.ModelingError, "forall has duplicated indices"),
        (fb(3, fv(3, 0) + fb(4, expr([integer(0)]))), PDE, "failed to decode the input buffer because it did not contain a Protobuf message according to a problem sense."),
        (fb(3, fv(3, 3) + fb(4, expr([integer(0)]))), PDE, "failed to decode the input buffer because it did not contain a Protobuf message according to a problem sense."),
        (fb(3, fv(3, 2)), PDE, "failed to decode the input buffer because it did not contain a Protobuf message according to an objective function."),
        (fb(3, fv(3, 2) + fb(4, expr([]))), PDE, "failed to decode the input buffer because it contained the invalid ID of an expression node."),
        (fb(3, fv(3, 2) + fb(4, expr([integer(0)])) + fb(5, fb(1, "c") + fb(2, constraint_bytes(sense=9)))), PDE, "failed to decode the input buffer because it did not contain a Protobuf message according to a constraint equality."),
        (fb(3, fv(3, 2) + fb(4, expr([integer(0)])) + fb(5, fb(1, "c"))), PDE, "failed to decode the input buffer because it did not contain a Protobuf message according to a constraint equality."),
        (fb(3, fv(3, 2) + fb(4, expr([integer(0)])) + fb(6, fb(1, "t") + fb(2, fb(2, "t")))), PDE, "failed to decode the input buffer because the CustomPenaltyTerm message does not contain its term."),
    ],
    ids=case_id,
)
def test_model_errors(body, exc, message):
    with pytest.raises(exc) as e:
        ov.from_protobuf(header(body))
    assert type(e.value) is exc
    assert str(e.value) == message


def test_forall_entries_read_from_their_own_node_list():
    forall = forall_bytes([(2, None), (3, 4)], RANGE_NODES + [binary(4, 3, 2)])
    c = ov.from_protobuf(header(fb(4, constraint_bytes(forall=forall))))
    assert [(e.name, None if cond is None else str(cond)) for e, cond in c.forall] == [("i", None), ("j", "j != i")]
    # an index may name any node of its list, a condition node 0 too; nodes only name earlier ones
    forall = forall_bytes([(1, 0)], [binary(3, 1, 2), element_range("i", 2, 3), integer(0), integer(3)])
    with pytest.raises(PDE) as e:
        ov.from_protobuf(header(fb(4, constraint_bytes(forall=forall))))
    assert str(e.value) == NOT_BACKWARD
    forall = forall_bytes([(3, 4)], [integer(0), integer(3), integer(1), element_range("i", 0, 1), binary(3, 3, 2)])
    c = ov.from_protobuf(header(fb(4, constraint_bytes(forall=forall))))
    assert str(c.forall[0][1]) == "i == 1"


def test_round_tripped_problems_evaluate_to_the_same_instance():
    import numpy as np

    data = {"N": 4, "M": 3, "d": np.array([1.0, 2.5, 3.0, 4.0]), "E": np.arange(16.0).reshape(4, 4)}
    p = ov.Problem("no penalties", sense=ov.ProblemSense.MAXIMIZE)
    p += ov.sum([i, j], E[i, j] * X2[i, j]) + y
    for part in (C_ONE_HOT, C_BOUND, C_GE):
        p += part
    expected = ov.Interpreter(data).eval_problem(p).to_bytes()
    assert ov.Interpreter(data).eval_problem(roundtrip(p)).to_bytes() == expected


# Element sets that hold sums over other elements, level upon level (see _nested_elements): read
# back at the largest depth the reader takes, the queries answer as on the model written.
@pytest.mark.parametrize(
    "shape, depth",
    [("end", 17), ("start", 17), ("condition", 11), ("subscript", 17), ("element", 11), ("length", 11), ("shape", 26)],
)
def test_nested_element_sets(shape, depth):
    (answer,), = nested.run(["read_back"], shape, [depth]).values()
    assert answer[0] is True and answer[1] is True and answer[3] is True
    assert answer[2] == (["p25"] if shape == "shape" else ["N", "a", *{"subscript": ["b"], "element": ["c"], "length": ["c"]}.get(shape, [])])


def test_nested_element_sets_of_an_expression():
    (answer,), = nested.run(["read_back_chain"], "end", [22]).values()
    assert answer == [True, [["Element", f"j{k}"] for k in reversed(range(22))] + [["Placeholder", "N"], ["Placeholder", "a"]], ["N", "a"]]
