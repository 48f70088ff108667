"""Threads started one after another, each making and dropping data whose release defers part of
its work to the thread's work list, in a child process:

    python _ended_threads.py "jagged array, wide at the release chain's limit" 100

prints the bytes that stay allocated per ended thread (malloc's count over all its arenas, taken
after a few threads have made the process's own one-time allocations).
"""

import ctypes
import gc
import sys
import threading

import orvalis as ov


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost")]


LIBC = ctypes.CDLL(None)
LIBC.mallinfo2.restype = MallInfo2


def allocated():
    info = LIBC.mallinfo2()
    return info.uordblks + info.hblkhd


def chain(inner, depth):
    for _ in range(depth):
        inner = [inner]
    return inner


def expression_chain(depth):
    e = ov.Placeholder("N")
    for _ in range(depth):
        e = ov.abs(e)
    return e


# The release chain recurses 512 levels deep; what lies deeper goes to the work list.
WIDE = chain([[[1.0]] for _ in range(100_000)], 509)
NARROW = chain([1.0], 2000)
WORK = {
    "jagged array, wide at the release chain's limit": lambda: ov.JaggedArray(WIDE),
    "jagged array, a narrow chain": lambda: ov.JaggedArray(NARROW),
    "expression chain": lambda: expression_chain(5000),
}


def main():
    work, threads = WORK[sys.argv[1]], int(sys.argv[2])

    def run():
        work()

    def one_thread():
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()

    for _ in range(5):
        one_thread()
    gc.collect()
    before = allocated()
    for _ in range(threads):
        one_thread()
    gc.collect()
    print((allocated() - before) / threads)


if __name__ == "__main__":
    main()
