"""Runs one operation with little stack left: on a thread of 64 KiB, below `depth` Python frames,
for every depth from 0 up until Python itself no longer runs there. Each depth runs in a forked
process of its own, so that one that ends with a signal only takes that process down.

    python _little_stack_left.py "bytes nested 100 deep"

prints one JSON line per depth: {"depth", "signal"} or {"depth", "outcome"}.
"""

import json
import os
import signal
import sys
import threading

import orvalis as ov

OPS = {
    # What Python itself does at that depth: make an exception and its text.
    "python": lambda: len(repr(ValueError("x"))),
    "bytes nested 100 deep": lambda: ov.from_protobuf(b"\x7b" * 100 + b"\x7c" * 100),
    "bytes nested 3 deep": lambda: ov.from_protobuf(b"\x7b" * 3 + b"\x7c" * 3),
    "empty bytes": lambda: ov.from_protobuf(b""),
}


def outcome(op):
    try:
        return {"raised": None, "message": None, "result": repr(OPS[op]())}
    except BaseException as e:  # noqa: BLE001
        return {"raised": type(e).__name__, "message": str(e), "result": None}


def below(depth, op):
    # list(map(...)): each level is a Python frame and a C call, as deep Python code is.
    return list(map(lambda n: below(n, op), [depth - 1]))[0] if depth else outcome(op)


def at_depth(depth, op):
    """The outcome at `depth`, in a forked process; None when it ended with a signal."""
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        got = []
        threading.stack_size(64 * 1024)
        thread = threading.Thread(target=lambda: got.append(below(depth, op)))
        thread.start()
        thread.join()
        os.write(write, json.dumps(got[0]).encode())
        os._exit(0)
    os.close(write)
    data = b""
    while chunk := os.read(read, 1 << 16):
        data += chunk
    os.close(read)
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        return {"signal": signal.Signals(os.WTERMSIG(status)).name}
    return {"outcome": json.loads(data)}


def main():
    op = sys.argv[1]
    crashes = 0
    depth = 0
    while crashes < 3 and depth < 2000:
        got = at_depth(depth, op)
        crashes = crashes + 1 if "signal" in got else 0
        print(json.dumps({"depth": depth, **got}), flush=True)
        depth += 1


if __name__ == "__main__":
    main()
