"""load_mps and load_qplib on generated files of growing size (run by hand, not a test).

    PYTHONPATH=build/dev:python python3 bench/dataset_readers.py [--scale 1]

Each size is one gzip-compressed MPS file (rows, columns with five coefficients each, right-hand
sides, ranges on every tenth row, upper bounds) and one QPLIB file (quadratic objective and
constraints, linear constraint terms). Times are the best of --repeat runs of the load alone
and of Interpreter(data).eval_problem(problem) on its result.
"""

import argparse
import gzip
import os
import random
import tempfile
import time

import orvalis as ov


def mps_text(rows, cols, rng):
    lines = ["NAME bench", "ROWS", " N obj"] + [f" {'ELG'[r % 3]} r{r}" for r in range(rows)] + ["COLUMNS"]
    for c in range(cols):
        r = rng.sample(range(rows), 5)
        lines += [f"    x{c} obj {c % 7 + 1} r{r[0]} 1.5", f"    x{c} r{r[1]} 2 r{r[2]} -1",
                  f"    x{c} r{r[3]} 3 r{r[4]} 4"]
    lines += ["RHS"] + [f"    rhs r{r} {r % 10}" for r in range(rows)]
    lines += ["RANGES"] + [f"    rng r{r} 5" for r in range(0, rows, 10)]
    lines += ["BOUNDS"] + [f" UP bnd x{c} {c % 5 + 1}" for c in range(0, cols, 3)] + ["ENDATA"]
    return "\n".join(lines) + "\n"


def qplib_text(n, m, rng):
    lines = ["bench", "QMQ", "minimize", str(n), str(m)]
    obj = [(i, rng.randint(1, i)) for i in rng.sample(range(1, n + 1), n)]
    lines += [str(len(obj))] + [f"{i} {j} 1.0" for i, j in obj] + ["0.5", "0", "3.0"]
    quad = [(rng.randint(1, m), i, rng.randint(1, i)) for i in rng.choices(range(1, n + 1), k=2 * n)]
    lines += [str(len(quad))] + [f"{k} {i} {j} 2.0" for k, i, j in quad]
    lin = [(rng.randint(1, m), rng.randint(1, n)) for _ in range(8 * n)]
    lines += [str(len(lin))] + [f"{k} {i} 1.5" for k, i in lin]
    lines += ["1e20", "-1e20", "0", "10", "0", "0", "0", "1e20", "0", "1", str(n // 2)]
    lines += [f"{i} 0" for i in range(1, n // 2 + 1)] + ["0"] * 9
    return "\n".join(lines) + "\n"


def best(f, repeat):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        result = f()
        times.append(time.perf_counter() - t)
    return min(times), result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    rng = random.Random(1)
    with tempfile.TemporaryDirectory() as tmp:
        for k in [1, 4, 16]:
            rows, cols = int(3000 * k * args.scale), int(12000 * k * args.scale)
            path = os.path.join(tmp, "b.mps.gz")
            with open(path, "wb") as f:
                f.write(gzip.compress(mps_text(rows, cols, rng).encode(), 6))
            t_load, (problem, data) = best(lambda: ov.load_mps(path), args.repeat)
            t_eval, _ = best(lambda: ov.Interpreter(data).eval_problem(problem), args.repeat)
            print(f"MPS   rows {rows:>7} cols {cols:>7} nonzeros {5 * cols:>8}: load {t_load:.3f} s, eval {t_eval:.3f} s")
        for k in [1, 4, 16]:
            n, m = int(6000 * k * args.scale), int(3000 * k * args.scale)
            path = os.path.join(tmp, "b.qplib")
            with open(path, "w") as f:
                f.write(qplib_text(n, m, rng))
            t_load, (problem, data) = best(lambda: ov.load_qplib(path), args.repeat)
            t_eval, _ = best(lambda: ov.Interpreter(data).eval_problem(problem), args.repeat)
            print(f"QPLIB vars {n:>7} cons {m:>7} terms {11 * n:>8}: load {t_load:.3f} s, eval {t_eval:.3f} s")


if __name__ == "__main__":
    main()
