"""The native wire table of a set of message types, read from their descriptors.

Each message type reachable from the roots becomes one entry of (number, kind, message)
triples, so the check of encoded bytes follows the generated code of the .proto files.
"""

from functools import cache

from google.protobuf import descriptor_pb2
from google.protobuf.descriptor import FieldDescriptor

from vantor import _wire_check

_SCALAR_KINDS = {
    **dict.fromkeys(
        (FieldDescriptor.TYPE_INT32, FieldDescriptor.TYPE_INT64, FieldDescriptor.TYPE_UINT32, FieldDescriptor.TYPE_UINT64,
         FieldDescriptor.TYPE_SINT32, FieldDescriptor.TYPE_SINT64, FieldDescriptor.TYPE_BOOL, FieldDescriptor.TYPE_ENUM),
        _wire_check.VARINT),
    **dict.fromkeys(
        (FieldDescriptor.TYPE_DOUBLE, FieldDescriptor.TYPE_FIXED64, FieldDescriptor.TYPE_SFIXED64), _wire_check.FIXED64),
    **dict.fromkeys(
        (FieldDescriptor.TYPE_FLOAT, FieldDescriptor.TYPE_FIXED32, FieldDescriptor.TYPE_SFIXED32), _wire_check.FIXED32),
}

# Repeated scalars are read one by one or packed.
_REPEATED_KINDS = {
    _wire_check.VARINT: _wire_check.PACKED_VARINT,
    _wire_check.FIXED64: _wire_check.PACKED_FIXED64,
    _wire_check.FIXED32: _wire_check.PACKED_FIXED32,
}


@cache
def _syntax(file):
    proto = descriptor_pb2.FileDescriptorProto()
    file.CopyToProto(proto)
    return proto.syntax or "proto2"


def _field_entry(field, index):
    if field.type == FieldDescriptor.TYPE_MESSAGE:
        return (field.number, _wire_check.MESSAGE, index[field.message_type.full_name])
    if field.type == FieldDescriptor.TYPE_STRING:
        # protocol buffers check the UTF-8 of proto3 strings only
        syntax = _syntax(field.containing_type.file)
        if syntax not in ("proto2", "proto3"):
            raise ValueError(f"field {field.full_name} is in a {syntax} file, which the wire table does not hold")
        return (field.number, _wire_check.STRING if syntax == "proto3" else _wire_check.BYTES, 0)
    if field.type == FieldDescriptor.TYPE_BYTES:
        return (field.number, _wire_check.BYTES, 0)
    if field.type not in _SCALAR_KINDS:
        raise ValueError(f"field {field.full_name} has a type the wire table does not hold")
    kind = _SCALAR_KINDS[field.type]
    if field.label == FieldDescriptor.LABEL_REPEATED:
        kind = _REPEATED_KINDS[kind]
    return (field.number, kind, 0)


def wire_table(roots):
    """The table of the message types reachable from the descriptors `roots`, and the index of
    each root in it."""
    order, index = [], {}
    pending = list(roots)
    while pending:
        descriptor = pending.pop()
        if descriptor.full_name in index:
            continue
        index[descriptor.full_name] = len(order)
        order.append(descriptor)
        pending.extend(f.message_type for f in descriptor.fields if f.type == FieldDescriptor.TYPE_MESSAGE)
    table = [tuple(_field_entry(f, index) for f in d.fields) for d in order]
    return table, [index[r.full_name] for r in roots]


def wire_schema(roots):
    """The native schema of `wire_table(roots)`, and the index of each root."""
    table, indexes = wire_table(roots)
    return _wire_check.schema(table), indexes
