"""Writes the field numbers and enumeration values of .proto files as C++ constants, so that
the hand-written writers of their messages follow the schemas.

    python proto_fields.py DESCRIPTOR_SET OUTPUT_DIR FILE...

DESCRIPTOR_SET is what protoc writes with --descriptor_set_out for the schemas; each FILE is a
schema's name as protoc knows it (vantor/v1/function.proto) and becomes the header
OUTPUT_DIR/vantor/v1/function.fields.hpp. Package a.b becomes the namespace orv::proto::a::b,
each message a struct holding:

- one constant per field, `k` and the field's name in camel case, of the type
  orv::wire::Field<number, kind>, so that a writer of the wrong kind of field does not compile;
- one struct per nested message (map entries included) and per enumeration, whose values are
  std::uint64_t constants named after the value without the enumeration's prefix
  (Kind.KIND_ABS becomes Kind::kAbs).

Fields that the writers cannot write (groups, zigzag integers) are left out, so that using
one fails to compile.
"""

import os
import re
import sys

from google.protobuf import descriptor_pb2

F = descriptor_pb2.FieldDescriptorProto

# The kinds of orv::wire::FieldKind, by field type.
_SCALAR_KINDS = {
    **dict.fromkeys(
        (F.TYPE_INT32, F.TYPE_INT64, F.TYPE_UINT32, F.TYPE_UINT64, F.TYPE_BOOL, F.TYPE_ENUM), "kVarint"),
    **dict.fromkeys((F.TYPE_DOUBLE, F.TYPE_FIXED64, F.TYPE_SFIXED64), "kFixed64"),
    **dict.fromkeys((F.TYPE_FLOAT, F.TYPE_FIXED32, F.TYPE_SFIXED32), "kFixed32"),
}
_PACKED_KINDS = {"kVarint": "kPackedVarint", "kFixed64": "kPackedFixed64", "kFixed32": "kPackedFixed32"}


def camel(snake):
    return "".join(part[:1].upper() + part[1:].lower() for part in snake.split("_") if part)


def upper_snake(name):
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", name).upper()


def field_kind(field, syntax):
    """The FieldKind of a field, or None when the writers cannot write it."""
    if field.type == F.TYPE_MESSAGE:
        return "kMessage"
    if field.type == F.TYPE_STRING:
        # protocol buffers check the UTF-8 of proto3 strings only
        return "kString" if syntax == "proto3" else "kBytes"
    if field.type == F.TYPE_BYTES:
        return "kBytes"
    kind = _SCALAR_KINDS.get(field.type)
    if kind is not None and field.label == F.LABEL_REPEATED:
        kind = _PACKED_KINDS[kind]
    return kind


class Scope:
    """The names declared in one C++ scope: two schema names that map to one fail loudly."""

    def __init__(self, where):
        self.where = where
        self.names = set()

    def claim(self, name):
        if name in self.names:
            sys.exit(f"proto_fields: {self.where} would declare {name} twice")
        self.names.add(name)
        return name


def enum_lines(enum, indent, scope):
    lines = [f"{indent}struct {scope.claim(enum.name)} {{"]
    values = Scope(enum.name)
    prefix = upper_snake(enum.name) + "_"
    for value in enum.value:
        if value.number < 0:
            sys.exit(f"proto_fields: {enum.name}.{value.name} is negative, which the writers do not write")
        name = value.name[len(prefix):] if value.name.startswith(prefix) else value.name
        lines.append(f"{indent}  static constexpr std::uint64_t {values.claim('k' + camel(name))} = {value.number};")
    lines.append(f"{indent}}};")
    return lines


def message_lines(message, syntax, indent, scope):
    lines = [f"{indent}struct {scope.claim(message.name)} {{"]
    members = Scope(message.name)
    inner = indent + "  "
    for field in message.field:
        kind = field_kind(field, syntax)
        if kind is None:
            lines.append(f"{inner}// {field.name} = {field.number}: not written by this project's writers")
            continue
        name = members.claim("k" + camel(field.name))
        field_type = f"::orv::wire::Field<{field.number}, ::orv::wire::FieldKind::{kind}>"
        lines.append(f"{inner}static constexpr {field_type} {name}{{}};")
    for nested in message.nested_type:
        lines += message_lines(nested, syntax, inner, members)
    for enum in message.enum_type:
        lines += enum_lines(enum, inner, members)
    lines.append(f"{indent}}};")
    return lines


def header(file):
    syntax = file.syntax or "proto2"
    namespace = "::".join(["orv", "proto", *file.package.split(".")]) if file.package else "orv::proto"
    scope = Scope(file.name)
    lines = [
        f"// Generated from {file.name} by cmake/proto_fields.py: do not edit.",
        "#pragma once",
        "#include <cstdint>",
        "",
        '#include "wire_format/field.hpp"',
        "",
        f"namespace {namespace} {{",
        "",
    ]
    for message in file.message_type:
        lines += message_lines(message, syntax, "", scope)
        lines.append("")
    for enum in file.enum_type:
        lines += enum_lines(enum, "", scope)
        lines.append("")
    lines.append(f"}}  // namespace {namespace}")
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    descriptor_set, output_dir, names = argv[0], argv[1], argv[2:]
    files = descriptor_pb2.FileDescriptorSet()
    with open(descriptor_set, "rb") as f:
        files.ParseFromString(f.read())
    by_name = {file.name: file for file in files.file}
    for name in names:
        if name not in by_name:
            sys.exit(f"proto_fields: {descriptor_set} does not describe {name}")
        path = os.path.join(output_dir, re.sub(r"\.proto$", "", name) + ".fields.hpp")
        text = header(by_name[name])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        # Left untouched when unchanged, so that nothing that includes it is rebuilt.
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main(sys.argv[1:])
