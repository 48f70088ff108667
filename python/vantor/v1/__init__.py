"""Version 1 of the vantor exchange format.

`Instance`, `DecisionVariable`, `Constraint` and `Function` are read-only views of one
encoded message each: made by `from_bytes`, they expose the message's fields as
attributes and return the bytes they were made from with `to_bytes`. The generated
message classes are in `instance_pb2`, `decision_variable_pb2`, `constraint_pb2` and
`function_pb2`.

A view keeps its bytes and parses them into the generated message on the first access to
a field; `from_bytes` checks the bytes natively first, so that bytes protocol buffers would
refuse are refused there, with protocol buffers' own error. Views compare equal to views and
messages of their type with the same content, and `str()` is the message's text form.

Equality is that of protocol buffers, except that a NaN field equals a NaN field of the same
bits, as in the bytes: two views of the same bytes are equal whether or not a field of either
has been read.
"""

from pkgutil import extend_path

__path__ = extend_path(__path__, __name__)

from google.protobuf.message import DecodeError  # noqa: E402

from vantor._wire_table import wire_schema  # noqa: E402
from vantor._wire_check import accepts as _accepts  # noqa: E402
from vantor._first_read import parse_once as _parse_once  # noqa: E402
from vantor.v1 import constraint_pb2, decision_variable_pb2, function_pb2, instance_pb2  # noqa: E402

__all__ = ["Instance", "DecisionVariable", "Constraint", "Function"]


def _same_content(a, b):
    if a == b:
        return True
    # Protocol buffers find a NaN unequal to itself; its bytes equal themselves.
    return a.SerializeToString(deterministic=True) == b.SerializeToString(deterministic=True)


class _MessageView:
    """An encoded message, parsed into the generated message class when first read."""

    __slots__ = ("_message", "_bytes")
    _message_type = None
    _wire_index = None

    def __init__(self, *args, **kwargs):
        name = type(self).__name__
        raise TypeError(f"{name} objects are made with {name}.from_bytes(data)")

    @classmethod
    def from_bytes(cls, data):
        """Reads one encoded message (bytes or any bytes-like object)."""
        raw = data if type(data) is bytes else memoryview(data).tobytes()
        message = None
        if not _accepts(_SCHEMA, cls._wire_index, raw):
            # Protocol buffers raise their own error, text included.
            message = cls._message_type()
            message.ParseFromString(raw)
        view = object.__new__(cls)
        view._message = message
        view._bytes = raw
        return view

    def to_bytes(self):
        """The bytes this object was made from, unchanged."""
        return self._bytes

    def _parsed(self):
        message = self._message
        if message is None:
            message = self._parse_once()
        return message

    def _parse_once(self):
        # No reader waits for another and nothing is claimed: the test, the parse and the store
        # are one native step, so an exception raised wherever Python code runs (a signal
        # handler, a trace function, a finalizer) leaves nothing behind, and every reader, one
        # that comes in from such code included, gets the first message stored.
        try:
            return _parse_once(_MESSAGE_SLOT, self, self._message_type, self._bytes)
        except DecodeError as e:
            # The bytes were checked when the view was made: what fails now is memory.
            raise MemoryError(f"no memory to parse the {type(self).__name__} "
                              f"of {len(self._bytes)} bytes") from e

    def __eq__(self, other):
        """Equal to a view or message of the same type with the same content, as protocol buffers
        compare them, except that a NaN equals a NaN of the same bits (as the bytes do)."""
        if isinstance(other, _MessageView):
            if other._message_type is not self._message_type:
                return NotImplemented
            # Equal bytes are equal messages until a parsed message is changed.
            if self._message is None and other._message is None and self._bytes == other._bytes:
                return True
            return _same_content(self._parsed(), other._parsed())
        if isinstance(other, self._message_type):
            return _same_content(self._parsed(), other)
        return NotImplemented

    # Like the messages they stand for (whose parsed fields can be changed), views are not hashed.
    __hash__ = None

    def __str__(self):
        return str(self._parsed())

    def __repr__(self):
        return f"<{type(self).__module__}.{type(self).__qualname__} of {len(self._bytes)} bytes>"

    def __getattr__(self, name):
        # Only public names are delegated; private and special lookups (copy, pickle,
        # an unset slot) must fail here rather than recurse.
        if name.startswith("_"):
            raise AttributeError(f"{type(self).__name__!r} object has no attribute {name!r}")
        return getattr(self._parsed(), name)

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self._message_type.DESCRIPTOR.fields_by_name))


class Instance(_MessageView):
    """An optimisation instance."""

    __slots__ = ()
    _message_type = instance_pb2.Instance


class DecisionVariable(_MessageView):
    """One decision variable."""

    __slots__ = ()
    _message_type = decision_variable_pb2.DecisionVariable


class Constraint(_MessageView):
    """One constraint: a function compared with zero."""

    __slots__ = ()
    _message_type = constraint_pb2.Constraint


class Function(_MessageView):
    """A constant, linear, quadratic or polynomial function of decision variables."""

    __slots__ = ()
    _message_type = function_pb2.Function


_MESSAGE_SLOT = _MessageView._message
_VIEWS = (Instance, DecisionVariable, Constraint, Function)
_SCHEMA, _indexes = wire_schema([view._message_type.DESCRIPTOR for view in _VIEWS])
for _view, _index in zip(_VIEWS, _indexes):
    _view._wire_index = _index
del _view, _index, _indexes
