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

import os  # noqa: E402
from _thread import allocate_lock as _allocate_lock, get_ident as _get_ident  # noqa: E402

from google.protobuf.message import DecodeError  # noqa: E402

from vantor._wire_table import wire_schema  # noqa: E402
from vantor._wire_check import accepts as _accepts  # noqa: E402
from vantor.v1 import constraint_pb2, decision_variable_pb2, function_pb2, instance_pb2  # noqa: E402

__all__ = ["Instance", "DecisionVariable", "Constraint", "Function"]


# The parses under way, by id of the view, each an (owner thread, lock held until it ends) pair:
# a view is parsed once, by the first thread that reads it, and the others wait for that parse.
# dict.setdefault claims a parse atomically, without a lock that a signal handler, trace function
# or finalizer running in the parsing thread could wait on forever.
_parses = {}


def _forget_other_threads_parses():
    # In a forked child only the forking thread lives on: nobody will end the others' parses.
    me = _get_ident()
    for key, (owner, _) in list(_parses.items()):
        if owner != me:
            del _parses[key]


os.register_at_fork(after_in_child=_forget_other_threads_parses)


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
        key = id(self)
        me = _get_ident()
        while True:
            message = self._message
            if message is not None:
                return message
            done = _allocate_lock()
            done.acquire()
            mine = (me, done)
            parse = _parses.setdefault(key, mine)
            if parse is mine:
                break
            if any(owner == me for owner, _ in list(_parses.values())):
                # Re-entered while this thread parses (this view or another, from a signal
                # handler, a trace function or a finalizer): waiting could last forever, for
                # this thread or for one that waits for it. A copy of its own is parsed instead.
                return self._publish(self._parse_bytes())
            ended = parse[1]
            ended.acquire()
            ended.release()
            # The parse has ended; when it failed, the view is still unparsed and is tried again.
        try:
            return self._publish(self._parse_bytes())
        finally:
            if _parses.get(key) is mine:
                del _parses[key]
            done.release()

    def _parse_bytes(self):
        message = self._message_type()
        try:
            message.ParseFromString(self._bytes)
        except DecodeError as e:
            # The bytes were checked when the view was made: what fails now is memory.
            raise MemoryError(f"no memory to parse the {type(self).__name__} "
                              f"of {len(self._bytes)} bytes") from e
        return message

    def _publish(self, message):
        # The first message published is the view's for good, so every reader gets the same one.
        # Test and store on one line: no line event, signal handler or thread switch comes between.
        if self._message is None: self._message = message  # noqa: E701
        return self._message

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


_VIEWS = (Instance, DecisionVariable, Constraint, Function)
_SCHEMA, _indexes = wire_schema([view._message_type.DESCRIPTOR for view in _VIEWS])
for _view, _index in zip(_VIEWS, _indexes):
    _view._wire_index = _index
del _view, _index, _indexes
