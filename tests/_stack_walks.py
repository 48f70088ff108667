"""Walks run in a child process on a given stack: a thread of a given size, or the main thread
under the stack limit its parent set. A walk that ends the process takes only the child down.

    python _stack_walks.py '{"thread": 65536, "ops": ["text", "chain 60 str"]}'

prints one JSON line per operation as it ends: {"op", "raised", "message", "result"}.
Options: "thread" (bytes; 0 or absent for the main thread), "fds_short" (no descriptor is left
to open from the first walk on, so the memory map cannot be read), "room" (bytes of address
space left above what the child uses, for the operations), "limit_now" (bytes: the stack limit
set before the first operation, which may be below what the stack already uses), "coroutine"
({"size", "where"}: the operations run on a stack of their own, as coroutines and fibers of an
embedding host run Python, made with makecontext; "where" is "mmap" for a mapping of its own,
"above" for one above the thread's stack, "malloc" for an allocation among others; then the
operations of "after" run on the thread's own stack, reported as "own stack: <op>"). Layouts
whose neighbours a walk must leave intact ("where" in NEIGHBOURED) report the operations of each
stack under a prefix of their own and end with {"op": "neighbours intact", "result": bool}.

The nested data of the NESTED_DATA and NO_MEMORY_LEFT operations is made before the walks
start, on a thread large enough for it, afresh for each operation.
"""

import ctypes
import functools
import hashlib
import json
import os
import resource
import sys
import threading
import types

# Imported here, as a program does at its start: Python's import machinery itself needs more
# than the smallest thread stacks give.
import numpy  # noqa: F401
import orvalis as ov
import vantor.v1  # noqa: F401

@functools.cache
def model():
    """The symbols and models of the operations, made at the first operation: with "fds_short",
    the first walk is made with no descriptor left."""
    m = types.SimpleNamespace()
    m.N = ov.Placeholder("N")
    m.a = ov.Placeholder("a", ndim=1)
    m.x = ov.BinaryVar("x", shape=(m.N,))
    m.i = ov.Element("i", belong_to=(0, m.N))
    v = ov.Placeholder("v", ndim=1)
    w = ov.Placeholder("w", ndim=1)
    n = v.len_at(0, latex="N")
    k = ov.Element("k", belong_to=(0, n))
    y = ov.BinaryVar("y", shape=[n])
    m.knapsack = ov.Problem("knapsack", sense=ov.ProblemSense.MAXIMIZE)
    m.knapsack += ov.sum(k, v[k] * y[k])
    m.knapsack += ov.Constraint("capacity", ov.sum(k, w[k] * y[k]) <= ov.Placeholder("C"))
    m.expression = ov.sum((m.i, m.i != 1), m.a[m.i] * m.x[m.i]) + ov.floor(ov.abs(m.N) / 3) ** 2 - 1.0e300
    return m


KNAPSACK_DATA = {"v": [10, 13, 18, 31, 7, 15], "w": [11, 15, 20, 35, 10, 33], "C": 47}


@functools.cache
def alternating_chain(depth):
    """floor(e + 1) and abs(e) in turn: no level is a walk's last part, so every level takes
    stack."""
    e = model().N
    for k in range(depth):
        e = ov.floor(e + 1) if k % 2 else ov.abs(e)
    return e


def fresh_chain(depth):
    """The alternating chain made afresh: whoever runs the operation also releases it."""
    e = ov.Placeholder("N")
    for k in range(depth):
        e = ov.floor(e + 1) if k % 2 else ov.abs(e)
    return e


def fresh_nested_sums(depth):
    """Sums within sums, each over an element whose range ends at the sum before."""
    a, e = ov.Placeholder("a", ndim=1), ov.Placeholder("N")
    for k in range(depth):
        e = ov.sum(ov.Element("j", belong_to=(0, 3)), a[k] + e)
    return e


def abs_chain(depth):
    e = model().N
    for _ in range(depth):
        e = ov.abs(e)
    return e


def nested_list(depth):
    value = [1.0]
    for _ in range(depth):
        value = [value]
    return value


def nested_dict(depth):
    value = 1.0
    for _ in range(depth):
        value = {"k": value}
    return value


def ragged_list(depth):
    """Lists whose rows differ in length: jagged, not dense, instance data."""
    value = [1.0]
    for _ in range(depth):
        value = [value, []]
    return value


def nesting(value):
    """How deeply lists and dicts nest along their first entries, counted without recursion."""
    depth = 0
    while isinstance(value, (list, dict)) and value:
        value = value[0] if isinstance(value, list) else next(iter(value.values()))
        depth += 1
    return depth


def digest(value):
    if isinstance(value, str):
        value = value.encode()
    return hashlib.sha256(value).hexdigest()


def identity(node):
    return node


def with_objective(e):
    p = ov.Problem("p")
    p += e
    return p


# Each walk of an expression, to a JSON value.
WALKS = {
    "str": lambda e: digest(str(e)),
    "repr": lambda e: digest(repr(e)),
    "latex": lambda e: digest(e._repr_latex_()),
    "is_same": lambda e: ov.is_same(e, e),
    "extract_variables": lambda e: len(ov.extract_variables(e)),
    "is_linear": ov.is_linear,
    "to_protobuf": lambda e: len(ov.to_protobuf(e)),
    "bytes round trip": lambda e: ov.is_same(ov.from_protobuf(ov.to_protobuf(e)), e),
    "replace": lambda e: digest(str(ov.replace(e, identity))),
    "objective": lambda e: digest(str(with_objective(e).objective)),
    "constraint": lambda e: digest(str(ov.Constraint("c", model().x[0] + e <= 1))),
    "eval_scalar": lambda e: ov.Interpreter({"N": 2}).eval_scalar(e),
    "eval_expr": lambda e: digest(ov.Interpreter({"N": 2}).eval_expr(e + model().x[0]).to_bytes()),
}

SHALLOW = {
    "text": lambda: str(model().expression) + "\n" + str(model().knapsack.objective) + "\n"
    + repr(model().knapsack.constraints),
    "latex": lambda: model().expression._repr_latex_() + model().knapsack._repr_latex_(),
    "model bytes round trip": lambda: digest(ov.from_protobuf(ov.to_protobuf(model().knapsack))._repr_latex_()),
    "is_same": lambda: ov.is_same(model().expression, ov.from_protobuf(ov.to_protobuf(model().expression))),
    "knapsack instance": lambda: digest(ov.Interpreter(KNAPSACK_DATA).eval_problem(model().knapsack).to_bytes()),
    "scalar evaluation": lambda: ov.Interpreter({"N": 3, "a": [1, 2, 3]}).eval_scalar(
        ov.sum(model().i, model().a[model().i]) / model().N
    ),
    "instance data": lambda: ov.Interpreter({"a": nested_list(20)}).get_instance_data("a").tolist() == nested_list(20),
}


def on_chain(walk, depth):
    return lambda: WALKS[walk](alternating_chain(depth))


CHAIN_60 = {f"chain 60 {walk}": on_chain(walk, 60) for walk in WALKS}

# Too deep for any stack: every one of them raises.
DEEP = {f"chain 200000 {walk}": on_chain(walk, 200_000) for walk in WALKS}
DEEP.update(
    {
        "nested instance data 200000": lambda: ov.Interpreter({"a": nested_list(200_000)}) and None,
        "nested info value 200000": lambda: ov.experimental.SampleSet(set_info={"k": nested_list(200_000)}) and None,
        "nested jagged array 200000": lambda: ov.JaggedArray(nested_list(200_000)) and None,
    }
)

# Trees made and dropped on the stack under test, never cached: a release that stops deferring
# the rest of a deep tree for want of stack ends the process.
FRESH = {
    "fresh chain 200000 dropped": lambda: fresh_chain(200_000) is not None,
    "fresh nested sums 20000 dropped": lambda: fresh_nested_sums(20_000) is not None,
    "fresh chain 200000 str": lambda: len(str(fresh_chain(200_000))),
}

# Groups within groups, as deep as the bytes reader accepts: libprotobuf's parser recurses into
# each of them.
NESTED_BYTES = {"bytes nested 100 deep": lambda: ov.from_protobuf(b"\x7b" * 100 + b"\x7c" * 100)}

# ---------------------------------------------------------------------------------------------
# Nested data as deep as the main thread builds it (16,900 levels), dropped, copied, compared
# and converted on the stack under test. Each operation is (make, use): make returns a list of
# fresh values, use takes them; a drop lets the last reference go on the stack under test.


def drop(values):
    values.clear()
    return "dropped"


def info_set(value):
    return ov.experimental.SampleSet(set_id="s", set_info={"k": value})


def legacy_chain(depth):
    """Legacy sample sets, each in the metadata of the next."""
    base = legacy_set()
    s = base
    for _ in range(depth):
        s = ov.SampleSet(base.record, base.evaluation, base.measuring_time, {"m": s})
    return s


@functools.cache
def legacy_set():
    record = ov.Record({"x": [(([0],), [1.0], (2,))]}, [1])
    evaluation = ov.Evaluation(energy=[0.0], objective=[0.0], constraint_violations={"c": [0.0]})
    return ov.SampleSet(record, evaluation, ov.MeasuringTime(), None)


def forall_problem(n):
    """One constraint repeated over n elements, each filtered by a condition and running over
    the placeholder a: its instances are enumerated one forall entry per level."""
    x = ov.BinaryVar("x", shape=[1])
    a = ov.Placeholder("a", ndim=1)
    elements = [ov.Element(f"i{k}", belong_to=a) for k in range(n)]
    p = ov.Problem("p")
    total = sum((x[i] for i in elements[1:]), x[elements[0]])
    p += ov.Constraint("c", total <= n, forall=[(i, i == 0) for i in elements])
    return p


def nested_data_ops(depth):
    kinds = {
        "jagged array": lambda: ov.JaggedArray(nested_list(depth)),
        "info list": lambda: info_set(nested_list(depth)),
        "info dict": lambda: info_set(nested_dict(depth)),
        "instance data": lambda: ov.Interpreter({"a": ragged_list(depth)}),
    }
    ops = {f"{kind} {depth} drop": (lambda make=make: [make()], drop) for kind, make in kinds.items()}
    two = {kind: (lambda make=make: [make(), make()]) for kind, make in kinds.items()}
    one = {kind: (lambda make=make: [make()]) for kind, make in kinds.items()}
    ops[f"jagged array {depth} =="] = (two["jagged array"], lambda v: v[0] == v[1])
    ops[f"jagged array {depth} str"] = (one["jagged array"], lambda v: digest(str(v[0])))
    ops[f"instance data {depth} =="] = (
        lambda: [ov.Interpreter({"a": ragged_list(depth)}), ov.JaggedArray(ragged_list(depth))],
        lambda v: v[0].get_instance_data("a") == v[1],
    )
    for kind in ("info list", "info dict"):
        ops[f"{kind} {depth} feasibles"] = (one[kind], lambda v: type(v[0].feasibles()).__name__)
        ops[f"{kind} {depth} concat"] = (one[kind], lambda v: len(ov.experimental.SampleSet.concat([v[0], v[0]])))
        ops[f"{kind} {depth} =="] = (two[kind], lambda v: v[0] == v[1])
        ops[f"{kind} {depth} str"] = (one[kind], lambda v: digest(str(v[0])))
        ops[f"{kind} {depth} set_info"] = (one[kind], lambda v: nesting(v[0].set_info["k"]))
        ops[f"{kind} {depth} to_dict"] = (one[kind], lambda v: nesting(v[0].to_dict()["set_info"]))
        ops[f"{kind} {depth} from_dict"] = (
            lambda make=one[kind]: [make()[0].to_dict()],
            lambda v: nesting(ov.experimental.SampleSet.from_dict(v[0]).set_info),
        )
    ops[f"legacy metadata {depth} drop"] = (lambda: [legacy_chain(depth)], drop)
    ops[f"forall {depth} entries eval_problem"] = (
        lambda: [forall_problem(depth)],
        lambda v: len(ov.Interpreter({"a": [0.0]}).eval_problem(v[0]).constraints),
    )
    return ops


NESTED_DATA = {**nested_data_ops(2000), **nested_data_ops(16_000)}
# Comparison and text go through Python's own recursion, which counts against its limit.
NESTED_DATA["legacy metadata 200 =="] = (lambda: [legacy_chain(200), legacy_chain(200)], lambda v: v[0] == v[1])
NESTED_DATA["legacy metadata 200 str"] = (lambda: [legacy_chain(200)], lambda v: digest(str(v[0])))


def drop_short_of_memory(values):
    """Drops the values once the address space left to the child is used up: what the release
    would move to the heap cannot be allocated. Only under a "room" limit."""
    assert resource.getrlimit(resource.RLIMIT_AS)[0] != resource.RLIM_INFINITY
    filler = []
    size = 1 << 20
    while size >= 16:
        try:
            filler.append(bytearray(size))
        except MemoryError:
            size //= 2
    values.clear()
    filler.clear()
    return "dropped"


NO_MEMORY_LEFT = {
    "jagged array 16000 drop, no memory left": (lambda: [ov.JaggedArray(nested_list(16_000))], drop_short_of_memory),
    "info dict 16000 drop, no memory left": (lambda: [info_set(nested_dict(16_000))], drop_short_of_memory),
}
# Every operation whose values are made beforehand, and the values, made by prepare().
MADE_BEFORE = {**NESTED_DATA, **NO_MEMORY_LEFT}
PREPARED = {}


def prepare(ops):
    """Makes the values of the operations among `ops` that need them on a thread large enough
    for them."""
    wanted = [op for op in ops if op in MADE_BEFORE]
    if wanted:
        on_thread(256 << 20, lambda: PREPARED.update({op: MADE_BEFORE[op][0]() for op in wanted}))


def on_thread(size, run):
    threading.stack_size(size)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()


def use(op):
    return lambda: MADE_BEFORE[op][1](PREPARED.pop(op))


OPS = {**SHALLOW, **CHAIN_60, **DEEP, **FRESH, **NESTED_BYTES}
OPS.update({op: use(op) for op in MADE_BEFORE})
OPS["str of 3000 levels"] = lambda: len(str(alternating_chain(3000)))
OPS["str of 20000 absolute values"] = lambda: len(str(abs_chain(20_000)))
OPS["str of 5 levels"] = lambda: str(abs_chain(5))


def deepest_str_chain():
    """The deepest chain of absolute values whose text can be made here."""
    def fits(d):
        try:
            str(abs_chain(d))
            return True
        except RecursionError:
            return False

    low, high = 0, 1 << 10
    while fits(high):
        low, high = high, high * 2
    while high - low > 1:
        mid = (low + high) // 2
        low, high = (mid, high) if fits(mid) else (low, mid)
    return low


OPS["deepest str chain"] = deepest_str_chain


def outcome_of(op, run):
    try:
        return {"op": op, "raised": None, "message": None, "result": run()}
    except BaseException as e:
        return {"op": op, "raised": type(e).__name__, "message": str(e), "result": None}


def outcome(op):
    return outcome_of(op, OPS[op])


def address_space():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[0]) * resource.getpagesize()


# ---------------------------------------------------------------------------------------------
# Stacks of their own, switched to with the C library's makecontext and swapcontext.

PROT_READ, PROT_WRITE = 1, 2
MAP_PRIVATE, MAP_ANONYMOUS, MAP_FIXED_NOREPLACE = 0x02, 0x20, 0x100000
CONTEXT_BYTES = 8192  # more than a ucontext_t takes on any 64-bit Linux
# Offsets in ucontext_t (glibc, 64-bit): uc_flags, uc_link, then uc_stack (ss_sp, ss_flags, ss_size).
UC_LINK, SS_SP, SS_SIZE = 8, 16, 32


def libc():
    lib = ctypes.CDLL(None, use_errno=True)
    lib.mmap.restype = ctypes.c_void_p
    lib.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]
    lib.malloc.restype = ctypes.c_void_p
    lib.malloc.argtypes = [ctypes.c_size_t]
    for name in ("getcontext", "swapcontext"):
        getattr(lib, name).argtypes = [ctypes.c_void_p] * (1 if name == "getcontext" else 2)
    lib.makecontext.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
    return lib


def mappings():
    with open("/proc/self/maps") as f:
        for line in f:
            start, end = (int(a, 16) for a in line.split()[0].split("-"))
            yield start, end


def own_stack_top(lib):
    """The top of the calling thread's stack, as the thread library reports it."""
    lib.pthread_self.restype = ctypes.c_ulong
    lib.pthread_getattr_np.argtypes = [ctypes.c_ulong, ctypes.c_void_p]
    lib.pthread_attr_getstack.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    attr = ctypes.create_string_buffer(256)
    low, size = ctypes.c_void_p(), ctypes.c_size_t()
    assert lib.pthread_getattr_np(lib.pthread_self(), attr) == 0
    assert lib.pthread_attr_getstack(attr, ctypes.byref(low), ctypes.byref(size)) == 0
    lib.pthread_attr_destroy(attr)
    return low.value + size.value


def above_own_stack(lib, size):
    """A free address above the calling thread's stack, with a page free on either side."""
    page = resource.getpagesize()
    top = own_stack_top(lib)
    spans = sorted(mappings())
    for (_, end), (start, _) in zip(spans, spans[1:]):
        if end >= top and start - end >= size + 2 * page:
            return end + page
    return None


def mmap_at(lib, address, size):
    """A mapping of `size` bytes at exactly `address` (None: anywhere); None when not to be had."""
    flags = MAP_PRIVATE | MAP_ANONYMOUS | (MAP_FIXED_NOREPLACE if address else 0)
    got = lib.mmap(address, size, PROT_READ | PROT_WRITE, flags, -1, 0)
    return None if got in (None, ctypes.c_void_p(-1).value) or (address and got != address) else got


def map_stack(lib, size, where):
    """Memory for a stack of `size` bytes; None when it cannot be had where asked."""
    if where == "malloc":
        return lib.malloc(size)
    if where == "above":
        hint = above_own_stack(lib, size)
        return None if hint is None else mmap_at(lib, hint, size)
    return mmap_at(lib, None, size)


# ---------------------------------------------------------------------------------------------
# Stacks with neighbours: memory right below or around them, filled with a pattern that must
# still be there after the walks, and stacks that take another one's place.

PATTERN = 0x5A


def fill(address, size):
    ctypes.memset(address, PATTERN, size)
    return address, size


def intact(blocks):
    return all(ctypes.string_at(address, size) == bytes([PATTERN]) * size for address, size in blocks)


def unmap(lib, address, size):
    lib.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    assert lib.munmap(address, size) == 0


def separate_mapping(lib, size):
    """A mapping of `size` bytes between two inaccessible pages, so that the kernel merges it
    with no neighbour: a walk entered there from another stack's walk can tell it from that
    stack's own depths only by the mapping."""
    page = resource.getpagesize()
    region = mmap_at(lib, None, size + 2 * page)
    lib.mprotect.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    assert lib.mprotect(region, page, 0) == 0 and lib.mprotect(region + page + size, page, 0) == 0
    return region + page


def malloc_among_others(lib, size, run_ops):
    """The stack allocated between four allocations of its size made before and four after."""
    before = [fill(lib.malloc(size), size) for _ in range(4)]
    stack = lib.malloc(size)
    after = [fill(lib.malloc(size), size) for _ in range(4)]
    on_coroutine(lib, stack, size, lambda: run_ops("coroutine: "))
    return intact(before + after)


def stack_over_a_neighbour(lib, size):
    """(neighbour, stack): the stack's mapping with an anonymous one of its size right below,
    which the kernel merges with it, filled with the pattern; None when not to be had."""
    free = mmap_at(lib, None, 2 * size)  # an address range that holds both, given back at once
    unmap(lib, free, 2 * size)
    below, stack = mmap_at(lib, free, size), mmap_at(lib, free + size, size)
    if below is None or stack is None:
        return None
    fill(below, size)
    return below, stack


def mmap_over_a_neighbour(lib, size, run_ops):
    """An anonymous mapping right below the stack's, which the kernel merges with it."""
    mapped = stack_over_a_neighbour(lib, size)
    if mapped is None:
        return None
    below, stack = mapped
    on_coroutine(lib, stack, size, lambda: run_ops("coroutine: "))
    return intact([(below, size)])


def three_mmaps(lib, size, run_ops):
    """Three mappings made one after another (the kernel places each below the one before and
    merges them): walked on in turn, then nested, from the lowest, whose frames lie below the
    others', to the highest, whose walks would reach theirs."""
    stacks = [mmap_at(lib, None, size) for _ in range(3)]
    for k, stack in enumerate(stacks):
        on_coroutine(lib, stack, size, lambda k=k: run_ops(f"stack {k}: "))

    def nested(k):
        run_ops(f"nested {k}: ")
        if k > 0:
            on_coroutine(lib, stacks[k - 1], size, lambda: nested(k - 1))
            run_ops(f"nested {k}, back: ")

    on_coroutine(lib, stacks[2], size, lambda: nested(2))
    return True


def replaced(lib, size, run_ops, old_size=1 << 20):
    """A 1 MiB stack walked on and unmapped, then one of `size` bytes mapped with the same top."""
    old = mmap_at(lib, None, old_size)
    on_coroutine(lib, old, old_size, lambda: run_ops("old stack: "))
    unmap(lib, old, old_size)
    stack = mmap_at(lib, old + old_size - size, size)
    if stack is None:
        return None
    on_coroutine(lib, stack, size, lambda: run_ops("coroutine: "))
    return True


def callback_into_another_stack(lib, size, run_ops, chain=150, switch_at=40):
    """A replace on the stack (over a neighbour) of a chain deeper than the budget holds, whose
    callback, 20 levels down, switches to another stack and runs the operations there; the
    replace then goes on where it was. Reports the callbacks it made before it stopped, also
    when run without the switch: the same number, short of the whole chain's, when the walk is
    bounded from where it began (each callback's return, a call into the library that releases
    the node it was given, must not start the budget afresh either)."""
    mapped = stack_over_a_neighbour(lib, size)
    if mapped is None:
        return None
    below, stack = mapped
    other = separate_mapping(lib, size)

    def replace_counting(switch):
        calls = [0]

        def callback(node):
            calls[0] += 1
            if calls[0] == switch:
                on_coroutine(lib, other, size, lambda: run_ops("other stack: "))
            return node

        got = outcome_of("replace", lambda: digest(str(ov.replace(alternating_chain(chain), callback))))
        return got, calls[0]

    def body():
        run_ops("coroutine: ")
        alone, calls_alone = replace_counting(None)
        switching, calls_switching = replace_counting(switch_at)
        print(json.dumps({**switching, "op": "replace switching stacks", "calls": calls_switching,
                          "calls without switching": calls_alone, "calls of the whole chain": 2 * chain + 1,
                          "alone": alone}), flush=True)

    on_coroutine(lib, stack, size, body)
    return intact([(below, size)])


NEIGHBOURED = {
    "callback into another stack": callback_into_another_stack,
    "malloc among others": malloc_among_others,
    "mmap over a neighbour": mmap_over_a_neighbour,
    "three mmaps": three_mmaps,
    "replaced": replaced,
}


def on_coroutine(lib, stack, size, body):
    """Runs body() on the `size` bytes at `stack`, switched to and back with swapcontext."""
    contexts = lib.mmap(None, 2 * CONTEXT_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
    caller, coroutine = contexts, contexts + CONTEXT_BYTES
    assert lib.getcontext(coroutine) == 0
    ctypes.c_void_p.from_address(coroutine + UC_LINK).value = caller
    ctypes.c_void_p.from_address(coroutine + SS_SP).value = stack
    ctypes.c_size_t.from_address(coroutine + SS_SIZE).value = size
    entry = ctypes.CFUNCTYPE(None)(body)
    lib.makecontext(coroutine, ctypes.cast(entry, ctypes.c_void_p), 0)
    assert lib.swapcontext(caller, coroutine) == 0


def main():
    config = json.loads(sys.argv[1])
    room = config.get("room")
    used = address_space() if room else None
    coroutine = config.get("coroutine")

    def run_ops(ops, prefix=""):
        for op in ops:
            if room:
                resource.setrlimit(resource.RLIMIT_AS, (used + room, resource.RLIM_INFINITY))
            result = outcome(op)
            if room:
                resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
            result["op"] = prefix + op
            print(json.dumps(result), flush=True)

    def run():
        # The coroutine's stack is placed while the memory map can still be read.
        lib = libc() if coroutine else None
        if coroutine and coroutine["where"] in NEIGHBOURED:
            layout = NEIGHBOURED[coroutine["where"]]
            kept = layout(lib, coroutine["size"], lambda prefix: run_ops(config["ops"], prefix))
            print(json.dumps({"op": "neighbours intact", "raised": None, "result": kept}), flush=True)
            run_ops(config.get("after", []), "own stack: ")
            return
        stack = map_stack(lib, coroutine["size"], coroutine["where"]) if coroutine else None
        if config.get("fds_short"):
            lowest = os.dup(0)
            os.close(lowest)
            _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
            resource.setrlimit(resource.RLIMIT_NOFILE, (lowest, hard))
        if config.get("limit_now"):
            _, hard = resource.getrlimit(resource.RLIMIT_STACK)
            resource.setrlimit(resource.RLIMIT_STACK, (config["limit_now"], hard))
        if not coroutine:
            run_ops(config["ops"])
        elif stack is None:
            print(json.dumps({"op": "coroutine", "raised": "no room for its stack"}), flush=True)
        else:
            on_coroutine(lib, stack, coroutine["size"], lambda: run_ops(config["ops"]))
            run_ops(config.get("after", []), "own stack: ")

    prepare(config["ops"])
    if config.get("thread"):
        on_thread(config["thread"], run)
    else:
        run()


if __name__ == "__main__":
    main()
