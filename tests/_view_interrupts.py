"""First reads of vantor views interrupted, or re-entered, wherever Python code runs during them,
in a child process: a read that waits forever only takes the child down.

    python _view_interrupts.py '{"how": "trace", "events": "opcode"}'

"how" is where the exception comes from or the read comes in:
- "trace": a trace function raises at the k-th event ("events": "line", "opcode", "call",
  "return") of the package's own frames, for every k the first read has;
- "profile": a profile function raises at the k-th call or return it sees, for every k;
- "finalizer": at the k-th profile event, a finalizer that raises and reads the view runs;
- "signal": a 1 ms timer whose handler raises, over many first reads;
- "reentry": the same view is read at the k-th opcode of the package's frames ("events": "opcode")
  or at the k-th call or return a profile function sees ("events": "profile"), for every k;
- "threads": "threads" threads make their first reads of one view of "terms" terms at once.

After each interruption the same view is read from this thread and from another one, with a time
limit, and a new view at the same id() from another thread: all must give the content, and every
reader of a view the same message. Prints one JSON object: {"events", "interruptions", "same id"
(how many checks found a new view at the old id()), "faults"}.
"""

import faulthandler
import gc
import json
import signal
import sys
import threading

import vantor.v1 as vv
from vantor.v1 import function_pb2

VANTOR = vv.__file__
SMALL = function_pb2.Function(constant=1.5, linear={"terms": [{"id": 3, "coefficient": 2.0}]})
SMALL_BYTES = SMALL.SerializeToString()
WAIT = 10  # seconds a reader may take before it counts as waiting forever
SAME_ID = [0]  # how many checks found a new view at the old one's id()


class Interrupt(Exception):
    """What the interruptions raise."""


def read_content(view):
    return view.constant, [(t.id, t.coefficient) for t in view.linear.terms]


EXPECTED = read_content(SMALL)


def read_on_thread(view):
    """The message another thread reads, or None when it waits past the limit."""
    got = []
    thread = threading.Thread(target=lambda: got.append((view._parsed(), read_content(view))), daemon=True)
    thread.start()
    thread.join(WAIT)
    return got[0] if got else None


def check_after(views, faults, where):
    """The view, the only one in `views`, reads right from another thread and from this one, one
    message for both; then a new view at the same id() reads right from another thread."""
    view = views.pop()
    other = read_on_thread(view)
    if other is None:
        faults.append(f"{where}: another thread waits")
        return
    try:
        mine = view._parsed()
        content = read_content(view)
    except BaseException as e:  # noqa: BLE001 - every failure is a fault here
        faults.append(f"{where}: the read after raised {e!r}")
        return
    if content != EXPECTED or view._parsed() is not mine:
        faults.append(f"{where}: this thread reads {content}")
    if other[0] is not mine or other[1] != EXPECTED:
        faults.append(f"{where}: another thread reads {other[1]}, the same message: {other[0] is mine}")
    key = id(view)
    del view, mine, other
    gc.collect()  # the trace functions' closures hold the view in a cycle
    fresh = []  # kept, so that each new view takes another address until one takes the old one
    for _ in range(20_000):
        fresh.append(vv.Function.from_bytes(SMALL_BYTES))
        if id(fresh[-1]) == key:
            got = read_on_thread(fresh[-1])
            if got is None or got[1] != EXPECTED:
                faults.append(f"{where}: a new view at the same id() reads {got}")
            SAME_ID[0] += 1
            return
    # Another object took the address first: nothing of ours can be left there.


def without_traceback(e):
    """The exception without the frames it holds, which hold the view."""
    e.__traceback__ = e.__context__ = e.__cause__ = None
    return e


def read_hooked(view, set_hook, hook):
    """A first read of the view with `hook` set by `set_hook` (sys.settrace or sys.setprofile)
    while it runs; what it raised, without the frames, or None."""
    set_hook(hook)
    try:
        read_content(view)
    except BaseException as e:  # noqa: BLE001
        return without_traceback(e)
    finally:
        set_hook(None)
    return None


def in_vantor(frame):
    return frame.f_code.co_filename == VANTOR


def traced(event_kind, at, action):
    """Runs a first read of a fresh view with a trace function over the package's frames that
    calls action(view) at the `at`-th event of `event_kind`; returns (view, events seen, what
    the read raised)."""
    seen = [0]
    view = vv.Function.from_bytes(SMALL_BYTES)

    def local(frame, event, arg):
        if event == event_kind:
            seen[0] += 1
            if seen[0] == at:
                action(view)
        return local

    def trace(frame, event, arg):
        if not in_vantor(frame):
            return None
        if event_kind == "opcode":
            frame.f_trace_opcodes = True
        return local(frame, event, arg) if event == "call" else local

    raised = read_hooked(view, sys.settrace, trace)
    return [view], seen[0], raised


def profiled(at, action):
    """The same with a profile function that counts every call and return it sees."""
    seen = [0]
    view = vv.Function.from_bytes(SMALL_BYTES)

    def profile(frame, event, arg):
        if frame.f_code is read_hooked.__code__:
            return  # the calls that set the profile function up and down
        seen[0] += 1
        if seen[0] == at:
            action(view)

    raised = read_hooked(view, sys.setprofile, profile)
    return [view], seen[0], raised


def raise_interrupt(view):
    raise Interrupt


class RaisesOnRelease:
    """A finalizer that reads the view and raises, run by the collector."""

    def __init__(self, view):
        self.view = view
        self.cycle = self

    def __del__(self):
        read_content(self.view)
        raise Interrupt


def run_finalizer(view):
    RaisesOnRelease(view)
    gc.collect()


def sweep(run, action, faults):
    """run(at, action) for every event a clean first read has; checks after each."""
    _, events, _ = run(0, action)
    interruptions = 0
    for at in range(1, events + 1):
        views, _, raised = run(at, action)
        if raised is not None and not isinstance(raised, Interrupt):
            faults.append(f"event {at}: the read raised {raised!r}")
        interruptions += raised is not None
        check_after(views, faults, f"event {at}")
    return events, interruptions


def reentry_sweep(faults, events_of):
    """At every opcode of the first read (or every call and return a profile function sees), a
    read of the same view: the outer read and the inner one get one message, and a change through
    either shows in both."""
    inner = []

    def read_same(view):
        inner.append(view._parsed())

    def run(at, action):
        inner.clear()
        return profiled(at, action) if events_of == "profile" else traced("opcode", at, action)

    _, events, _ = run(0, read_same)
    for at in range(1, events + 1):
        views, _, raised = run(at, read_same)
        if raised is not None:
            faults.append(f"event {at}: the read raised {raised!r}")
            continue
        outer = views[0]._parsed()
        if not inner:
            faults.append(f"event {at}: no inner read")
        elif inner[0] is not outer:
            faults.append(f"event {at}: the inner read got another message")
        else:
            inner[0].constant = 7.5
            if views[0].constant != 7.5:
                faults.append(f"event {at}: a change through the inner read's message is lost")
    return events, 0


def signal_sweep(faults, interruptions=200):
    """First reads of fresh views, one after another, until a 1 ms timer's handler raises in one
    of them: wherever it lands, that view is checked."""
    def handler(*_):
        raise Interrupt

    signal.signal(signal.SIGALRM, handler)
    reads = 0
    for k in range(interruptions):
        views = []
        signal.setitimer(signal.ITIMER_REAL, 1e-3)
        try:
            while True:
                views[:] = [vv.Function.from_bytes(SMALL_BYTES)]
                reads += 1
                read_content(views[0])
        except Interrupt as e:
            without_traceback(e)
        if views:
            check_after(views, faults, f"interruption {k}")
    return reads, interruptions


def threads_at_once(faults, count, terms):
    message = function_pb2.Function()
    for k in range(terms):
        message.linear.terms.add(id=k, coefficient=k + 0.5)
    data = message.SerializeToString()
    for _ in range(3):
        view = vv.Function.from_bytes(data)
        start = threading.Barrier(count)
        got = [None] * count

        def run(k):
            start.wait()
            got[k] = view._parsed()

        threads = [threading.Thread(target=run, args=(k,), daemon=True) for k in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(WAIT * 6)
        if any(t.is_alive() for t in threads):
            faults.append("a reader waits")
        elif any(m is not got[0] for m in got) or len(got[0].linear.terms) != terms:
            faults.append("the readers got different messages")
    return count, 0


def main():
    faulthandler.dump_traceback_later(240, exit=True)
    # A finalizer's exception goes to the unraisable hook, not into the read.
    sys.unraisablehook = lambda unraisable: None
    # What a runtime does once, at its first parse, is not part of every first read.
    read_content(vv.Function.from_bytes(SMALL_BYTES))
    config = json.loads(sys.argv[1])
    how = config["how"]
    faults = []
    if how == "trace":
        events, interruptions = sweep(lambda at, a: traced(config["events"], at, a), raise_interrupt, faults)
    elif how == "profile":
        events, interruptions = sweep(profiled, raise_interrupt, faults)
    elif how == "finalizer":
        events, interruptions = sweep(profiled, run_finalizer, faults)
    elif how == "reentry":
        events, interruptions = reentry_sweep(faults, config["events"])
    elif how == "signal":
        events, interruptions = signal_sweep(faults)
    else:
        events, interruptions = threads_at_once(faults, config["threads"], config["terms"])
    print(json.dumps({"events": events, "interruptions": interruptions, "same id": SAME_ID[0], "faults": faults[:20]}))


if __name__ == "__main__":
    main()
