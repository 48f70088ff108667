"""vantor.v1.Instance.from_bytes on the instance of the dense LP (run by hand, not a test).

    PYTHONPATH=build/dev:python python3 bench/vantor_from_bytes.py [N ...]

Prints, best of five, the time of from_bytes (the native check of the bytes against the
schema, on as many threads as the process may use, and a view that parses on first access),
of the same check on one thread, and of the eager parse into the Python message that the
view makes on its first field access.
"""

import os
import sys
import time

from model_building import UnparsedInstances, lp_orvalis

import vantor.v1 as vv
from vantor import _wire_check
from vantor.v1 import instance_pb2


def best(fn, repeat=5):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def one_thread_check(data):
    # The check's own thread count comes from the affinity mask.
    mask = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(mask)})
    try:
        return best(lambda: _wire_check.accepts(vv._SCHEMA, vv.Instance._wire_index, data))
    finally:
        os.sched_setaffinity(0, mask)


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [300, 1000]
    print(f"{'N':>6}{'MB':>8}{'from_bytes':>12}{'1 thread':>10}{'parse':>10}")
    for n in sizes:
        with UnparsedInstances():
            data = lp_orvalis(n)
        parse = best(lambda: instance_pb2.Instance.FromString(data), repeat=1 if n >= 1000 else 3)
        print(f"{n:>6}{len(data) / 2**20:>8.0f}{best(lambda: vv.Instance.from_bytes(data)):>12.4f}"
              f"{one_thread_check(data):>10.4f}{parse:>10.3f}", flush=True)


if __name__ == "__main__":
    main()
