"""Fork while a call runs: a child forked from a signal handler during the
call finishes the call it inherited on its own thread, with the bits the
parent gets, and can smooth again; a fork from another thread leaves the
call alone. Each case runs in an interpreter of its own under a time limit,
so that a hang fails the test instead of stopping the suite."""

import os
import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")

# The child's exit status: 3 when it finished with the bits of a call on
# one thread (and smooths again with them), 4 with other bits, 5 when the
# call failed with a gmsmooth error; a child that hangs is killed.
COMMON = """
import os, signal, sys, threading, time, warnings
import numpy as np, gmsmooth
warnings.simplefilter("ignore")
t = np.linspace(0, 1, 3_000_000); y = np.sin(5 * t); x = np.linspace(0, 1, 400)
want = gmsmooth.smooth(t, y, x, workers=1)
def same(r):
    return (np.array_equal(r.estimate.view(np.uint64), want.estimate.view(np.uint64))
            and np.float64(r.bandwidth).view(np.uint64) == np.float64(want.bandwidth).view(np.uint64))
def child_ends(call):
    try:
        r = call()
    except gmsmooth.GmsmoothError:
        os._exit(5)
    os._exit(3 if same(r) and same(gmsmooth.smooth(t, y, x)) else 4)
def parent_reports(pid):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            print("child", os.waitstatus_to_exitcode(status), flush=True)
            return
        time.sleep(0.02)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    print("child hung", flush=True)
"""

# The fork in a handler of SIGALRM, which the interpreter runs on the
# calling thread from the call's interrupt check.
IN_HANDLER = COMMON + """
pids = []
signal.signal(signal.SIGALRM, lambda s, f: pids.append(os.fork()))
signal.setitimer(signal.ITIMER_REAL, float(sys.argv[1]))
r = gmsmooth.smooth(t, y, x)
if pids and pids[0] == 0:
    child_ends(lambda: r)
print("parent", same(r), flush=True)
parent_reports(pids[0])
"""

# The fork on the main thread while another thread's call runs (os.fork,
# or a multiprocessing pool that forks its workers).
BESIDE = COMMON + """
import multiprocessing
got = []
caller = threading.Thread(target=lambda: got.append(gmsmooth.smooth(t, y, x)))
caller.start()
time.sleep(float(sys.argv[1]))
if sys.argv[2] == "fork":
    pid = os.fork()
    if pid == 0:
        child_ends(lambda: gmsmooth.smooth(t, y, x))
    caller.join()
    print("parent", same(got[0]), flush=True)
    parent_reports(pid)
else:
    with multiprocessing.get_context("fork").Pool(2) as pool:
        ok = [same(r) for r in pool.starmap(gmsmooth.smooth, [(t, y, x)] * 2)]
    caller.join()
    print("parent", same(got[0]), flush=True)
    print("child", 3 if all(ok) else 4, flush=True)
"""


def run(script, *args):
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(script), *map(str, args)],
                         capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return out.stdout.split()


@pytest.mark.parametrize("delay", [0.02, 0.05, 0.2])
def test_a_child_forked_in_a_signal_handler_finishes_the_call_it_inherited(delay):
    assert run(IN_HANDLER, delay) == ["parent", "True", "child", "3"]


@pytest.mark.parametrize("how", ["fork", "pool"])
def test_a_fork_beside_a_running_call_leaves_it_alone(how):
    assert run(BESIDE, 0.05, how) == ["parent", "True", "child", "3"]
