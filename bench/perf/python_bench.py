"""Benchmarks of the Python package (not tests): the cost of the Python
layer over the core, the copy that the layout of the curves may need, and
throughput on a dask.distributed LocalCluster of 1, 2 and 4 worker
processes.

    build/python-venv/bin/python bench/perf/python_bench.py overhead
    build/python-venv/bin/python bench/perf/python_bench.py contention
    build/python-venv/bin/python bench/perf/python_bench.py cluster [curves [points [chunk]]]
    build/python-venv/bin/python bench/perf/python_bench.py warnings [curves]

(bash scripts/test-python.sh makes the venv.) Figures go to stdout as
Markdown table rows; bench/results/python.md has those measured.
"""

import os
import subprocess
import sys
import textwrap
import time
import tracemalloc

import numpy as np

import gmsmooth
import gmsmooth._api as api


class _Timed:
    """Stands in for the binding and records the core's own time of each
    call (the plan's smooth alone, GIL released)."""

    def __init__(self, core):
        self.core = core
        self.seconds = []

    def smooth(self, *args):
        out = self.core.smooth(*args)
        self.seconds.append(out[2])
        return out

    def __getattr__(self, name):
        return getattr(self.core, name)


def _median_times(call, repeats):
    timed = api._core
    totals, cores = [], []
    for _ in range(repeats):
        timed.seconds.clear()
        start = time.perf_counter()
        call()
        totals.append(time.perf_counter() - start)
        cores.append(sum(timed.seconds))
    return float(np.median(totals)), float(np.median(cores))


def _peak_mib(call):
    tracemalloc.start()
    call()
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    return peak / 2**20


def overhead(repeats=9):
    api._core = _Timed(api._core)
    rng = np.random.default_rng(1)
    cases = []
    t = np.linspace(0.0, 1.0, 100)
    rows = np.sin(6 * t) + 0.1 * rng.standard_normal((10**4, 100))  # curves along the last axis
    cols = np.ascontiguousarray(rows.T)  # curves along the first axis
    for deriv in (0, 1):
        cases.append((f"10^4 x 100, deriv {deriv}, curves in rows (axis=-1)",
                      lambda d=deriv: gmsmooth.smooth(t, rows, deriv=d)))
        cases.append((f"10^4 x 100, deriv {deriv}, curves in columns (axis=0)",
                      lambda d=deriv: gmsmooth.smooth(t, cols, deriv=d, axis=0)))
    t2 = np.linspace(0.0, 1.0, 2000)
    big = np.sin(6 * t2) + 0.1 * rng.standard_normal((2000, 2000))  # curves in rows
    cases.append(("2000 x 2000, deriv 0, curves in rows (axis=-1)", lambda: gmsmooth.smooth(t2, big)))
    mid = np.sin(6 * t)[:, None] + 0.1 * rng.standard_normal((4, 100, 12000))  # C order, curves along axis 1
    cases.append(("4 x 12000 curves along the middle axis (axis=1)", lambda: gmsmooth.smooth(t, mid, axis=1)))
    t6 = np.sort(rng.uniform(0.0, 1.0, 10**6))
    y6 = np.sin(6 * t6) + 0.1 * rng.standard_normal(10**6)
    x400 = np.linspace(0.0, 1.0, 400)
    for deriv in (0, 1):
        cases.append((f"one curve, n = 10^6, 400 points, deriv {deriv}",
                      lambda d=deriv: gmsmooth.smooth(t6, y6, x400, deriv=d)))
    print("| case | Python call | core | overhead | peak memory of the call |")
    print("|---|---|---|---|---|")
    for name, call in cases:
        call()  # threads started, memory touched
        total, core = _median_times(call, repeats)
        peak = _peak_mib(call)
        print(f"| {name} | {total * 1e3:.1f} ms | {core * 1e3:.1f} ms | "
              f"{(total - core) * 1e3:.2f} ms ({100 * (total - core) / core:.1f} %) | {peak:.1f} MiB |")


def cluster(curves=10**6, n=100, chunk=10**4):
    import dask.array as dsa
    import distributed
    import xarray as xr
    import gmsmooth.xarray as gx

    cores = os.cpu_count() or 1
    t = np.linspace(0.0, 1.0, n)
    print(f"{curves} curves x {n} points in chunks of {chunk} curves, {cores} hardware threads, "
          f"load average {os.getloadavg()[0]:.1f}")
    print("| worker processes x threads | smoothing | result to the client | curves per second (smoothing) |")
    print("|---|---|---|---|")
    rng = np.random.default_rng(0)
    y = np.sin(6 * t) + 0.1 * rng.standard_normal((curves, n))
    start = time.perf_counter()
    gmsmooth.smooth(t, y)
    elapsed = time.perf_counter() - start
    print(f"| in process, one call on {cores} threads | {elapsed:.2f} s | | {curves / elapsed:,.0f} |")
    del y
    for w in (1, 2, 4):
        threads = max(1, cores // w)
        with distributed.LocalCluster(n_workers=w, threads_per_worker=threads, processes=True,
                                      dashboard_address=":0", silence_logs=40) as lc:
            with distributed.Client(lc) as client:
                noise = dsa.random.RandomState(0).standard_normal((curves, n), chunks=(chunk, n))
                y = xr.DataArray(np.sin(6 * t) + 0.1 * noise, dims=("curve", "t"), coords={"t": t})
                # The data are made on the workers; the smoothing's time is
                # that of the persisted result less that of the data alone.
                y = client.persist(y)
                distributed.wait(y)
                start = time.perf_counter()
                r = client.persist(gx.smooth(y, "t"))
                distributed.wait(r)
                elapsed = time.perf_counter() - start
                # Then the estimates come back to this process.
                start = time.perf_counter()
                back = r.compute()
                fetched = time.perf_counter() - start
                mib = back.nbytes / 2**20
                del r, y, back
        print(f"| {w} x {threads} | {elapsed:.2f} s | {fetched:.2f} s ({mib:.0f} MiB) | "
              f"{curves / elapsed:,.0f} |")


def contention(repeats=7):
    """A call on the main thread alone and while another Python thread
    spins: the interrupt check takes the GIL every 40 ms, and waits for
    it when the other thread holds it."""
    import threading

    rng = np.random.default_rng(1)
    t = np.linspace(0.0, 1.0, 100)
    y = np.sin(6 * t) + 0.1 * rng.standard_normal((10**4, 100))
    call = lambda: gmsmooth.smooth(t, y, deriv=1)
    call()
    alone = [_wall(call) for _ in range(repeats)]
    stop = threading.Event()
    count = [0]

    def spin():
        while not stop.is_set():
            count[0] += 1

    th = threading.Thread(target=spin)
    th.start()
    busy = [_wall(call) for _ in range(repeats)]
    stop.set()
    th.join()
    print("| 10^4 x 100, deriv 1 | alone | another thread spinning |")
    print("|---|---|---|")
    print(f"| median of {repeats} | {np.median(alone) * 1e3:.0f} ms | {np.median(busy) * 1e3:.0f} ms "
          f"(the other thread counted {count[0] / sum(busy):,.0f} per second) |")


# One call of m short curves (4 points, 1 output point) in a process of its
# own, on all threads: with "warn" every curve has one usable observation
# (a MissingDataWarning for each), with "quiet" none warns. Prints the growth
# of the peak resident set over the call (the inputs and results are in it
# before) and the call's time.
_WARNING_CALL = """
import resource, sys, time, warnings
import numpy as np, gmsmooth
m, kind = int(sys.argv[1]), sys.argv[2]
t = np.linspace(0.0, 1.0, 4)
y = np.ones((m, 4))
if kind == "warn":
    y[:, 1:] = np.nan
est, bw = np.ones((m, 1)), np.ones(m)  # the results' memory, touched and given back
del est, bw
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
with warnings.catch_warnings(record=True):
    warnings.simplefilter("always")
    gmsmooth.smooth(t, y, [0.5], bandwidth=0.5)
seconds = time.perf_counter() - start
grown = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) / 1024
print(f"{grown:.1f} {seconds:.3f}")
"""


def warning_memory(curves=10**7):
    """The memory that the conditions of many curves take: the growth of
    the peak resident set over one call, all curves warning or none."""
    for m in (10**6, curves):
        row = [f"{m:.0e} curves of 4 points"]
        for kind in ("warn", "quiet"):
            out = subprocess.run([sys.executable, "-c", textwrap.dedent(_WARNING_CALL), str(m), kind],
                                 capture_output=True, text=True, check=True).stdout.split()
            row += [f"{float(out[0]):.1f} MiB", f"{float(out[1]):.2f} s"]
        print("| " + " | ".join(row) + " |")


def _wall(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


if __name__ == "__main__":
    what = sys.argv[1] if len(sys.argv) > 1 else "overhead"
    if what == "overhead":
        overhead()
    elif what == "contention":
        contention()
    elif what == "cluster":
        sizes = [int(float(a)) for a in sys.argv[2:5]]
        cluster(*sizes)
    elif what == "warnings":
        warning_memory(int(float(sys.argv[2])) if len(sys.argv) > 2 else 10**7)
    else:
        sys.exit(f"usage: {sys.argv[0]} overhead | contention | cluster [curves [points [chunk]]] | warnings [curves]")
