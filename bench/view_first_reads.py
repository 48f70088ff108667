"""First reads of vantor views (run by hand, not a test).

    PYTHONPATH=build/dev:python python3 bench/view_first_reads.py

Prints, best of five, the time of a view's first read of a field and of a later read, for a
one-field Function; then, for each protocol-buffers runtime, the peak memory that 1, 2, 8 and 32
threads add when they make their first reads of one large Function at once (each run in a child
of its own, as the peak resident size of the process).
"""

import json
import os
import subprocess
import sys
import tempfile
import threading
import timeit

import vantor.v1 as vv
from vantor.v1 import function_pb2

ONE_FIELD = function_pb2.Function(constant=1.5).SerializeToString()


def read_times():
    views = [vv.Function.from_bytes(ONE_FIELD) for _ in range(200_000)]
    made = iter(views)
    calls = 20_000
    first = min(timeit.repeat(lambda: next(made).constant, number=calls, repeat=5)) / calls
    view = views[-1]
    later = min(timeit.repeat(lambda: view.constant, number=calls, repeat=5)) / calls
    return first, later


def peak_resident():
    """The process's peak resident size in KiB (VmHWM: unlike ru_maxrss, not inherited from the
    parent that started it)."""
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))


def peak_of_concurrent_reads(threads, path):
    """In this process: the peak resident size that `threads` first reads at once add to that of
    the encoded message read from `path`."""
    with open(path, "rb") as f:
        data = f.read()
    # A small parse ahead, so that what the runtime sets up at its first parse is not counted.
    vv.Function.from_bytes(ONE_FIELD).constant
    base = peak_resident()
    view = vv.Function.from_bytes(data)
    start = threading.Barrier(threads)
    got = []

    def read():
        start.wait()
        got.append(view._parsed())

    workers = [threading.Thread(target=read) for _ in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert all(m is got[0] for m in got)
    return {"encoded MiB": len(data) / 2**20, "peak added MiB": (peak_resident() - base) / 1024}


def encoded(terms, path):
    message = function_pb2.Function()
    for k in range(terms):
        message.linear.terms.add(id=k, coefficient=k + 0.5)
    with open(path, "wb") as f:
        f.write(message.SerializeToString())


def main():
    if len(sys.argv) == 3:
        print(json.dumps(peak_of_concurrent_reads(int(sys.argv[1]), sys.argv[2])))
        return
    first, later = read_times()
    print(f"first read of a one-field Function  {first * 1e6:6.2f} us")
    print(f"later read                          {later * 1e6:6.2f} us")
    with tempfile.TemporaryDirectory() as folder:
        for runtime, terms in (("upb", 2_000_000), ("python", 200_000)):
            path = os.path.join(folder, f"{terms}.bin")
            encoded(terms, path)
            env = dict(os.environ, PROTOCOL_BUFFERS_PYTHON_IMPLEMENTATION=runtime)
            for threads in (1, 2, 8, 32):
                out = subprocess.run([sys.executable, __file__, str(threads), path], env=env, check=True,
                                     capture_output=True, text=True).stdout
                got = json.loads(out)
                print(f"{runtime:>6}, {terms:>9} terms ({got['encoded MiB']:5.1f} MiB), {threads:>2} threads at once: "
                      f"peak +{got['peak added MiB']:7.1f} MiB")


if __name__ == "__main__":
    main()
