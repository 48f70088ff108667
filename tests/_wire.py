"""A small protocol-buffers wire codec for the model bytes, for building and reading them in tests."""

MASK64 = (1 << 64) - 1


def varint(n):
    n &= MASK64
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def key(number, wire):
    return varint(number << 3 | wire)


def fv(number, value):
    """A varint field (enumerations and unsigned integers)."""
    return key(number, 0) + varint(value)


def fb(number, payload):
    """A length-delimited field (strings, messages, packed lists)."""
    if isinstance(payload, str):
        payload = payload.encode()
    return key(number, 2) + varint(len(payload)) + payload


def packed(number, values):
    return fb(number, b"".join(varint(v) for v in values)) if values else b""


# ---------------------------------------------------------------------------------------------
# Builders of the model messages. Node builders return the content of one ExprNode.

NUMBER_LIT, PLACEHOLDER, DECISION_VAR, ARRAY_LENGTH, UNARY_OP, BINARY_OP, COMMUTATIVE_OP, ELEMENT, SUBSCRIPT, REDUCTION_OP = range(1, 11)


def integer(v):
    return fb(NUMBER_LIT, fv(1, 2) + (fv(2, v) if v else b""))


def floating(v):
    import struct

    bits = struct.unpack("<Q", struct.pack("<d", v))[0]
    return fb(NUMBER_LIT, fv(1, 1) + (fv(2, bits) if bits else b""))


def number_lit(type_, value):
    return fb(NUMBER_LIT, fv(1, type_) + fv(2, value))


def placeholder(name, ndim=0):
    return fb(PLACEHOLDER, fb(1, name) + (fv(2, ndim) if ndim else b""))


def bound(type_, bound_id):
    return fv(1, type_) + fv(2, bound_id)


def element_range(name, start_id, end_id, ndim=0):
    return fb(ELEMENT, fb(1, name) + (fv(2, ndim) if ndim else b"") + fb(4, fv(1, start_id) + fv(2, end_id)))


def element_bound(name, type_, bound_id, ndim=0):
    return fb(ELEMENT, fb(1, name) + (fv(2, ndim) if ndim else b"") + fb(3, bound(type_, bound_id)))


def element_no_set(name):
    return fb(ELEMENT, fb(1, name))


def decision_var(type_, name, shape_ids=(), lower=None, upper=None):
    body = fv(1, type_) + fb(2, name) + packed(3, shape_ids)
    if lower is not None:
        body += fb(4, bound(*lower))
    if upper is not None:
        body += fb(5, bound(*upper))
    return fb(DECISION_VAR, body)


def array_length(type_, array_id, axis):
    return fb(ARRAY_LENGTH, fv(1, type_) + fv(2, array_id) + fv(3, axis))


def unary(kind, operand_id):
    return fb(UNARY_OP, fv(1, kind) + fv(2, operand_id))


def binary(kind, left_id, right_id):
    return fb(BINARY_OP, fv(1, kind) + fv(2, left_id) + fv(3, right_id))


def commutative(kind, term_ids):
    return fb(COMMUTATIVE_OP, fv(1, kind) + packed(2, term_ids))


def subscript(ndim, type_, variable_id, subscript_ids):
    return fb(SUBSCRIPT, fv(1, ndim) + fv(2, type_) + fv(3, variable_id) + packed(4, subscript_ids))


def index(element_id, condition_id=None):
    return fv(1, element_id) + (fv(2, condition_id) if condition_id is not None else b"")


def reduction(kind, element_id, operand_id, condition_id=None, with_index=True):
    body = fv(1, kind) + (fb(2, index(element_id, condition_id)) if with_index else b"") + fv(3, operand_id)
    return fb(REDUCTION_OP, body)


EMPTY_NODE = b""

UUID = "00000000-0000-4000-8000-000000000000"


def expr(nodes, root=None, id_=UUID):
    if root is None:
        root = len(nodes) - 1
    return fb(1, id_) + (fv(2, root) if root else b"") + b"".join(fb(3, n) for n in nodes)


def header(body=b"", version=1, id_=UUID):
    return fb(1, id_) + (fv(2, version) if version else b"") + body


def expr_header(nodes, root=None, version=1):
    return header(fb(6, expr(nodes, root)), version)


# ---------------------------------------------------------------------------------------------
# Reading.

SCHEMA = {
    "Header": {1: ("id", "str"), 2: ("version", "u64"), 3: ("problem", "Problem"), 4: ("constraint", "Constraint"),
               5: ("custom_penalty_term", "CustomPenaltyTerm"), 6: ("expr", "Expr")},
    "Problem": {1: ("id", "str"), 2: ("name", "str"), 3: ("sense", "u64"), 4: ("objective_function", "Expr"),
                5: ("constraints", "*ConstraintEntry"), 6: ("custom_penalty_terms", "*PenaltyEntry")},
    "ConstraintEntry": {1: ("key", "str"), 2: ("value", "Constraint")},
    "PenaltyEntry": {1: ("key", "str"), 2: ("value", "CustomPenaltyTerm")},
    "Constraint": {1: ("id", "str"), 2: ("name", "str"), 3: ("sense", "u64"), 4: ("left", "Expr"), 5: ("right", "Expr"),
                   6: ("forall_list", "ForallList")},
    "CustomPenaltyTerm": {1: ("id", "str"), 2: ("name", "str"), 3: ("term", "Expr"), 4: ("forall_list", "ForallList")},
    "ForallList": {1: ("indices", "*Index"), 2: ("expr_nodes", "*ExprNode")},
    "Index": {1: ("element_id", "u64"), 2: ("condition_id", "u64")},
    "Expr": {1: ("id", "str"), 2: ("root_id", "u64"), 3: ("expr_nodes", "*ExprNode")},
    "ExprNode": {1: ("number_lit", "NumberLit"), 2: ("placeholder", "Placeholder"), 3: ("decision_var", "DecisionVar"),
                 4: ("array_length", "ArrayLength"), 5: ("unary_op", "UnaryOp"), 6: ("binary_op", "BinaryOp"),
                 7: ("commutative_op", "CommutativeOp"), 8: ("element", "Element"), 9: ("subscript", "Subscript"),
                 10: ("reduction_op", "ReductionOp")},
    "NumberLit": {1: ("type", "u64"), 2: ("value", "u64")},
    "Placeholder": {1: ("name", "str"), 2: ("ndim", "u64")},
    "DecisionVar": {1: ("type", "u64"), 2: ("name", "str"), 3: ("shape_ids", "[u64]"), 4: ("lower_bound", "Bound"),
                    5: ("upper_bound", "Bound")},
    "Bound": {1: ("type", "u64"), 2: ("bound_id", "u64")},
    "Range": {1: ("start_id", "u64"), 2: ("end_id", "u64")},
    "Element": {1: ("name", "str"), 2: ("ndim", "u64"), 3: ("bound", "Bound"), 4: ("range", "Range")},
    "ArrayLength": {1: ("type", "u64"), 2: ("array_id", "u64"), 3: ("axis", "u64")},
    "UnaryOp": {1: ("kind", "u64"), 2: ("operand_id", "u64")},
    "BinaryOp": {1: ("kind", "u64"), 2: ("left_id", "u64"), 3: ("right_id", "u64")},
    "CommutativeOp": {1: ("kind", "u64"), 2: ("term_ids", "[u64]")},
    "Subscript": {1: ("ndim", "u64"), 2: ("type", "u64"), 3: ("variable_id", "u64"), 4: ("subscript_ids", "[u64]")},
    "ReductionOp": {1: ("kind", "u64"), 2: ("index", "Index"), 3: ("operand_id", "u64")},
}


def read_varint(data, pos):
    shift = 0
    value = 0
    while True:
        b = data[pos]
        pos += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, pos


def fields(data):
    """(number, wire type, value) of each field: an int for varints, bytes for length-delimited."""
    pos = 0
    out = []
    while pos < len(data):
        k, pos = read_varint(data, pos)
        number, wire = k >> 3, k & 7
        if wire == 0:
            v, pos = read_varint(data, pos)
        elif wire == 2:
            n, pos = read_varint(data, pos)
            v = bytes(data[pos:pos + n])
            pos += n
        else:
            raise ValueError(f"unexpected wire type {wire}")
        out.append((number, wire, v))
    return out


def field_values(data, number):
    """The values of the fields numbered `number`, in the order they are written."""
    return [v for n, _, v in fields(data) if n == number]


def decode(data, type_="Header"):
    """The message as a dict of the fields present; repeated fields are lists."""
    out = {}
    for number, wire, v in fields(data):
        name, t = SCHEMA[type_][number]
        if t == "str":
            out[name] = v.decode()
        elif t == "u64":
            out[name] = v
        elif t == "[u64]":
            values = out.setdefault(name, [])
            if wire == 0:
                values.append(v)
            else:
                pos = 0
                while pos < len(v):
                    x, pos = read_varint(v, pos)
                    values.append(x)
        elif t.startswith("*"):
            out.setdefault(name, []).append(decode(v, t[1:]))
        else:
            out[name] = decode(v, t)
    return out


def written_nodes(obj):
    """The root id and node list of the Expr that to_protobuf writes for an expression or condition."""
    import orvalis as ov

    e = decode(ov.to_protobuf(obj))["expr"]
    return e.get("root_id", 0), e.get("expr_nodes", [])
