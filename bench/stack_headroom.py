"""How far below its stack check each level of a walk goes: what the guard's headroom must cover
(run by hand, not a test; needs gdb).

    PYTHONPATH=build/dev:python python3 bench/stack_headroom.py [substring of case names]

The script runs itself under gdb. Every check of the stack is a breakpoint: the stack below it is
painted, and at the next check (or the end of the operation) the deepest byte written since is
charged to the deepest check that stayed active all along. Per operation it prints "leaf", the
deepest any level went below its check, and "top", how far the operation went below its caller
outside any check (argument conversion, results, the bytes reader). Shallow trees keep the number
of breakpoints small. The "trip" cases throw from a check on a small thread stack: their "leaf" is
the unwinding below the throwing check. Evaluation checks its floor inline, between the visible
checks, so its rows are upper bounds.
"""

import json
import os
import sys

PAINT = 96 << 10
PATTERN = 0xA5


# ---------------------------------------------------------------------------------------------
# The operations, run in the measured process.


def cases():
    import numpy as np

    import orvalis as ov

    N = ov.Placeholder("N")
    a = ov.Placeholder("a", ndim=1)
    c2 = ov.Placeholder("c2", ndim=2)
    x = ov.BinaryVar("x", shape=(N,))
    y = ov.IntegerVar("y", shape=(N,), lower_bound=0, upper_bound=a)
    z = ov.ContinuousVar("z", lower_bound=-1.5e300, upper_bound=5e-324)
    i = ov.Element("i", belong_to=(0, N))
    j = ov.Element("j", belong_to=a)

    def identity(node):
        return node

    def printing(node):
        str(node)
        return node

    def fails(f):
        def run():
            try:
                f()
            except Exception as e:
                return type(e).__name__

        return run

    def objective(e):
        p = ov.Problem("p")
        p += e
        return p

    expressions = {
        "large numbers": ov.NumberLit(1.7976931348623157e308) * N - 5e-324,
        "unary": ov.floor(ov.abs(N) + 1) + ov.ln(N) + ov.log2(N) + ov.log10(N) + ov.ceil(N),
        "binary": pow(N, 2, 3) / N + ov.max(N, 1, 2.5) + ov.min(N, 3),
        "sum with condition": ov.sum((i, (i != 0) & (a[i] > 2) | (i == 1)), a[i] * y[i]),
        "nested sums": ov.sum(i, ov.sum(j, c2[i, j] * x[i])),
        "product": ov.prod(i, a[i] + 1) + a.len_at(0),
        "variables": x[0] * y[1] + z,
    }
    walks = {
        "str": str,
        "latex": lambda e: e._repr_latex_(),
        "is_same": lambda e: ov.is_same(e, e),
        "extract_variables": ov.extract_variables,
        "to_protobuf": ov.to_protobuf,
        "from_protobuf": lambda e, b={}: ov.from_protobuf(b.setdefault(id(e), ov.to_protobuf(e))),
        "replace": lambda e: ov.replace(e, identity),
        "replace calling str": lambda e: ov.replace(e, printing),
        "objective": objective,
    }
    table = [
        (f"{walk} {name}", (lambda w, e: lambda: w(e))(w, e)) for name, e in expressions.items() for walk, w in walks.items()
    ]

    v, w, C = ov.Placeholder("v", ndim=1), ov.Placeholder("w", ndim=1), ov.Placeholder("C")
    k = ov.Element("k", belong_to=(0, v.len_at(0)))
    xx = ov.BinaryVar("xx", shape=[v.len_at(0)])
    knapsack = ov.Problem("knapsack", sense=ov.ProblemSense.MAXIMIZE)
    knapsack += ov.sum(k, v[k] * xx[k])
    knapsack += ov.Constraint("capacity", ov.sum(k, w[k] * xx[k]) <= C)
    data = {"v": [10, 13, 18, 31, 7, 15], "w": [11, 15, 20, 35, 10, 33], "C": 47}
    knapsack_bytes = ov.to_protobuf(knapsack)

    class Floatable:
        def __float__(self):
            return float(len(repr([1.5, {"a": (1, 2)}])))

    table += [
        ("problem latex", lambda: knapsack._repr_latex_()),
        ("problem to_protobuf", lambda: ov.to_protobuf(knapsack)),
        ("problem from_protobuf", lambda: ov.from_protobuf(knapsack_bytes)),
        ("eval_problem", lambda: ov.Interpreter(data).eval_problem(knapsack)),
        ("eval_scalar", lambda: ov.Interpreter({"N": 3, "a": [1, 2, 3]}).eval_scalar(ov.sum(i, a[i] ** 2) / N)),
        ("eval_expr", lambda: ov.Interpreter({"N": 3, "a": [1, 2, 3]}).eval_expr(ov.sum(i, a[i] * x[i]))),
        ("eval error: no data", fails(lambda: ov.Interpreter({}).eval_problem(knapsack))),
        ("eval error: variable as scalar", fails(lambda: ov.Interpreter({"N": 3}).eval_scalar(x[0]))),
        ("instance data: nested lists", lambda: ov.Interpreter({"c2": [[1, 2], [3.5, 4]], "d": np.ones((2, 2))})),
        ("instance data: refused", fails(lambda: ov.Interpreter({"c2": [[1, 2], [object()]]}))),
        ("info value calling Python", lambda: ov.experimental.SampleSet(set_info={"k": [Floatable(), {"a": (1, 2)}]})),
        ("jagged array", lambda: ov.JaggedArray([[[1, 2], [3]], [[4.5, 6, 7]]])),
        ("bytes nested 100 groups deep", fails(lambda: ov.from_protobuf(b"\x7b" * 100 + b"\x7c" * 100))),
    ]

    def chain(depth):
        e = N
        for n in range(depth):
            e = ov.floor(e + 1) if n % 2 else ov.abs(e)
        return e

    deep = chain(20_000)
    table += [
        (f"trip {walk}", fails((lambda w: lambda: w(deep))(w)))
        for walk, w in {**walks, "eval_scalar": lambda e: ov.Interpreter({"N": 1}).eval_scalar(e)}.items()
        if walk != "from_protobuf"
    ]
    return table


def drive(only):
    import ctypes
    import threading

    libc = ctypes.CDLL(None)
    table = cases()

    def run(names):
        for n, (name, f) in enumerate(table):
            if name not in names:
                continue
            f()  # once first: caches, lazy imports, a thread's first check
            libc.getpgid(n)  # begin
            f()
            libc.getsid(n)  # end

    names = [name for name, _ in table if only in name]
    trips = [n for n in names if n.startswith("trip")]
    for stack, selected in ((16 << 20, [n for n in names if n not in trips]), (256 << 10, trips)):
        threading.stack_size(stack)
        t = threading.Thread(target=run, args=(selected,))
        t.start()
        t.join()
    with open(os.environ["STACK_HEADROOM_OUT"] + ".names", "w") as f:
        json.dump([name for name, _ in table], f)


# ---------------------------------------------------------------------------------------------
# The measurement, run by gdb.


def measure(out_path):
    import gdb

    st = {"on": False}

    def reg(r):
        return int(gdb.parse_and_eval("$" + r))

    starts = {}

    def mapping_start(rsp):
        # Painting stays within the mapping of the stack (a small thread stack ends above PAINT).
        thread = gdb.selected_thread().num
        if thread not in starts:
            with open(f"/proc/{gdb.selected_inferior().pid}/maps") as f:
                for line in f:
                    start, end = (int(a, 16) for a in line.split()[0].split("-"))
                    if start <= rsp < end:
                        starts[thread] = start
        return starts.get(thread, rsp - PAINT)

    def paint(rsp):
        low = max(rsp - PAINT, mapping_start(rsp))
        gdb.selected_inferior().write_memory(low, bytes([PATTERN]) * (rsp - 128 - low))
        st["painted"] = (low, rsp)

    def lowest():
        low, rsp = st["painted"]
        mem = bytes(gdb.selected_inferior().read_memory(low, rsp - 128 - low))
        k = 0
        while k < len(mem) and mem[k] == PATTERN:
            k += 1
        return low + k

    def account(new_rsp):
        low = lowest()
        active = [r for r in st["active"] if new_rsp is not None and r > new_rsp]
        if active:
            st["leaf"] = max(st["leaf"], min(active) - low)
        else:
            st["top"] = max(st["top"], st["rsp0"] - low)
        return active

    out = open(out_path, "w")

    class Check(gdb.Breakpoint):
        def stop(self):
            if st["on"]:
                r = reg("rsp")
                st["active"] = account(r) + [r]
                paint(r)
            return False

    class Begin(gdb.Breakpoint):
        def stop(self):
            r = reg("rsp")
            st.update(on=True, rsp0=r, active=[], leaf=0, top=0, case=reg("rdi"))
            paint(r)
            return False

    class Throw(gdb.Breakpoint):
        # A walk that trips: what matters below its last check is the unwinding.
        def stop(self):
            if st["on"]:
                st["thrower"] = reg("rsp")
                paint(st["thrower"])
            return False

    class End(gdb.Breakpoint):
        def stop(self):
            if st.get("thrower"):
                st.update(leaf=st.pop("thrower") - lowest(), top=0)
            else:
                account(None)
            out.write(json.dumps({"case": st["case"], "leaf": st["leaf"], "top": st["top"]}) + "\n")
            out.flush()
            st["on"] = False
            return False

    gdb.execute("set breakpoint pending on")
    gdb.execute("set pagination off")
    Check("orv::stack_shortage()")
    Throw("orv::throw_stack_shortage")
    Begin("getpgid")
    End("getsid")
    gdb.execute("run")


def main():
    import subprocess
    import tempfile

    only = sys.argv[1] if len(sys.argv) > 1 else ""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "measured.jsonl")
        env = dict(os.environ, STACK_HEADROOM_OUT=out)
        proc = subprocess.run(
            ["gdb", "-q", "-batch", "-x", __file__, "--args", sys.executable, __file__, "--drive", only],
            env=env,
            capture_output=True,
            text=True,
        )
        if not os.path.exists(out + ".names"):
            sys.exit(f"the measured process failed:\n{proc.stdout[-3000:]}{proc.stderr[-3000:]}")
        with open(out + ".names") as f:
            names = json.load(f)
        with open(out) as f:
            rows = [json.loads(line) for line in f]
    print(f"{'operation':<44} {'leaf':>7} {'top':>7}")
    for r in sorted(rows, key=lambda r: -r["leaf"]):
        print(f"{names[r['case']]:<44} {r['leaf']:7} {r['top']:7}")


if "gdb" in sys.modules:
    measure(os.environ["STACK_HEADROOM_OUT"])
elif __name__ == "__main__" and sys.argv[1:2] == ["--drive"]:
    drive(sys.argv[2] if len(sys.argv) > 2 else "")
elif __name__ == "__main__":
    main()
