"""Model building to a solver-ready form: orvalis against Pyomo, linopy and a NumPy/SciPy
floor, side by side in one process (run by hand, not a test).

    pip install -e .[bench]        # or: pip install pyomo linopy highspy scipy
    PYTHONPATH=build/dev:python python3 bench/model_building.py [--quick] [--skip-pyomo-large]

Each model prints one row per tool:

- orvalis: the symbolic model plus Interpreter(data).eval_problem(problem), which returns a
  usable vantor.v1.Instance: its bytes checked against the schema, its fields parsed on first
  access.
- orvalis+parse: the same, then one field read, which parses every field of the instance into
  the Python protocol-buffers message.
- native: the orvalis run with vantor.v1.Instance.from_bytes standing in as a function that
  returns the bytes unchecked and unparsed: the native core's own time and memory.
- floor: the same sparse constraint matrix (rows in the instance's order), right-hand side,
  objective and bounds built directly with vectorised NumPy/SciPy index arithmetic.
- linopy: the model built with explicit dimensions and its matrices (A, b, c, bounds, Q) taken.
- pyomo: the model built and written to an LP file.

orvalis writes large instances with a few helper threads beside the calling one (pages mapped
ahead, long functions and large variable blocks in pieces), and vantor.v1 checks large inputs
on every processor; the NumPy/SciPy floor, linopy and Pyomo run on one thread.

Times are the best of --repeat runs (Pyomo: one run). Peak memory is the resident set's
highest point above its level before the first run (after the C allocator has given back what
it holds free), sampled every millisecond by a background thread. "vs floor" and "vs orvalis"
divide a row's time by the floor's and by orvalis's.
"""

import argparse
import ctypes
import gc
import os
import tempfile
import threading
import time

import numpy as np
import pandas as pd

import orvalis as ov

try:
    import scipy.sparse as sp
except ImportError:  # pragma: no cover
    sp = None
try:
    import pyomo.environ as pyo
except ImportError:  # pragma: no cover
    pyo = None
try:
    import linopy
    import xarray as xr
except ImportError:  # pragma: no cover
    linopy = None


def rss_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


try:
    _malloc_trim = ctypes.CDLL("libc.so.6").malloc_trim
except (OSError, AttributeError):  # pragma: no cover
    _malloc_trim = None


class PeakMemory:
    """Highest resident set above the starting level while the block runs."""

    def __enter__(self):
        gc.collect()
        # Memory freed by earlier runs and kept by the allocator would hide this run's growth.
        if _malloc_trim is not None:
            _malloc_trim(0)
        self.base = rss_mb()
        self.peak = self.base
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()
        return self

    def _sample(self):
        while not self._stop.is_set():
            self.peak = max(self.peak, rss_mb())
            time.sleep(0.001)

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        self.peak = max(self.peak, rss_mb())
        self.mb = self.peak - self.base


def measure(fn, repeat=1):
    """Best time of `repeat` runs, and the peak memory of the first."""
    best, peak = float("inf"), None
    for k in range(repeat):
        with PeakMemory() as mem:
            start = time.perf_counter()
            result = fn()
            seconds = time.perf_counter() - start
        best = min(best, seconds)
        peak = mem.mb if peak is None else peak
        del result
        gc.collect()
    return best, peak


class UnparsedInstances:
    """Within it, vantor.v1.Instance.from_bytes returns the bytes it is given, unchecked and unparsed."""

    def __enter__(self):
        import vantor.v1

        # Instance inherits from_bytes; its own attribute shadows it until removed.
        self._cls = vantor.v1.Instance
        self._cls.from_bytes = classmethod(lambda cls, data: data)

    def __exit__(self, *exc):
        del self._cls.from_bytes


def parsed(instance):
    """The instance after one field is read: every field parsed into the Python message."""
    instance.ListFields()
    return instance


# ---------------------------------------------------------------------------------------------
# Dense LP: minimise sum(2 x[i,j] + y[i,j]) s.t. x[i,j] - y[i,j] >= i, x[i,j] + y[i,j] >= 0,
# x, y >= 0, i, j in 0..N-1 (optimum N^2 (N-1)).


def lp_orvalis(n):
    N = ov.Placeholder("N")
    i = ov.Element("i", belong_to=(0, N))
    j = ov.Element("j", belong_to=(0, N))
    x = ov.ContinuousVar("x", shape=[N, N], lower_bound=0, upper_bound=np.inf)
    y = ov.ContinuousVar("y", shape=[N, N], lower_bound=0, upper_bound=np.inf)
    problem = ov.Problem("dense_lp")
    problem += ov.sum(i, ov.sum(j, 2 * x[i, j] + y[i, j]))
    problem += ov.Constraint("c1", x[i, j] - y[i, j] >= i, forall=[i, j])
    problem += ov.Constraint("c2", x[i, j] + y[i, j] >= 0, forall=[i, j])
    return ov.Interpreter({"N": n}).eval_problem(problem)


def lp_pyomo(n):
    m = pyo.ConcreteModel()
    m.I = pyo.RangeSet(0, n - 1)
    m.x = pyo.Var(m.I, m.I, domain=pyo.NonNegativeReals)
    m.y = pyo.Var(m.I, m.I, domain=pyo.NonNegativeReals)
    m.obj = pyo.Objective(expr=sum(2 * m.x[i, j] + m.y[i, j] for i in m.I for j in m.I))
    m.c1 = pyo.Constraint(m.I, m.I, rule=lambda m, i, j: m.x[i, j] - m.y[i, j] >= i)
    m.c2 = pyo.Constraint(m.I, m.I, rule=lambda m, i, j: m.x[i, j] + m.y[i, j] >= 0)
    return write_pyomo(m)


def write_pyomo(m):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "model.lp")
        m.write(path, io_options={"symbolic_solver_labels": False})
        return os.path.getsize(path)


def linopy_matrices(m):
    mat = m.matrices
    return mat.A, mat.b, mat.c, mat.lb, mat.ub, getattr(mat, "Q", None)


def lp_linopy(n):
    m = linopy.Model()
    coords = [pd.RangeIndex(n, name="i"), pd.RangeIndex(n, name="j")]
    x = m.add_variables(lower=0, coords=coords, name="x")
    y = m.add_variables(lower=0, coords=coords, name="y")
    rhs = xr.DataArray(np.arange(n, dtype=float), coords=[coords[0]])
    m.add_constraints(x - y >= rhs, name="c1")
    m.add_constraints(x + y >= 0, name="c2")
    m.add_objective((2 * x + y).sum())
    return linopy_matrices(m)


def lp_numpy(n):
    # Rows: x[k] - y[k] for every cell k, then x[k] + y[k]; columns: x, then y.
    nv = n * n
    cells = np.arange(nv)
    rows = np.arange(2 * nv).repeat(2)
    cols = np.empty(4 * nv, dtype=np.int64)
    cols[0::2] = np.tile(cells, 2)
    cols[1::2] = nv + np.tile(cells, 2)
    vals = np.concatenate([np.tile([1.0, -1.0], nv), np.ones(2 * nv)])
    A = sp.csr_matrix((vals, (rows, cols)), shape=(2 * nv, 2 * nv))
    b = np.concatenate([np.repeat(np.arange(n, dtype=float), n), np.zeros(nv)])
    c = np.concatenate([np.full(nv, 2.0), np.ones(nv)])
    lb = np.zeros(2 * nv)
    ub = np.full(2 * nv, np.inf)
    return A, b, c, lb, ub


# ---------------------------------------------------------------------------------------------
# Knapsack: maximise sum(v[i] x[i]) s.t. sum(w[i] x[i]) <= C, x binary.


def knapsack_data(n):
    rng = np.random.default_rng(0)
    return rng.integers(1, 100, n).astype(float), rng.integers(1, 100, n).astype(float), float(25 * n)


def knapsack_orvalis(n):
    v, w, cap = knapsack_data(n)
    V = ov.Placeholder("v", ndim=1)
    W = ov.Placeholder("w", ndim=1)
    C = ov.Placeholder("C")
    i = ov.Element("i", belong_to=(0, V.len_at(0)))
    x = ov.BinaryVar("x", shape=[V.len_at(0)])
    problem = ov.Problem("knapsack", sense=ov.ProblemSense.MAXIMIZE)
    problem += ov.sum(i, V[i] * x[i])
    problem += ov.Constraint("capacity", ov.sum(i, W[i] * x[i]) <= C)
    return ov.Interpreter({"v": v, "w": w, "C": cap}).eval_problem(problem)


def knapsack_pyomo(n):
    v, w, cap = knapsack_data(n)
    m = pyo.ConcreteModel()
    m.I = pyo.RangeSet(0, n - 1)
    m.x = pyo.Var(m.I, domain=pyo.Binary)
    m.obj = pyo.Objective(expr=sum(v[i] * m.x[i] for i in m.I), sense=pyo.maximize)
    m.cap = pyo.Constraint(expr=sum(w[i] * m.x[i] for i in m.I) <= cap)
    return write_pyomo(m)


def knapsack_linopy(n):
    v, w, cap = knapsack_data(n)
    m = linopy.Model()
    items = pd.RangeIndex(n, name="i")
    x = m.add_variables(binary=True, coords=[items], name="x")
    m.add_constraints((xr.DataArray(w, coords=[items]) * x).sum() <= cap, name="capacity")
    m.add_objective((xr.DataArray(v, coords=[items]) * x).sum(), sense="max")
    return linopy_matrices(m)


def knapsack_numpy(n):
    v, w, cap = knapsack_data(n)
    A = sp.csr_matrix((w, (np.zeros(n, dtype=np.int64), np.arange(n))), shape=(1, n))
    return A, np.array([cap]), v, np.zeros(n), np.ones(n)


# ---------------------------------------------------------------------------------------------
# Quadratic assignment: minimise sum over i, j, k, l of f[i,j] d[k,l] x[i,k] x[j,l], every
# facility in one place and every place with one facility.


def qap_data(n):
    rng = np.random.default_rng(1)
    return rng.integers(0, 10, (n, n)).astype(float), rng.integers(0, 10, (n, n)).astype(float)


def qap_orvalis(n):
    f, d = qap_data(n)
    F = ov.Placeholder("f", ndim=2)
    D = ov.Placeholder("d", ndim=2)
    N = F.len_at(0)
    i, j, k, l = (ov.Element(name, belong_to=(0, N)) for name in "ijkl")
    x = ov.BinaryVar("x", shape=[N, N])
    problem = ov.Problem("qap")
    problem += ov.sum([i, j, k, l], F[i, j] * D[k, l] * x[i, k] * x[j, l])
    problem += ov.Constraint("one_place", ov.sum(k, x[i, k]) == 1, forall=[i])
    problem += ov.Constraint("one_facility", ov.sum(i, x[i, k]) == 1, forall=[k])
    return ov.Interpreter({"f": f, "d": d}).eval_problem(problem)


def qap_pyomo(n):
    f, d = qap_data(n)
    m = pyo.ConcreteModel()
    m.I = pyo.RangeSet(0, n - 1)
    m.x = pyo.Var(m.I, m.I, domain=pyo.Binary)
    m.obj = pyo.Objective(
        expr=sum(f[i, j] * d[k, l] * m.x[i, k] * m.x[j, l] for i in m.I for j in m.I for k in m.I for l in m.I
                 if f[i, j] * d[k, l] != 0)
    )
    m.place = pyo.Constraint(m.I, rule=lambda m, i: sum(m.x[i, k] for k in m.I) == 1)
    m.facility = pyo.Constraint(m.I, rule=lambda m, k: sum(m.x[i, k] for i in m.I) == 1)
    return write_pyomo(m)


def qap_linopy(n):
    f, d = qap_data(n)
    m = linopy.Model()
    facility, place = pd.RangeIndex(n, name="i"), pd.RangeIndex(n, name="k")
    x = m.add_variables(binary=True, coords=[facility, place], name="x")
    m.add_constraints(x.sum("k") == 1, name="one_place")
    m.add_constraints(x.sum("i") == 1, name="one_facility")
    # f[i,j] d[k,l] x[i,k] x[j,l] over all four indices: the second factor is x on renamed axes.
    flow = xr.DataArray(f, dims=["i", "j"], coords={"i": facility, "j": facility.rename("j")})
    dist = xr.DataArray(d, dims=["k", "l"], coords={"k": place, "l": place.rename("l")})
    m.add_objective((flow * dist * x * x.rename({"i": "j", "k": "l"})).sum())
    return linopy_matrices(m)


def qap_numpy(n):
    f, d = qap_data(n)
    Q = sp.coo_matrix(np.kron(f, d))  # entry (i*n+k, j*n+l) is f[i,j] d[k,l]
    Q = sp.triu(Q + Q.T - sp.diags(Q.diagonal()), format="csr")  # upper triangle, as the instance holds it
    rows = np.concatenate([np.repeat(np.arange(n), n), n + np.tile(np.arange(n), n)])
    cols = np.concatenate([np.arange(n * n), np.arange(n * n)])
    A = sp.csr_matrix((np.ones(2 * n * n), (rows, cols)), shape=(2 * n, n * n))
    return Q, A, np.ones(2 * n)


# ---------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="smaller sizes only")
    parser.add_argument("--skip-pyomo-large", action="store_true", help="no Pyomo run at N = 1000")
    parser.add_argument("--repeat", type=int, default=3, help="runs per tool (best time); Pyomo runs once")
    args = parser.parse_args()

    cases = [(f"dense LP N={n}", lp_orvalis, lp_pyomo, lp_linopy, lp_numpy, n) for n in (100, 300, 1000)]
    cases.append(("knapsack 10^6 items", knapsack_orvalis, knapsack_pyomo, knapsack_linopy, knapsack_numpy, 10**6))
    cases.append(("quadratic assignment n=12", qap_orvalis, qap_pyomo, qap_linopy, qap_numpy, 12))
    if args.quick:
        cases = [c for c in cases if "1000" not in c[0] and "10^6" not in c[0]]

    lp_orvalis(10)  # warm-up: imports and first-use type creation
    print(f"{'model':<28}{'tool':<15}{'seconds':>10}{'peak MB':>10}{'vs floor':>10}{'vs orvalis':>12}")
    for label, mine, pyomo_fn, linopy_fn, numpy_fn, n in cases:
        results = {"orvalis": measure(lambda: mine(n), repeat=args.repeat)}
        results["orvalis+parse"] = measure(lambda: parsed(mine(n)), repeat=args.repeat)
        with UnparsedInstances():
            results["native"] = measure(lambda: mine(n), repeat=args.repeat)
        if sp is not None:
            results["floor"] = measure(lambda: numpy_fn(n), repeat=args.repeat)
        if linopy is not None:
            results["linopy"] = measure(lambda: linopy_fn(n), repeat=args.repeat)
        if pyo is not None and not (args.skip_pyomo_large and ("1000" in label or "10^6" in label)):
            results["pyomo"] = measure(lambda: pyomo_fn(n))
        base = results["orvalis"][0]
        floor = results["floor"][0] if "floor" in results else float("nan")
        for tool, (seconds, mb) in results.items():
            print(f"{label:<28}{tool:<15}{seconds:>10.3f}{mb:>10.0f}{seconds / floor:>9.2f}x{seconds / base:>11.2f}x",
                  flush=True)
        print(flush=True)


if __name__ == "__main__":
    main()
