import numpy as np
import pytest


def pytest_configure(config):
    # A warning that a test does not expect fails it.
    config.addinivalue_line("filterwarnings", "error::gmsmooth.GmsmoothWarning")


@pytest.fixture
def curves():
    """A design of 120 points with a tie, and 6 noisy curves on it (2 x 3)."""
    rng = np.random.default_rng(7)
    t = np.sort(rng.uniform(0.0, 2.0, 120))
    t[40] = t[41]
    t[0], t[-1] = 0.0, 2.0
    f = np.sin(3.0 * t) + 0.5 * t
    y = f + 0.2 * rng.standard_normal((2, 3, t.size))
    return t, y


def same_bits(a, b):
    """True when a and b hold the same doubles bit for bit (NaN included)."""
    a = np.ascontiguousarray(a, dtype=np.float64)
    b = np.ascontiguousarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


@pytest.fixture(params=[False, True], ids=["small parts copied", "parts of any size"])
def parts(request, monkeypatch):
    """With True, curves whose axes do not merge into one (a C-ordered y
    with the curves along a middle axis) go in as parts over the leading
    axes however few values a part holds; else such small parts are
    copied into one block."""
    if request.param:
        import gmsmooth._api
        monkeypatch.setattr(gmsmooth._api, "_PART_VALUES", 0)
    return request.param
