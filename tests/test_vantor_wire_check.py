"""The native check that vantor's from_bytes runs before keeping the bytes unparsed: it must
accept exactly the bytes that protocol buffers' own parser accepts."""

import contextlib
import itertools
import os
import random
import re
import struct

import numpy as np
import pytest
from google.protobuf.message import DecodeError

import orvalis as ov
import vantor.v1 as vv
from _wire import fb, fields, fv, key, varint
from test_instance_reference import MODELS
from vantor import _wire_check
from vantor._wire_table import wire_table
from vantor.v1 import constraint_pb2, decision_variable_pb2, function_pb2, instance_pb2

VIEWS = [vv.Instance, vv.DecisionVariable, vv.Constraint, vv.Function]


def native_accepts(view, data):
    return _wire_check.accepts(vv._SCHEMA, view._wire_index, data)


def protobuf_accepts(view, data):
    try:
        view._message_type().ParseFromString(data)
    except DecodeError:
        return False
    return True


def f64(number, payload=bytes(8)):
    return key(number, 1) + payload


def group(number, body=b""):
    return key(number, 3) + body + key(number, 4)


def nested_groups(depth, number=9):
    return key(number, 3) * depth + key(number, 4) * depth


def linear_term(id_, coefficient=b"\x00" * 7 + b"\x3f"):
    return fb(1, fv(1, id_) + f64(2, coefficient))


# (view, bytes, accepted): what protocol buffers refuse and what they let through.
EDGE_CASES = {
    "empty": (vv.Function, b"", True),
    "constant": (vv.Function, f64(1), True),
    # a known field with another wire type is kept as an unknown field
    "double as varint": (vv.Function, fv(1, 5), True),
    "double as fixed32": (vv.Function, key(1, 5) + bytes(4), True),
    "message as varint": (vv.Function, fv(2, 5), True),
    "message as group": (vv.Function, group(2), True),
    "string as varint": (vv.DecisionVariable, fv(4, 1), True),
    "packed doubles one by one": (vv.Function, fb(3, f64(3) + f64(3)), True),
    "packed ids as fixed64": (vv.Function, fb(3, f64(1)), True),
    "unknown field with bad UTF-8": (vv.Constraint, fb(7, b"\xff"), True),
    "reserved field with bad UTF-8": (vv.Constraint, fb(4, b"\xff"), True),
    "unknown field inside a map entry": (vv.Constraint, fb(5, fv(3, 1)), True),
    "map key as varint": (vv.Constraint, fb(5, fv(1, 1)), True),
    "matched group": (vv.Function, group(5, fv(1, 1) + f64(2) + fb(3, b"\xff")), True),
    "ten-byte varint with high bits": (vv.DecisionVariable, key(1, 0) + b"\xff" * 9 + b"\x7f", True),
    "five-byte key": (vv.Function, b"\xf8\xff\xff\xff\x0f\x00", True),
    "padded key": (vv.Function, b"\xb0\x80\x80\x80\x00\x00", True),
    "empty packed list": (vv.DecisionVariable, fb(5, b""), True),
    "eleven-byte varint": (vv.DecisionVariable, key(1, 0) + b"\xff" * 10 + b"\x01", False),
    "unfinished varint": (vv.DecisionVariable, key(1, 0) + b"\x80", False),
    "six-byte key": (vv.Function, b"\x80\x80\x80\x80\x80\x01", False),
    "padded six-byte key": (vv.Function, b"\x88\x80\x80\x80\x80\x00\x01", False),
    "key above 2^32": (vv.Function, b"\xf8\xff\xff\xff\x7f\x00", False),
    "unfinished key": (vv.Function, b"\x80", False),
    "field number 0 varint": (vv.Function, b"\x00\x01", False),
    "field number 0 length": (vv.Function, b"\x02\x00", False),
    "field number 0 end group": (vv.Function, b"\x04", False),
    "wire type 6": (vv.Function, b"\x0e", False),
    "wire type 7": (vv.Function, b"\x0f", False),
    "end group at the top": (vv.Function, key(5, 4), False),
    "end group in a message": (vv.Function, fb(2, key(5, 4)), False),
    "unterminated group": (vv.Function, key(5, 3), False),
    "group ended by another number": (vv.Function, key(5, 3) + key(6, 4), False),
    "groups within groups, each ended by its own number": (vv.Function, group(5, group(6, group(7)) + group(8)), True),
    "groups within groups ended crosswise": (vv.Function, key(5, 3) + key(6, 3) + key(5, 4) + key(6, 4), False),
    "innermost groups ended crosswise": (vv.Function, group(5, key(6, 3) + key(7, 3) + key(6, 4) + key(7, 4)), False),
    "field number 0 in a group": (vv.Function, group(5, b"\x00\x00"), False),
    "truncated double": (vv.Function, key(1, 1) + bytes(7), False),
    "truncated fixed32": (vv.Function, key(1, 5) + bytes(3), False),
    "length past the end": (vv.Function, key(2, 2) + b"\x05\x0a", False),
    "length past its message": (vv.Function, fb(2, key(1, 2) + b"\x05") + bytes(5), False),
    "varint past its message": (vv.Function, fb(2, fb(1, key(1, 0) + b"\x80")) + b"\x01", False),
    "length of 2^31 - 1": (vv.Function, key(7, 2) + varint(2**31 - 1), False),
    "length of 2^64 - 1": (vv.Function, key(7, 2) + b"\xff" * 9 + b"\x01", False),
    "packed doubles of 9 bytes": (vv.Function, fb(3, fb(3, bytes(9))), False),
    "packed varint cut by its length": (vv.Function, fb(3, key(1, 2) + b"\x01\x80\x01"), False),
    "packed varint unfinished": (vv.DecisionVariable, fb(5, b"\x01\x80"), False),
    "bad UTF-8 in a name": (vv.DecisionVariable, fb(4, b"x\xff"), False),
    "bad UTF-8 in a map key": (vv.Constraint, fb(5, fb(1, b"\xc0\x80")), False),
    "bad UTF-8 in a map value": (vv.Constraint, fb(5, fb(2, b"\xed\xa0\x80")), False),
    "bad UTF-8 in a nested name": (vv.Instance, fb(1, fb(4, b"orvalis-\x80")), False),
    "bad term in a linear function": (vv.Function, fb(2, linear_term(1) + fb(1, key(1, 1) + bytes(2))), False),
}


@pytest.mark.parametrize("case", sorted(EDGE_CASES))
def test_edge_cases_agree_with_protocol_buffers(case):
    view, data, accepted = EDGE_CASES[case]
    assert protobuf_accepts(view, data) is accepted
    assert native_accepts(view, data) is accepted


UTF8_CASES = [
    (b"", True),
    (b"plain ascii longer than a word", True),
    ("é ü ß".encode(), True),
    ("€ 한".encode(), True),
    ("\U0001F600 \U0010FFFF".encode(), True),
    ("\ud7ff \ue000 \uffff".encode("utf-8", "surrogatepass"), True),
    (b"abcdefgh" * 3 + "é".encode(), True),
    (b"\x80", False),  # a lone continuation byte
    (b"\xc0\xaf", False),  # overlong
    (b"\xc1\xbf", False),
    (b"\xe0\x9f\xbf", False),
    (b"\xf0\x8f\xbf\xbf", False),
    (b"\xed\xa0\x80", False),  # a surrogate
    (b"\xed\xbf\xbf", False),
    (b"\xf4\x90\x80\x80", False),  # above U+10FFFF
    (b"\xf5\x80\x80\x80", False),
    (b"\xff", False),
    (b"abcdefgh" * 2 + b"\xe2\x82", False),  # cut at the end of the string
    (b"\xe2\x82x", False),
    (b"\xc3", False),
    (b"abcdefg\xc3", False),
]


@pytest.mark.parametrize("text, valid", UTF8_CASES)
def test_strings_are_checked_as_strict_utf8(text, valid):
    # the name of a variable, and the same text in a constraint's map value one level down
    for view, data in [(vv.DecisionVariable, fv(1, 3) + fb(4, text)), (vv.Constraint, fb(5, fb(1, b"k") + fb(2, text)))]:
        assert protobuf_accepts(view, data) is valid
        assert native_accepts(view, data) is valid


@pytest.mark.parametrize(
    "levels_above, wrap",
    [
        (0, lambda body: body),
        (1, lambda body: fb(2, body)),  # in Function.linear
        (2, lambda body: fb(2, fb(1, body))),  # in a term of Function.linear
        (2, lambda body: fb(3, fb(4, body))),  # in Function.quadratic.linear
    ],
)
def test_nesting_stops_at_one_hundred_levels(levels_above, wrap):
    # Messages and groups count alike.
    deepest = wrap(nested_groups(100 - levels_above))
    too_deep = wrap(nested_groups(101 - levels_above))
    assert protobuf_accepts(vv.Function, deepest) and native_accepts(vv.Function, deepest)
    assert not protobuf_accepts(vv.Function, too_deep) and not native_accepts(vv.Function, too_deep)


def test_unknown_length_delimited_fields_are_not_looked_into():
    data = fb(2, fb(1, fb(5, nested_groups(300) + b"\xff")))
    assert protobuf_accepts(vv.Function, data) and native_accepts(vv.Function, data)


def instance_bytes():
    out = []
    for model in MODELS:
        problem, data, _, _ = model()
        out.append(ov.Interpreter(data).eval_problem(problem).to_bytes())
    return out


def samples():
    """Real messages by view: whole instances and the messages inside them."""
    found = {view: [] for view in VIEWS}
    for data in instance_bytes():
        if len(data) < 1 << 16:
            found[vv.Instance].append(data)
        for number, _, value in fields(data):
            view = {2: vv.DecisionVariable, 3: vv.Function, 4: vv.Constraint}.get(number)
            if view is not None:
                found[view].append(value)
    return found


def pick(rng, pool):
    view = rng.choice(VIEWS)
    return view, rng.choice(pool[view])


def random_field(rng):
    number = rng.choice([0, 1, 2, 3, 4, 5, 6, 8, 15, 16, 2047, 2**29 - 1])
    wire = rng.randrange(8)
    value = {
        0: lambda: varint(rng.getrandbits(rng.choice([7, 35, 64]))),
        1: lambda: bytes(rng.getrandbits(8) for _ in range(8)),
        2: lambda: varint(n := rng.randrange(4)) + bytes(rng.choice([0x61, 0x80, 0xc3, 0xff, 0x08]) for _ in range(n)),
        5: lambda: bytes(4),
    }.get(wire, lambda: b"")()
    return key(number, wire) + value


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 3)):
        pos = rng.randrange(len(data) + 1)
        kind = rng.randrange(8)
        if kind == 0 and data:
            data[min(pos, len(data) - 1)] ^= 1 << rng.randrange(8)
        elif kind == 1 and data:
            data[min(pos, len(data) - 1)] = rng.choice([0x00, 0x04, 0x0b, 0x0c, 0x0f, 0x80, 0xc0, 0xed, 0xff, rng.randrange(256)])
        elif kind == 2:
            data[pos:pos] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 3)))
        elif kind == 3:
            del data[pos:pos + rng.randint(1, 4)]
        elif kind == 4:
            del data[pos:]
        elif kind == 5 and data:
            start = rng.randrange(len(data))
            data[pos:pos] = data[start:start + rng.randint(1, 12)]
        else:
            data[pos:pos] = random_field(rng)
    return bytes(data)


def test_random_mutations_of_real_messages_agree_with_protocol_buffers():
    rng = random.Random(20240917)
    pool = samples()
    disagreements, refused = [], 0
    for _ in range(20000):
        view, data = pick(rng, pool)
        data = mutate(rng, data)
        expected = protobuf_accepts(view, data)
        refused += not expected
        if native_accepts(view, data) is not expected:
            disagreements.append((view.__name__, data.hex()))
    assert disagreements == []
    assert 2000 < 20000 - refused and 2000 < refused  # both outcomes are well represented


def test_from_bytes_refuses_with_protocol_buffers_own_error():
    rng = random.Random(5)
    pool = samples()
    checked = 0
    while checked < 300:
        view, data = pick(rng, pool)
        data = mutate(rng, data)
        try:
            view._message_type().ParseFromString(data)
        except DecodeError as eager:
            with pytest.raises(DecodeError) as lazy:
                view.from_bytes(data)
            assert type(lazy.value) is type(eager) and str(lazy.value) == str(eager)
            checked += 1
        else:
            got = view.from_bytes(data)
            assert got.to_bytes() == data
            assert got.SerializeToString(deterministic=True) == view._message_type.FromString(data).SerializeToString(
                deterministic=True)


def large_instance():
    n = ov.Placeholder("N")
    i = ov.Element("i", belong_to=(0, n))
    j = ov.Element("j", belong_to=(0, n))
    x = ov.ContinuousVar("x", shape=[n, n], lower_bound=0, upper_bound=np.inf)
    p = ov.Problem("large")
    p += ov.sum(i, ov.sum(j, x[i, j]))
    p += ov.Constraint("c", x[i, j] - x[j, i] >= i, forall=[i, j])
    return ov.Interpreter({"N": 220}).eval_problem(p).to_bytes()


def test_large_inputs_checked_in_pieces_agree_with_protocol_buffers():
    # Large enough to be cut into pieces: a fault anywhere, near a cut or in the last piece, is found.
    data = large_instance()
    assert len(data) > 5 << 20  # above the size from which the check cuts its input
    assert native_accepts(vv.Instance, data)
    names = [m.start() for m in re.finditer(b"\x32\x01c", data)]  # where each constraint's name "c" is written
    rng = random.Random(11)
    spots = [names[0], names[len(names) // 3], names[-1]] + rng.sample(names, 5)
    cases = [data[:spot + 2] + b"\xff" + data[spot + 3:] for spot in spots]  # bad UTF-8 in one name
    cases += [data[:-1], data + b"\x0c", data[:spots[-1]] + b"\x0f" + data[spots[-1] + 1:]]
    cases += [data[:pos] + b"\x07" + data[pos + 1:] for pos in rng.sample(range(len(data)), 4)]
    for case in cases:
        assert native_accepts(vv.Instance, case) is protobuf_accepts(vv.Instance, case)
    assert not any(native_accepts(vv.Instance, case) for case in cases[:10])


def test_large_messages_inside_large_inputs_are_checked_in_pieces_too():
    # One constraint of 420,000 terms: its function is cut within its own bounds.
    distinct = [linear_term(k, struct.pack("<d", 1.5 + k)) for k in range(7000)]
    terms = distinct * 60
    starts = list(itertools.accumulate(map(len, terms), initial=0))
    body = b"".join(terms)
    constraint = lambda linear: fv(1, 7) + fb(3, fb(2, linear + f64(2))) + fb(6, b"c")
    data = fb(1, fb(1, b"ok")) + fb(4, constraint(body)) + fv(5, 1)
    assert len(data) > 5 << 20
    assert native_accepts(vv.Instance, data) and protobuf_accepts(vv.Instance, data)
    case = data.replace(b"ok", b"\xff\xff", 1)  # in the piece before the large message
    assert not native_accepts(vv.Instance, case) and not protobuf_accepts(vv.Instance, case)
    offset = data.index(body)
    for k in [0, 1, 123_456, 200_003, 300_000, len(terms) - 1]:
        at = offset + starts[k] + 2  # the key of the term's id: field number 0 instead
        case = data[:at] + b"\x00" + data[at + 1:]
        assert not native_accepts(vv.Instance, case) and not protobuf_accepts(vv.Instance, case)
        at += 1 + len(varint(k % 7000))  # the key of its coefficient: wire type 7 instead
        case = data[:at] + b"\x17" + data[at + 1:]
        assert not native_accepts(vv.Instance, case) and not protobuf_accepts(vv.Instance, case)


def shape(table, index):
    """A message's entry with the entries of its message fields in place of their indexes."""
    return tuple((number, kind, shape(table, message) if kind == _wire_check.MESSAGE else None)
                 for number, kind, message in table[index])


def table_of(descriptor):
    table, (index,) = wire_table([descriptor])
    return shape(table, index)


def test_wire_table_follows_the_schema():
    wc = _wire_check
    roots = [view._message_type.DESCRIPTOR for view in VIEWS]
    table, indexes = wire_table(roots)
    # every message type reachable from the views once, each root as on its own
    reachable = set()
    pending = list(roots)
    while pending:
        d = pending.pop()
        if d.full_name not in reachable:
            reachable.add(d.full_name)
            pending.extend(f.message_type for f in d.fields if f.message_type is not None)
    assert len(table) == len(reachable)
    assert [shape(table, k) for k in indexes] == [table_of(r) for r in roots]

    linear = ((1, wc.MESSAGE, ((1, wc.VARINT, None), (2, wc.FIXED64, None))), (2, wc.FIXED64, None))
    function = (
        (1, wc.FIXED64, None),
        (2, wc.MESSAGE, linear),
        (3, wc.MESSAGE, ((1, wc.PACKED_VARINT, None), (2, wc.PACKED_VARINT, None), (3, wc.PACKED_FIXED64, None),
                         (4, wc.MESSAGE, linear))),
        (4, wc.MESSAGE, ((1, wc.MESSAGE, ((1, wc.PACKED_VARINT, None), (2, wc.FIXED64, None))),)),
    )
    assert table_of(function_pb2.Function.DESCRIPTOR) == function
    assert table_of(constraint_pb2.Constraint.DESCRIPTOR) == (
        (1, wc.VARINT, None),
        (2, wc.VARINT, None),
        (3, wc.MESSAGE, function),
        (5, wc.MESSAGE, ((1, wc.STRING, None), (2, wc.STRING, None))),
        (6, wc.STRING, None),
        (8, wc.PACKED_VARINT, None),
    )
    assert table_of(decision_variable_pb2.DecisionVariable.DESCRIPTOR) == (
        (1, wc.VARINT, None),
        (2, wc.VARINT, None),
        (3, wc.MESSAGE, ((1, wc.FIXED64, None), (2, wc.FIXED64, None))),
        (4, wc.STRING, None),
        (5, wc.PACKED_VARINT, None),
    )
    instance = table_of(instance_pb2.Instance.DESCRIPTOR)
    assert [(n, k) for n, k, _ in instance] == [(1, wc.MESSAGE), (2, wc.MESSAGE), (3, wc.MESSAGE), (4, wc.MESSAGE),
                                                (5, wc.VARINT), (7, wc.MESSAGE)]
    assert instance[0][2] == ((1, wc.STRING, None), (4, wc.STRING, None))
    assert instance[5][2] == ((2, wc.MESSAGE, ((1, wc.VARINT, None), (2, wc.PACKED_VARINT, None))),)


@pytest.mark.parametrize(
    "table, message",
    [
        ([((0, _wire_check.VARINT, 0),)], "field number 0 is out of range"),
        ([((65536, _wire_check.VARINT, 0),)], "field number 65536 is out of range"),
        ([((1, 0, 0),)], "field kind 0 is out of range"),
        ([((1, 10, 0),)], "field kind 10 is out of range"),
        ([((1, _wire_check.MESSAGE, 1),)], "a field refers to a message type the schema does not hold"),
        ([((1, _wire_check.VARINT),)], "a field is a (number, kind, message) triple"),
    ],
)
def test_schema_tables_are_checked(table, message):
    with pytest.raises(ValueError) as e:
        _wire_check.schema(table)
    assert str(e.value) == message


def test_accepts_takes_any_buffer_and_a_known_message_index():
    schema = _wire_check.schema([((1, _wire_check.STRING, 0),)])
    for data in [b"\x0a\x01a", bytearray(b"\x0a\x01a"), memoryview(b"\x0a\x01a")]:
        assert _wire_check.accepts(schema, 0, data)
    assert not _wire_check.accepts(schema, 0, b"\x0a\x01\xff")
    with pytest.raises(ValueError, match="^message index 1 is out of range$"):
        _wire_check.accepts(schema, 1, b"")
    with pytest.raises(TypeError):
        _wire_check.accepts(schema, 0, "text")


@contextlib.contextmanager
def processors(count):
    """The check cuts large inputs into pieces for as many threads as the process may use."""
    mask = os.sched_getaffinity(0)
    os.sched_setaffinity(0, sorted(mask)[:count])
    try:
        yield
    finally:
        os.sched_setaffinity(0, mask)


def misleading_instance(rng, size):
    """An instance of about `size` bytes whose unknown fields hold bytes that read, from many
    places, as runs of the instance's own fields (or as such runs that end in a refused key),
    among real decision variables and constraints."""
    patterns = [
        b"\x28\x01" * 40,  # Instance.sense over and over
        b"\x22\x00" * 40,  # empty constraints
        b"\x12\x02\x08\x01" * 20 + b"\x0f",  # decision variables, then wire type 7
        b"\x22\x7f" + b"\x28\x01" * 30,  # a constraint whose length runs past the run
        b"\x28\x01" * 20 + b"\x22" + varint(4 << 20),  # a constraint large enough to be checked apart
        bytes(rng.randrange(256) for _ in range(60)),
    ]
    variable = fv(1, 5) + fv(2, 3) + fb(3, f64(2, struct.pack("<d", 1.0))) + fb(4, b"x") + fb(5, b"\x01\x02")
    constraint = fv(1, 9) + fv(2, 2) + fb(3, fb(2, linear_term(5) + f64(2))) + fb(5, fb(1, b"forall.i") + fb(2, b"7"))
    out = [fb(1, fb(1, b"misleading"))]
    total = 0
    while total < size:
        choice = rng.randrange(10)
        if choice < 4:
            field = fb(2, variable)
        elif choice < 8:
            field = fb(4, constraint + fb(6, b"c"))
        else:
            # reserved field 6 and unknown field 9: never looked into
            field = fb(rng.choice([6, 9]), b"".join(rng.choice(patterns) for _ in range(rng.randint(1, 3 * rng.choice([1, 1, 1, 20])))))
        out.append(field)
        total += len(field)
    out.append(fv(5, 1))
    return b"".join(out)


@pytest.mark.parametrize("count", [1, 2, 3, 8])
def test_pieces_started_at_wrong_places_agree_with_protocol_buffers(count):
    if count > len(os.sched_getaffinity(0)):
        pytest.skip("fewer processors")
    rng = random.Random(count)
    data = misleading_instance(rng, 6 << 20)
    assert len(data) > 5 << 20  # cut into pieces from four MiB on
    # Faults near where the pieces begin (at even offsets for every number of pieces) and
    # anywhere else.
    spots = sorted({len(data) * k // pieces + d for pieces in range(2, 17) for k in range(1, pieces) for d in (-3, 0, 5)})
    spots = rng.sample(spots, 12) + rng.sample(range(len(data)), 8)
    cases = [data, data[:-1]]
    for spot in spots:
        byte = rng.choice([0x00, 0x0f, 0x80, 0xff, data[spot] ^ 0x40])
        cases.append(data[:spot] + bytes([byte]) + data[spot + 1:])
    with processors(count):
        for case in cases:
            assert native_accepts(vv.Instance, case) is protobuf_accepts(vv.Instance, case)
    assert protobuf_accepts(vv.Instance, data) and not protobuf_accepts(vv.Instance, data[:-1])


def test_large_inputs_agree_on_any_number_of_threads():
    data = large_instance()
    names = [m.start() for m in re.finditer(b"\x32\x01c", data)]
    middle = names[len(names) // 2] + 2
    bad = data[:middle] + b"\xff" + data[middle + 1:]  # bad UTF-8 in the name of a constraint half-way
    for count in sorted({1, 2, 3, len(os.sched_getaffinity(0))}):
        with processors(count):
            assert native_accepts(vv.Instance, data)
            assert not native_accepts(vv.Instance, bad)
