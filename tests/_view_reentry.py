"""Reads vantor views from inside the first read of another view, or of the same one, in a child
process: from a trace function (what a debugger runs to show the locals of a frame), a profile
function, a finalizer, a signal handler, or from two threads whose trace functions read each
other's views. A read that waits forever only takes the child down.

    python _view_reentry.py "trace function at the parse, another view"

prints one JSON object: what the outer and the inner reads saw.
"""

import faulthandler
import gc
import json
import linecache
import signal
import sys
import threading

import vantor.v1 as vv
from vantor.v1 import function_pb2

TERMS = 20_000


def big_function(terms=TERMS):
    m = function_pb2.Function()
    for k in range(terms):
        m.linear.terms.add(id=k, coefficient=k + 0.5)
    return m.SerializeToString()


BIG = big_function()
SMALL = function_pb2.Function(constant=1.5).SerializeToString()
# The native call that parses a view's bytes and stores the message, as the profile function
# sees it and as the line that makes it reads.
PARSE_CALL = "parse_once"
PARSE_LINE = "_parse_once(_MESSAGE_SLOT"


class Inner:
    """What the reads made from inside another read saw."""

    def __init__(self):
        self.busy = False
        self.constants = []
        self.terms = []
        self.messages = []

    def read_small(self):
        self.constants.append(vv.Function.from_bytes(SMALL).constant)

    def read_view(self, view):
        self.terms.append(len(view.linear.terms))
        self.messages.append(view._parsed())

    def once(self, action):
        if self.busy:
            return
        self.busy = True
        try:
            action()
        finally:
            self.busy = False


def in_vantor(frame):
    return frame.f_code.co_filename == vv.__file__


def at_parse(frame):
    """Whether the frame is at the line that parses a view's bytes."""
    return PARSE_LINE in linecache.getline(frame.f_code.co_filename, frame.f_lineno)


def view_of(frame):
    view = frame.f_locals.get("self")
    return view if isinstance(view, vv.Function) else None


def read_big(inner):
    """The outer read: the first read of a large view, then what every later read gives."""
    view = vv.Function.from_bytes(BIG)
    terms = len(view.linear.terms)
    first = view._parsed()
    return {
        "terms": terms,
        "same message after": all(view._parsed() is first for _ in range(3)),
        "inner messages are the view's": all(m is first for m in inner.messages),
    }


def with_trace(inner, action):
    def local(frame, event, arg):
        if event == "line" and at_parse(frame):
            inner.once(lambda: action(frame))
        return local

    def trace(frame, event, arg):
        return local if in_vantor(frame) else None

    sys.settrace(trace)
    try:
        return read_big(inner)
    finally:
        sys.settrace(None)


def with_profile(inner, action):
    def profile(frame, event, arg):
        if event == "c_call" and getattr(arg, "__name__", None) == PARSE_CALL:
            inner.once(lambda: action(frame))

    sys.setprofile(profile)
    try:
        return read_big(inner)
    finally:
        sys.setprofile(None)


class ReadsOnRelease:
    def __init__(self, inner):
        self.inner = inner
        self.cycle = self

    def __del__(self):
        self.inner.read_small()


def finalizer(inner):
    def collect(frame):
        ReadsOnRelease(inner)
        gc.collect()

    return with_profile(inner, collect)


def signal_handler(inner):
    fired = [0]

    def handler(*_):
        fired[0] += 1
        inner.read_small()

    signal.signal(signal.SIGALRM, handler)
    armed = -1
    outcomes = []
    for _ in range(300):
        if armed != fired[0]:
            armed = fired[0]
            signal.setitimer(signal.ITIMER_REAL, 3e-4)
        outcomes.append(read_big(inner))
    signal.setitimer(signal.ITIMER_REAL, 0)
    return {key: [o[key] for o in outcomes] == [outcomes[0][key]] * len(outcomes) and outcomes[0][key]
            for key in outcomes[0]} | {"signals": fired[0] > 0}


def two_threads(inner):
    """Each thread's first read of its view reads the other thread's view from its trace
    function, once both are at their parses: each holds a parse while it reads the view whose
    parse the other one holds."""
    data = [BIG, big_function(TERMS // 2)]  # two large views of different lengths
    views = [vv.Function.from_bytes(d) for d in data]
    start = threading.Barrier(2)
    both_at_parse = threading.Barrier(2, timeout=30)
    seen = [None, None]

    def run(k):
        local_inner = Inner()

        def local(frame, event, arg):
            if event == "line" and at_parse(frame) and not local_inner.busy:
                both_at_parse.wait()
                local_inner.once(lambda: local_inner.read_view(views[1 - k]))
            return local

        def trace(frame, event, arg):
            return local if in_vantor(frame) else None

        start.wait()
        sys.settrace(trace)
        try:
            terms = len(views[k].linear.terms)
        finally:
            sys.settrace(None)
        seen[k] = (terms, local_inner.terms[:1], local_inner.messages[:1])
        inner.terms.extend(local_inner.terms)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    lengths = [len(function_pb2.Function.FromString(d).linear.terms) for d in data]
    return {
        "terms": [s[0] for s in seen] == lengths,
        "inner terms": [s[1] for s in seen] == [[lengths[1]], [lengths[0]]],
        "one message each": all(m is views[1 - k]._parsed() for k in range(2) for m in seen[k][2]),
    }


SCENARIOS = {
    "trace function at the parse, another view": lambda inner: with_trace(inner, lambda frame: inner.read_small()),
    "trace function at the parse, the view being read": lambda inner: with_trace(
        inner, lambda frame: view_of(frame) is not None and inner.read_view(view_of(frame))
    ),
    "profile function at the parse, another view": lambda inner: with_profile(inner, lambda frame: inner.read_small()),
    "profile function at the parse, the view being read": lambda inner: with_profile(
        inner, lambda frame: view_of(frame) is not None and inner.read_view(view_of(frame))
    ),
    "finalizer during the parse": finalizer,
    "signal handler": signal_handler,
    "two threads' trace functions": two_threads,
}


def main():
    faulthandler.dump_traceback_later(100, exit=True)
    inner = Inner()
    outer = SCENARIOS[sys.argv[1]](inner)
    print(json.dumps({"outer": outer, "inner constants": sorted(set(inner.constants)),
                      "inner terms": sorted(set(inner.terms)), "inner reads": len(inner.constants) + len(inner.terms)}))


if __name__ == "__main__":
    main()
