"""The call as a citizen of the interpreter: Ctrl-C stops it quickly and
leaves the interpreter usable, other Python threads run while it computes,
and the results match the MATLAB/Octave function bit for bit."""

import os
import shutil
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import gmsmooth
from conftest import same_bits

# A call of some seconds on 2 threads: 10^4 curves of 400 points, first
# derivatives with standard errors.
LONG_CALL = """
import numpy as np, gmsmooth
t = np.linspace(0.0, 1.0, 400)
y = np.sin(6 * t) + 0.1 * np.random.default_rng(0).standard_normal((10000, 400))
def long_call():
    return gmsmooth.smooth(t, y, deriv=1, se=True, workers=2)
"""


def test_ctrl_c_raises_keyboard_interrupt_quickly_and_the_session_goes_on():
    child = textwrap.dedent(LONG_CALL) + textwrap.dedent("""
        import sys, time
        print("ready", flush=True)
        try:
            long_call()
            print("finished", flush=True)
        except KeyboardInterrupt:
            print("interrupted", time.monotonic(), flush=True)
        r = gmsmooth.smooth(t, y[:3])
        print("after", r.estimate.shape, flush=True)
    """)
    p = subprocess.Popen([sys.executable, "-c", child], stdout=subprocess.PIPE, text=True)
    try:
        assert p.stdout.readline().strip() == "ready"
        time.sleep(0.7)
        sent = time.monotonic()
        p.send_signal(signal.SIGINT)
        out, _ = p.communicate(timeout=60)
    finally:
        if p.poll() is None:
            p.kill()
    lines = out.splitlines()
    assert lines[0].startswith("interrupted"), out
    latency = float(lines[0].split()[1]) - sent
    assert latency < 0.5, latency
    assert lines[1] == "after (3, 400)"
    assert p.returncode == 0


def test_other_python_threads_run_during_a_call():
    ns = {}
    exec(textwrap.dedent(LONG_CALL), ns)
    ns["y"] = ns["y"][:1000]
    count = 0
    done = threading.Event()

    def spin():
        nonlocal count
        while not done.is_set():
            count += 1

    th = threading.Thread(target=spin)
    th.start()
    time.sleep(0.05)
    try:
        before = count
        start = time.monotonic()
        ns["long_call"]()
        elapsed = time.monotonic() - start
        during = count - before
    finally:
        done.set()
        th.join()
    # A thread that spins on a free GIL counts millions per second; with the
    # GIL held it would count hardly at all.
    assert elapsed > 0.2
    assert during > 100000 * elapsed, (during, elapsed)


def test_concurrent_calls_from_threads_give_the_bits_of_one_call(curves):
    t, y = curves
    big = np.tile(y.reshape(-1, t.size), (100, 1))
    want = gmsmooth.smooth(t, big, deriv=1)
    s = gmsmooth.Smoother(t, deriv=1)
    got = [None] * 6

    def work(k):
        got[k] = (s.smooth(big) if k % 2 else gmsmooth.smooth(t, big, deriv=1, workers=k + 1)).estimate

    threads = [threading.Thread(target=work, args=(k,)) for k in range(6)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert all(same_bits(g, want.estimate) for g in got)


# --- interpreter exit with calls running -------------------------------------

# Daemon threads inside calls while the interpreter exits: the case
# (8 threads, one core thread each), run 20 times side by side.
EXIT_WITH_DAEMONS = """
import atexit, threading, time, warnings
import numpy as np
def late():  # registered before gmsmooth, so it runs after gmsmooth's own exit function
    r = gmsmooth.smooth(t[:300], y[:300], x, workers=2)
    print("late call", r.estimate.shape, flush=True)
atexit.register(late)
import gmsmooth
warnings.simplefilter("ignore")
t = np.linspace(0, 1, 100_000); y = np.sin(5*t) + np.cos(40*t); x = np.linspace(0, 1, 100)
s = gmsmooth.Smoother(t, x, deriv=1, se=True, info=True)
def loop():
    while True: {call}
for _ in range(8): threading.Thread(target=loop, daemon=True).start()
time.sleep(0.4)
"""

EXIT_CALLS = {
    "smooth on one thread each": ("gmsmooth.smooth(t, y, x, workers=1)", 20),
    "smooth on threads of its own": ("gmsmooth.smooth(t, np.stack([y] * 4), x, workers=3)", 5),
    "one Smoother for all": ("s.smooth(y)", 5),
    "a Smoother made for each call": ("gmsmooth.Smoother(t[::-1], x).smooth(y[::-1])", 5),
}


@pytest.mark.parametrize("call, runs", EXIT_CALLS.values(), ids=EXIT_CALLS.keys())
def test_the_interpreter_exits_cleanly_with_daemon_threads_in_calls(call, runs):
    # Without care, a thread leaving the core after the interpreter began to
    # finalize was ended inside the call's frames: "terminate called without
    # an active exception", exit code 134. The main thread still calls
    # gmsmooth from a later exit function.
    child = textwrap.dedent(EXIT_WITH_DAEMONS).format(call=call)
    procs = [subprocess.Popen([sys.executable, "-c", child], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True) for _ in range(runs)]
    try:
        results = [(p.communicate(timeout=120), p.returncode) for p in procs]
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
    for (out, err), code in results:
        assert code == 0 and "terminate" not in err, (code, err)
        assert out.splitlines() == ["late call (100,)"], out + err


# --- the same bits as the MEX function --------------------------------------

MEX_DIR = os.environ.get("GMSMOOTH_TEST_MEX_DIR", "")
OCTAVE = shutil.which("octave-cli")
have_mex = bool(OCTAVE) and os.path.exists(os.path.join(MEX_DIR, "gmsmooth.mex"))


def _cases():
    rng = np.random.default_rng(11)
    t = np.sort(rng.uniform(10.0, 12.0, 90))
    t[20:24] = t[20]  # a group of ties
    y = np.cos(2 * t) + 0.3 * rng.standard_normal((5, 90))
    y[1, ::7] = np.nan
    y[4, 2:] = np.nan  # too few observations
    x = np.r_[9.5, np.linspace(10.0, 12.0, 30)[::-1], 11.0, 11.0, np.nan, 12.5]
    bw = np.array([0.3, 0.0, -1.0, 0.2, 0.5])
    return [(t, y, x, d, b) for d in (0, 1, 2) for b in (None, bw)] + [(t, y[2], t, 1, None)]


@pytest.mark.skipif(not have_mex, reason="needs octave-cli and build/octave/gmsmooth.mex")
def test_same_bits_as_the_mex_function(tmp_path):
    cases = _cases()
    script = [f"addpath('{MEX_DIR}');", "warning('off', 'all');"]
    for k, (t, y, x, d, b) in enumerate(cases):
        y2 = np.atleast_2d(y)
        for name, a in (("t", t), ("y", y2), ("x", x), ("b", b)):
            if a is not None:
                np.ascontiguousarray(a, dtype="<f8").tofile(tmp_path / f"{k}_{name}.bin")
        rd = lambda name, shape: (f"{name} = reshape(fread(fopen('{tmp_path}/{k}_{name}.bin'), Inf, "
                                  f"'double', 0, 'l'), {shape});")
        script += [rd("t", "1, []"), rd("x", "1, []"),
                   f"y = reshape(fread(fopen('{tmp_path}/{k}_y.bin'), Inf, 'double', 0, 'l'), "
                   f"{y2.shape[1]}, {y2.shape[0]})';"]
        call = f"gmsmooth(t, y, x, {d})"
        if b is not None:
            script.append(rd("b", "[], 1"))
            call = f"gmsmooth(t, y, x, {d}, b)"
        script += [f"[e, w, s, i] = {call};",
                   f"f = fopen('{tmp_path}/{k}_out.bin', 'w'); "
                   "fwrite(f, [e(:); w(:); s(:); i.bwse(:); i.bwlogsd(:)], 'double', 0, 'l'); fclose(f);"]
    script.append("fclose('all');")
    env = dict(os.environ, XDG_DATA_HOME=str(tmp_path / "no-user-data"))
    subprocess.run([OCTAVE, "--no-history", "--no-gui", "--eval", "\n".join(script)],
                   check=True, env=env, timeout=120, capture_output=True)
    for k, (t, y, x, d, b) in enumerate(cases):
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", gmsmooth.GmsmoothWarning)
            # The MEX function's bandwidth <= 0 (the plug-in rule) is NaN in Python.
            pb = None if b is None else np.where(b > 0, b, np.nan)
            r = gmsmooth.smooth(t, y, x, deriv=d, bandwidth=pb, se=True, info=True)
            plain = gmsmooth.smooth(t, y, x, deriv=d, bandwidth=pb, se=True)
        m = np.atleast_2d(y).shape[0]
        out = np.fromfile(tmp_path / f"{k}_out.bin", dtype="<f8")
        p = x.size
        # MATLAB's column-major m x p matrices est and se, the m bandwidths
        # between them, then info.bwse (m x p) and info.bwlogsd (m).
        est = out[: m * p].reshape(p, m).T
        bw = out[m * p: m * p + m]
        se = out[m * p + m: 2 * m * p + m].reshape(p, m).T
        bwse = out[2 * m * p + m: 3 * m * p + m].reshape(p, m).T
        bwlogsd = out[3 * m * p + m:]
        for got in (r, plain):
            assert same_bits(np.atleast_2d(got.estimate), est), k
            assert same_bits(np.atleast_1d(got.bandwidth), bw), k
            assert same_bits(np.atleast_2d(got.se), se), k
        assert same_bits(np.atleast_2d(r.bwse), bwse), k
        assert same_bits(np.atleast_1d(r.info.bwlogsd), bwlogsd), k


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_a_forked_child_smooths_without_the_parents_threads(curves):
    t, y = curves
    big = np.tile(y.reshape(-1, t.size), (200, 1))
    s = gmsmooth.Smoother(t)
    want = s.smooth(big).estimate
    gmsmooth.smooth(t, big)  # the module's threads are running too
    pid = os.fork()
    if pid == 0:  # the child: both kept sets of threads are gone here
        ok = same_bits(gmsmooth.smooth(t, big).estimate, want) and same_bits(s.smooth(big).estimate, want)
        os._exit(0 if ok else 1)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        time.sleep(0.05)
    else:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        pytest.fail("the forked child hung")
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0


def test_calls_of_any_thread_counts_run_side_by_side(monkeypatch):
    # Calls from Python threads, each asking for its own thread count, run
    # at once: the time they spend in the core, added up, exceeds the wall
    # time only when they overlap.
    from gmsmooth import _api
    core = _api._core
    seconds = []

    class Timed:
        def __getattr__(self, name):
            return getattr(core, name)

        def smooth(self, *args):
            start = time.monotonic()
            out = core.smooth(*args)
            seconds.append(time.monotonic() - start)
            return out

    monkeypatch.setattr(_api, "_core", Timed())
    t = np.linspace(0.0, 1.0, 100)
    y = np.sin(6 * t) + 0.1 * np.random.default_rng(2).standard_normal((400, 100))
    threads = [threading.Thread(target=gmsmooth.smooth, args=(t, y), kwargs=dict(deriv=1, workers=1 + k % 3))
               for k in range(8)]
    start = time.monotonic()
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert len(seconds) == 8
    assert sum(seconds) > 1.5 * (time.monotonic() - start), seconds


def test_a_signal_handler_that_smooths_during_a_call_does_not_hang():
    # The handler runs inside the call's interrupt check, on the thread of
    # the call, and makes calls of its own (another thread count, and the
    # same Smoother): each runs on threads of its own, and the outer call
    # goes on to its end with its own bits.
    child = textwrap.dedent(LONG_CALL) + textwrap.dedent("""
        import signal
        y = y[:3000]
        s = gmsmooth.Smoother(t, deriv=1, se=True, workers=2)
        inner = []
        def handler(signum, frame):
            inner.append(gmsmooth.smooth(t, y[:5], deriv=1, workers=1).estimate)
            inner.append(s.smooth(y[:5]).se)
        want = s.smooth(y)
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.1, 0.1)
        got = s.smooth(y)
        signal.setitimer(signal.ITIMER_REAL, 0)
        same = lambda a, b: np.array_equal(a.view(np.uint64), b.view(np.uint64))
        print(len(inner) >= 2, same(got.se, want.se), same(inner[0], want.estimate[:5]),
              same(inner[1], want.se[:5]), flush=True)
    """)
    out = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, timeout=120)
    assert out.stdout.split() == ["True"] * 4, out.stdout + out.stderr
