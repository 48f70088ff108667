"""from_bytes on over-long varints and on invalid UTF-8, in every place of the messages that
holds them: refused with protocol buffers' own error exactly when its parser refuses the bytes,
and otherwise kept and read as that parser reads them."""

import pytest
from google.protobuf.message import DecodeError

import vantor.v1 as vv
from _wire import fb, fv, key, varint
from test_vantor_wire_check import native_accepts
from vantor.v1 import constraint_pb2, decision_variable_pb2, function_pb2, instance_pb2

PARSERS = {
    vv.Function: function_pb2.Function,
    vv.Constraint: constraint_pb2.Constraint,
    vv.DecisionVariable: decision_variable_pb2.DecisionVariable,
    vv.Instance: instance_pb2.Instance,
}


def check(view, data, accepted):
    """from_bytes against protocol buffers' parser, on bytes that it accepts or refuses."""
    parse = PARSERS[view].FromString
    if accepted:
        got = view.from_bytes(data)
        assert got.to_bytes() == data
        assert got.SerializeToString(deterministic=True) == parse(data).SerializeToString(deterministic=True)
    else:
        with pytest.raises(DecodeError) as eager:
            parse(data)
        with pytest.raises(DecodeError) as lazy:
            view.from_bytes(data)
        assert type(lazy.value) is type(eager.value) and str(lazy.value) == str(eager.value)
    # The native check alone, which from_bytes trusts to keep the bytes unparsed.
    assert native_accepts(view, data) is accepted


def padded(value, length):
    """`value` as a varint of exactly `length` bytes, zero groups added past its last one."""
    groups = []
    for _ in range(length):
        groups.append(value & 0x7F)
        value >>= 7
    return bytes([g | 0x80 for g in groups[:-1]] + [groups[-1]])


def group(number, body):
    return key(number, 3) + body + key(number, 4)


# ---------------------------------------------------------------------------------------------
# Varints: at most ten bytes, whatever the tenth holds.

VARINTS = {
    "1 in ten bytes": (padded(1, 10), True),
    "0 in ten bytes": (padded(0, 10), True),
    "2^64 - 1": (b"\xff" * 9 + b"\x01", True),
    "ten bytes, bits past the 64th": (b"\xff" * 9 + b"\x7f", True),
    "1 in eleven bytes": (padded(1, 11), False),
    "0 in eleven bytes": (padded(0, 11), False),
    "eleven bytes, all ten before the last continued": (b"\xff" * 10 + b"\x01", False),
    "1 in twelve bytes": (padded(1, 12), False),
}

# Where a varint value is written: (view, the message's bytes around the varint v).
VARINT_PLACES = {
    "variable id": (vv.DecisionVariable, lambda v: key(1, 0) + v + fb(4, "x")),
    "variable kind": (vv.DecisionVariable, lambda v: fv(1, 2) + key(2, 0) + v),
    "constraint id": (vv.Constraint, lambda v: key(1, 0) + v),
    "constraint equality": (vv.Constraint, lambda v: fv(1, 2) + key(2, 0) + v + fb(6, "c")),
    "term id": (vv.Function, lambda v: fb(2, fb(1, key(1, 0) + v))),
    "instance sense": (vv.Instance, lambda v: key(5, 0) + v),
    "hint constraint id": (vv.Instance, lambda v: fb(7, fb(2, key(1, 0) + v))),
    # repeated integers written one by one
    "variable subscript": (vv.DecisionVariable, lambda v: fv(5, 1) + key(5, 0) + v),
    "constraint subscript": (vv.Constraint, lambda v: key(8, 0) + v + fv(8, 3)),
    "quadratic row": (vv.Function, lambda v: fb(3, key(1, 0) + v)),
    "monomial id": (vv.Function, lambda v: fb(4, fb(1, key(1, 0) + v))),
    "hint variable id": (vv.Instance, lambda v: fb(7, fb(2, key(2, 0) + v))),
    # packed
    "packed variable subscripts, alone": (vv.DecisionVariable, lambda v: fb(5, v)),
    "packed variable subscripts, first": (vv.DecisionVariable, lambda v: fb(5, v + varint(3))),
    "packed variable subscripts, between": (vv.DecisionVariable, lambda v: fb(5, varint(1) + v + varint(300))),
    "packed variable subscripts, after a ten-byte one": (vv.DecisionVariable, lambda v: fb(5, padded(5, 10) + v)),
    "packed constraint subscripts, last": (vv.Constraint, lambda v: fv(1, 4) + fb(8, varint(7) + v)),
    "packed quadratic rows": (vv.Function, lambda v: fb(3, fb(1, v) + fb(2, varint(1)))),
    "packed quadratic columns": (vv.Function, lambda v: fb(3, fb(1, varint(1)) + fb(2, v))),
    "packed monomial ids": (vv.Function, lambda v: fb(4, fb(1, fb(1, varint(0) + v)))),
    "packed hint variable ids": (vv.Instance, lambda v: fb(7, fb(2, fv(1, 1) + fb(2, v)))),
    "packed subscripts of a variable in an instance": (vv.Instance, lambda v: fb(2, fv(1, 0) + fb(5, v))),
    # fields that are skipped
    "unknown field": (vv.Function, lambda v: key(9, 0) + v),
    "reserved field": (vv.DecisionVariable, lambda v: key(6, 0) + v),
    "field of a group": (vv.Function, lambda v: group(5, key(1, 0) + v)),
    "known field read as unknown": (vv.Function, lambda v: key(1, 0) + v),
}


@pytest.mark.parametrize("form", VARINTS)
@pytest.mark.parametrize("place", VARINT_PLACES)
def test_over_long_varints(place, form):
    view, wrap = VARINT_PLACES[place]
    value, accepted = VARINTS[form]
    check(view, wrap(value), accepted)


# Length-delimited fields whose length is written in n bytes: (view, number, payload, and the
# message's bytes around the field).
LENGTH_PLACES = {
    "variable name": (vv.DecisionVariable, 4, b"abc", lambda f: fv(1, 1) + f),
    "packed subscripts": (vv.DecisionVariable, 5, b"\x01\x02\x03", lambda f: f),
    "linear function": (vv.Function, 2, fb(1, fv(1, 1)) + key(2, 1) + bytes(8), lambda f: f),
    "constraint parameter": (vv.Constraint, 5, fb(1, "k") + fb(2, "v"), lambda f: f + fb(6, "c")),
    "description in an instance": (vv.Instance, 1, fb(1, "n"), lambda f: f + fv(5, 1)),
    "unknown field": (vv.Constraint, 7, b"\xff\x00", lambda f: f),
}


@pytest.mark.parametrize("length, accepted", [(1, True), (5, True), (10, True), (11, False), (12, False)])
@pytest.mark.parametrize("place", LENGTH_PLACES)
def test_lengths_written_in_many_bytes(place, length, accepted):
    view, number, payload, wrap = LENGTH_PLACES[place]
    check(view, wrap(key(number, 2) + padded(len(payload), length) + payload), accepted)


@pytest.mark.parametrize("length, accepted", [(1, True), (2, True), (5, True), (6, False), (10, False), (11, False)])
@pytest.mark.parametrize("number, wire, value", [(1, 0, varint(7)), (4, 2, fb(1, "x")[1:]), (9, 5, bytes(4))])
def test_keys_written_in_many_bytes(number, wire, value, length, accepted):
    # Of a variable: its id, its name, an unknown 4-byte field.
    check(vv.DecisionVariable, padded(number << 3 | wire, length) + value, accepted)


# ---------------------------------------------------------------------------------------------
# UTF-8: strings of the schema hold well-formed UTF-8 only.

UTF8 = {
    # the edges of each length that are still well formed
    "U+007F": (b"\x7f", True),
    "U+0080": (b"\xc2\x80", True),
    "U+07FF": (b"\xdf\xbf", True),
    "U+0800": (b"\xe0\xa0\x80", True),
    "U+D7FF": (b"\xed\x9f\xbf", True),
    "U+E000": (b"\xee\x80\x80", True),
    "U+FFFF": (b"\xef\xbf\xbf", True),
    "U+10000": (b"\xf0\x90\x80\x80", True),
    "U+10FFFF": (b"\xf4\x8f\xbf\xbf", True),
    # surrogates
    "U+D800": (b"\xed\xa0\x80", False),
    "U+DB7F": (b"\xed\xad\xbf", False),
    "U+DBFF": (b"\xed\xaf\xbf", False),
    "U+DC00": (b"\xed\xb0\x80", False),
    "U+DFFF": (b"\xed\xbf\xbf", False),
    "a surrogate pair": (b"\xed\xa0\xbd\xed\xb8\x80", False),
    # over-long forms
    "U+0000 in two bytes": (b"\xc0\x80", False),
    "'/' in two bytes": (b"\xc0\xaf", False),
    "U+007F in two bytes": (b"\xc1\xbf", False),
    "U+0000 in three bytes": (b"\xe0\x80\x80", False),
    "U+07FF in three bytes": (b"\xe0\x9f\xbf", False),
    "U+0000 in four bytes": (b"\xf0\x80\x80\x80", False),
    "U+FFFF in four bytes": (b"\xf0\x8f\xbf\xbf", False),
    "'/' in five bytes": (b"\xf8\x80\x80\x80\xaf", False),
    "'/' in six bytes": (b"\xfc\x80\x80\x80\x80\xaf", False),
    # beyond U+10FFFF
    "U+110000": (b"\xf4\x90\x80\x80", False),
    "U+13FFFF": (b"\xf4\xbf\xbf\xbf", False),
    "U+140000": (b"\xf5\x80\x80\x80", False),
    "U+1FFFFF": (b"\xf7\xbf\xbf\xbf", False),
    "a five-byte form": (b"\xf8\x88\x80\x80\x80", False),
    "byte FE": (b"\xfe", False),
    "byte FF": (b"\xff", False),
    # cut short, at the end or before another character
    "two-byte lead alone": (b"\xc2", False),
    "three-byte lead and one": (b"\xe0\xa0", False),
    "three-byte lead alone": (b"\xe1", False),
    "four-byte lead and two": (b"\xf0\x90\x80", False),
    "four-byte lead and one": (b"\xf4\x8f", False),
    "cut before ASCII": (b"\xe2\x82x", False),
    "cut before a lead": (b"\xc3\xc3\xa9", False),
    "cut before a four-byte character": (b"\xf0\x9f\x98\xf0\x9f\x98\x80", False),
    # continuation bytes out of place
    "a lone continuation byte": (b"\x80", False),
    "two continuation bytes": (b"\x80\xbf", False),
    "continuation after a whole character": (b"\xc3\xa9\xa9", False),
    "ASCII as the second byte": (b"\xc2A", False),
    "ASCII as the third byte": (b"\xe2\x82(", False),
    "ASCII as the fourth byte": (b"\xf0\x90\x8c(", False),
    "a lead byte as the third byte": (b"\xe2\x82\xc3", False),
    "a lead byte as the fourth byte": (b"\xf0\x90\x8c\xf0", False),
}

# Where a string is written: (view, the message's bytes around the text t).
STRING_PLACES = {
    "variable name": (vv.DecisionVariable, lambda t: fv(1, 3) + fb(4, t)),
    "constraint name": (vv.Constraint, lambda t: fv(1, 2) + fb(6, t)),
    "parameter key": (vv.Constraint, lambda t: fb(5, fb(1, t) + fb(2, "v"))),
    "parameter value": (vv.Constraint, lambda t: fb(5, fb(1, "k") + fb(2, t))),
    "instance name": (vv.Instance, lambda t: fb(1, fb(1, t))),
    "instance creator": (vv.Instance, lambda t: fb(1, fb(4, t) + fb(1, "n"))),
    "name of a constraint in an instance": (vv.Instance, lambda t: fb(4, fv(1, 1) + fb(6, t))),
    # followed by a byte that would go on a character the string cuts short: the first of the
    # key of field 16 (80 01)
    "variable name before another field": (vv.DecisionVariable, lambda t: fb(4, t) + key(16, 0) + varint(1)),
    "parameter value before another field": (vv.Constraint, lambda t: fb(5, fb(1, "k") + fb(2, t) + key(16, 0) + varint(1))),
}

# The text alone, and after, before and between other characters (past the bytes read a word at
# a time, and after characters of several bytes).
CONTEXTS = [
    lambda t: t,
    lambda t: b"abcdefgh" * 2 + t,
    lambda t: t + b"abcdefgh" * 2,
    lambda t: "é€\U0001F600".encode() + t + b"z",
]


@pytest.mark.parametrize("case", UTF8)
def test_invalid_utf8_in_strings(case):
    text, valid = UTF8[case]
    for context in CONTEXTS:
        whole = context(text)
        try:
            whole.decode("utf-8")
        except UnicodeDecodeError:
            assert not valid
        else:
            assert valid
        for view, wrap in STRING_PLACES.values():
            check(view, wrap(whole), valid)
        # Fields that are not strings hold any bytes.
        check(vv.Constraint, fb(7, whole), True)
        check(vv.DecisionVariable, fb(8, whole), True)
