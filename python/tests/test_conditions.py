"""Warnings by category, once per call, filterable; errors by class, naming
the argument."""

import re
import warnings

import numpy as np
import pytest

import gmsmooth


def _noisy(m, n=60, seed=1):
    t = np.linspace(0.0, 1.0, n)
    return t, np.sin(4 * t) + 0.1 * np.random.default_rng(seed).standard_normal((m, n))


def _all_nan_first(y):
    y = y.copy()
    y[0, 1:] = np.nan
    return y


# A design with a gap wider than a window of 0.05: data free of noise keep
# the cells near the gap apart, so a window at 0.35 holds one observation.
_GAP = np.r_[np.linspace(0, 0.2, 30), np.linspace(0.8, 1, 30)]

# Two points of 50 ties, and three of 10.
_TWO = np.repeat([0.0, 1.0], 50)
_THREE = np.repeat([0.0, 0.5, 1.0], 10) + 0.0
# Six ages of a growth curve: no window at an end holds both 5 of them
# (korder + 2 for a velocity) and at most 3.
_AGES = np.array([3.0, 5.0, 10.0, 15.0, 20.0, 25.0])
_SIZES = np.array([4.51, 10.89, 28.72, 41.74, 52.70, 60.92])

# (what is passed, the category, a piece of its text)
WARNING_CASES = [
    (lambda t, y: dict(t=t, y=y, x=[-0.5, 0.5]), gmsmooth.ExtrapolationWarning,
     r"beyond the data on the left \(curves 0, 1, 2 and 97 more\)"),
    (lambda t, y: dict(t=t, y=y[:2], x=[0.5, 1.5]), gmsmooth.ExtrapolationWarning,
     r"on the right \(curves 0 and 1\)"),
    (lambda t, y: dict(t=t, y=_all_nan_first(y)), gmsmooth.MissingDataWarning,
     r"^fewer than 3 distinct design points among the usable \(not NaN\) observations \(curve 0\); the "
     r"estimates and the bandwidth are NaN$"),
    (lambda t, y: dict(t=_TWO, y=2 * _TWO, deriv=1), gmsmooth.MissingDataWarning,
     r"^fewer than 4 distinct design points among the usable \(not NaN\) observations; the estimates"),
    (lambda t, y: dict(t=[0.0, 0.0, 1.0], y=[1.0, 2.0, 3.0], x=[0.0, 0.5, 1.0], deriv=1),
     gmsmooth.MissingDataWarning, r"^fewer than 4 distinct"),
    # A given bandwidth for one curve, a chosen one for the other: each has
    # fewer than the larger need.
    (lambda t, y: dict(t=_THREE, y=np.vstack([_THREE, -_THREE]), deriv=2, bandwidth=[0.3, np.nan]),
     gmsmooth.MissingDataWarning, r"^fewer than 5 distinct .* \(curves 0 and 1\); their estimates and bandwidths"),
    (lambda t, y: dict(t=np.arange(100.0), y=2.0 * np.arange(100.0), x=[50.0]), gmsmooth.ZeroVarianceWarning,
     r"residual variance is 0"),
    (lambda t, y: dict(t=np.r_[np.zeros(54), np.linspace(0.5, 1, 6)], y=y[0]),
     gmsmooth.SparseIntervalWarning, r"fewer than 10 %"),
    (lambda t, y: dict(t=t, y=y[:2], bandwidth=[1e-6, 0.1]), gmsmooth.BandwidthClampedWarning,
     r"\(curve 0\); it is set to the lower bound"),
    (lambda t, y: dict(t=t, y=y[:2], bandwidth=[1e-6, 100.0]), gmsmooth.BandwidthClampedWarning,
     r"\(curves 0 and 1\); it is set to the lower or the upper bound"),
    (lambda t, y: dict(t=t[:5], y=np.sin(3 * t[:5]) + 0.05 * np.cos(77.0 * np.arange(1, 6)), deriv=2),
     gmsmooth.BandwidthAtBoundWarning, r"ends at its lower bound"),
    (lambda t, y: dict(t=_GAP, y=np.vstack([np.sin(_GAP), np.cos(_GAP)]), x=[0.35], deriv=1, bandwidth=0.05),
     gmsmooth.WindowInOneCellWarning, r"gap of the design wider than the window \(curves 0 and 1\)"),
    (lambda t, y: dict(t=_AGES, y=np.vstack([_SIZES, 2 * _SIZES]), x=[3.0, 14.0, 25.0], deriv=1),
     gmsmooth.UnreliableEndWarning, r"^derivative estimates near an end of the data are unreliable, on both "
     r"sides \(curves 0 and 1\): the window there holds fewer than korder \+ 2 design points or more than half"),
    # Zones of 5 and 3.5 (bandwidth 6), 9 and 7.5 (10): 22 is in both right
    # zones, 11 in the second curve's left one.
    (lambda t, y: dict(t=_AGES, y=np.vstack([_SIZES, _SIZES]), x=[11.0, 22.0], deriv=1, bandwidth=[6.0, 10.0]),
     gmsmooth.UnreliableEndWarning, r"unreliable, on one side or both, depending on the curve \(curves 0 and 1\)"),
]


@pytest.mark.parametrize("args, category, text", WARNING_CASES)
def test_each_condition_warns_once_by_its_category(args, category, text):
    t, y = _noisy(100)
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        gmsmooth.smooth(**args(t, y))
    mine = [w for w in seen if issubclass(w.category, category)]
    assert len(mine) == 1, [str(w.message) for w in seen]
    assert issubclass(category, gmsmooth.GmsmoothWarning)
    assert category.identifier.startswith("gmsmooth:")
    assert re.search(text, str(mine[0].message)), str(mine[0].message)
    assert mine[0].filename == __file__  # points at the caller's line


def test_warnings_are_filtered_by_category():
    t, y = _noisy(5)
    with warnings.catch_warnings():
        warnings.simplefilter("error", gmsmooth.ExtrapolationWarning)
        with pytest.raises(gmsmooth.ExtrapolationWarning):
            gmsmooth.smooth(t, y, [2.0])
        warnings.simplefilter("ignore", gmsmooth.GmsmoothWarning)
        with warnings.catch_warnings(record=True) as seen:
            gmsmooth.smooth(t, y, [2.0])
        assert seen == []


@pytest.mark.parametrize("axis", [-1, 1])  # along the middle axis, with parts, the curves go in as 2 parts
def test_n_dimensional_batches_name_curves_by_index(axis, parts):
    t, y = _noisy(6)
    y = y.reshape(2, 3, -1).copy()
    y[1, 2, 2:] = np.nan  # 2 usable observations: too few
    y[0, 1, :30] = np.nan  # data on the right half only
    y = np.ascontiguousarray(np.moveaxis(y, -1, axis))
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        r = gmsmooth.smooth(t, y, [0.2, 0.9], axis=axis)
    texts = {w.category: str(w.message) for w in seen}
    assert len(seen) == 2
    assert "(curve (1, 2))" in texts[gmsmooth.MissingDataWarning]
    assert "on the left (curve (0, 1))" in texts[gmsmooth.ExtrapolationWarning]
    r = np.moveaxis(r.estimate, axis, -1)
    assert np.isnan(r[1, 2]).all() and np.isfinite(r[:1]).all()


# 150 000 short curves side by side, which the core runs in blocks of 2**16
# curves: (the curves with too few observations, the curves with data on
# the right half only, the texts' lists of curves for each).
MANY_CURVES = {
    "every curve": (slice(None), [], "(curves 0, 1, 2 and 149997 more)", None),
    "around a block's end": ([65535, 65536, 140000], [70000], "(curves 65535, 65536 and 140000)",
                             "(curve 70000)"),
    "one in a later block first": ([131072, 149999], [4, 65536, 65537, 100000], "(curves 131072 and 149999)",
                                   "(curves 4, 65536, 65537 and 1 more)"),
}


@pytest.mark.parametrize("few, right, few_text, right_text", MANY_CURVES.values(), ids=MANY_CURVES.keys())
def test_the_warnings_of_many_curves_count_them_all_and_name_the_first(few, right, few_text, right_text):
    t = np.linspace(0.0, 1.0, 6)
    y = np.tile(np.array([1.0, 2.0, 0.0, 1.0, 3.0, 2.0]), (150_000, 1))
    y[few, 2:] = np.nan
    y[right, :2] = np.nan
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        gmsmooth.smooth(t, y, [0.1], bandwidth=0.25, workers=4)
    texts = [(w.category, str(w.message)) for w in seen]
    want = [(gmsmooth.MissingDataWarning, few_text)]
    if right_text:  # the kinds in the order of their first curves
        extrapolation = (gmsmooth.ExtrapolationWarning, "on the left " + right_text)
        want = [want[0], extrapolation] if min(few) < min(right) else [extrapolation, want[0]]
    assert len(texts) == len(want), texts
    for (category, text), (want_category, piece) in zip(texts, want):
        assert category is want_category and piece in text, text


def test_a_bad_thread_setting_warns(monkeypatch):
    t, y = _noisy(2)
    monkeypatch.setenv("GMSMOOTH_NUM_THREADS", "many")
    with pytest.warns(gmsmooth.NumThreadsWarning, match="GMSMOOTH_NUM_THREADS"):
        gmsmooth.smooth(t, y)


T = np.linspace(0.0, 1.0, 20)
Y = np.ones((3, 20))

# (arguments, the class, a piece of the text)
ERROR_CASES = [
    (dict(t=np.ones((2, 10)), y=Y), gmsmooth.BadTError, r"1-D .* shape \(2, 10\)"),
    (dict(t=[0.0, 1.0], y=[1.0, 2.0]), gmsmooth.BadTError, "at least 3"),
    (dict(t=np.r_[T[:5], np.nan, T[6:]], y=Y), gmsmooth.BadTError, r"t\[5\] is nan but y\[0, 5\] is 1.0"),
    # Curves along the middle axis; column 5 missing in the first curves only.
    (dict(t=np.r_[T[:5], np.nan, T[6:]], y=np.where((np.arange(20) == 5) & (np.arange(3) == 0)[:, None], np.nan,
                                                    Y)[:, :, None].repeat(2, 2), axis=1),
     gmsmooth.BadTError, r"t\[5\] is nan but y\[1, 5, 0\] is 1.0"),

    (dict(t=np.zeros(20), y=Y), gmsmooth.BadTError, "all its points equal"),
    (dict(t=T + 1j, y=Y), gmsmooth.ArgumentTypeError, "t must hold real numbers .* complex"),
    (dict(t=np.arange(20).astype("datetime64[D]"), y=Y), gmsmooth.ArgumentTypeError, "timedelta64"),
    (dict(t=T, y=np.ones((20, 3))), gmsmooth.BadYError, r"shape \(20, 3\).*pass axis=0"),
    (dict(t=T, y=np.r_[np.ones(19), np.inf]), gmsmooth.BadYError, "must not contain inf"),
    (dict(t=T, y=np.array(["a"] * 20)), gmsmooth.ArgumentTypeError, "y must hold real numbers"),
    (dict(t=T, y=Y, axis=2), gmsmooth.BadAxisError, "axis 2 is out of bounds"),
    (dict(t=T, y=Y, axis=1.0), gmsmooth.ArgumentTypeError, "axis must be an int"),
    (dict(t=T, y=Y, x=[]), gmsmooth.BadXError, "at least one output point"),
    (dict(t=T, y=Y, deriv=3), gmsmooth.BadDerivError, "deriv must be 0, 1 or 2; got 3"),
    (dict(t=T, y=Y, deriv=1.0), gmsmooth.ArgumentTypeError, "deriv must be an int"),
    (dict(t=T, y=Y, order=3), gmsmooth.BadOrderError, r"plug-in rule for deriv=0 \(2 or 4\); got 3"),
    (dict(t=T, y=Y, deriv=1, order=4), gmsmooth.BadOrderError, r"for deriv=1 \(3 or 5\); got 4"),
    (dict(t=T, y=Y, deriv=2, order=8), gmsmooth.BadOrderError, r"for deriv=2 \(4 or 6\); got 8"),
    (dict(t=T, y=Y, order="best"), gmsmooth.BadOrderError, "'auto' or a kernel order"),
    (dict(t=T, y=Y, order=4.0), gmsmooth.ArgumentTypeError, "order must be 'auto' or an int"),
    (dict(t=T, y=Y, order=True), gmsmooth.ArgumentTypeError, "order must be 'auto' or an int"),
    (dict(t=T, y=Y, bandwidth=[0.1, 0.2]), gmsmooth.BadBandwidthError, r"shape \(3,\) .* got shape \(2,\)"),
    (dict(t=T, y=Y, bandwidth=np.inf), gmsmooth.BadBandwidthError, "positive and finite .* bandwidth is inf"),
    # A bandwidth <= 0 is an error in Python (NaN asks for the plug-in rule).
    (dict(t=T, y=Y, bandwidth=[0.2, np.nan, -1.0]), gmsmooth.BadBandwidthError,
     r"None lets the plug-in rule choose every curve's bandwidth, NaN one curve's\); bandwidth\[2\] is -1.0"),
    (dict(t=T, y=Y, bandwidth=0.0), gmsmooth.BadBandwidthError, r"bandwidth is 0.0"),
    (dict(t=T, y=Y, se=1), gmsmooth.BadSeError, "se must be True or False"),
    (dict(t=T, y=Y, workers=0), gmsmooth.BadWorkersError, "positive int or -1"),
    (dict(t=T, y=Y, bandwidth=np.ma.masked_array([0.1], mask=[True])), gmsmooth.BadBandwidthError, "masked"),
    (dict(t=[[0.0, 1.0], [2.0]], y=Y), gmsmooth.ArgumentTypeError, "t must be an array of real numbers"),
    (dict(t=np.tile([0.0, 1.0], (3, 1)), y=np.ones((3, 2)), x=[0.5]), gmsmooth.BadTError,
     "at least 3 design points per curve along axis -1; got 2"),
    # Curve 1 has 3 equal points of t; curve 0 two equal ones and NaN (too few
    # to estimate: no error of its own).
    (dict(t=np.array([[0.0, 0.0, np.nan, np.nan], [1.0, 1.0, 1.0, np.nan]]),
          y=np.array([[1.0, 1.0, np.nan, np.nan], [1.0, 1.0, 1.0, np.nan]]), x=[0.5]),
     gmsmooth.BadTError, r"those of curve \(1\) are"),
]


# Where longdouble is wider than float64: a finite value beyond float64's
# range is named as such, not as the inf it would become.
_BIG = np.longdouble("1e400")
_WIDE = np.isfinite(_BIG)
ERROR_CASES += [
    (dict(t=T, y=np.where(np.arange(20) == 3, -_BIG, Y.astype(np.longdouble))), gmsmooth.BadYError,
     r"fit in double precision .* y\[0, 3\] is -1e\+400 \(float\d+\), which overflows"),
    (dict(t=np.where(np.arange(20) == 4, _BIG, T.astype(np.longdouble)), y=Y), gmsmooth.BadTError,
     r"t\[4\] is 1e\+400 \(float\d+\)"),
    (dict(t=T, y=Y, x=np.array([0.5, _BIG])), gmsmooth.BadXError, r"x\[1\] is 1e\+400 \(float\d+\)"),
    (dict(t=T, y=Y, bandwidth=_BIG), gmsmooth.BadBandwidthError, r"bandwidth is 1e\+400 \(float\d+\)"),
] if _WIDE else []


@pytest.mark.parametrize("args, cls, text", ERROR_CASES)
def test_bad_arguments_raise_their_class_naming_the_argument(args, cls, text):
    with pytest.raises(cls, match=text) as info:
        gmsmooth.smooth(**args)
    assert isinstance(info.value, gmsmooth.GmsmoothError)
    assert isinstance(info.value, (ValueError, TypeError))
    assert info.value.identifier.startswith("gmsmooth:")


def test_a_fault_in_a_later_part_of_the_batch_is_named_by_its_index_into_y():
    # y's curves do not merge into one view (a slice along the middle axis),
    # and each of its two parts is too big to copy: the core sees them one
    # after the other, and the fault in the second part's curve 4 is curve
    # (1, 4) of y. t is NaN at point 5, where only that curve has a value.
    n = 180_000
    t = np.linspace(0.0, 1.0, n)
    t[5] = np.nan
    base = np.full((2, 7, n), np.nan)
    base[..., :5] = 1.0
    base[..., 6:] = 1.0
    base[1, 4, 5] = 2.0
    with pytest.raises(gmsmooth.BadTError, match=r"t\[5\] is nan but y\[1, 4, 5\] is 2.0"):
        gmsmooth.smooth(t, base[:, :6], [0.5], bandwidth=0.1)
    tm = np.broadcast_to(t, (2, 6, n)).copy()
    tm[0, 2, 7] = np.inf
    with pytest.raises(gmsmooth.BadTError, match=r"t\[0, 2, 7\] is inf where y\[0, 2, 7\] is 1.0"):
        gmsmooth.smooth(tm, np.where(np.isnan(tm), np.nan, 1.0), [0.5], bandwidth=0.1)


def test_each_error_the_core_may_return_maps_to_the_class_of_its_identifier():
    from gmsmooth import _errors
    for ident, cls in _errors.CORE_ERRORS.items():
        assert cls.identifier == ident, cls
    with pytest.raises(gmsmooth.BadSeError) as info:
        gmsmooth.smooth(T, Y, se=1)
    assert isinstance(info.value, (TypeError, gmsmooth.ArgumentTypeError)) and info.value.argument == "se"
    assert info.value.identifier == "gmsmooth:badSe"


def test_smoother_checks_its_design_once_and_each_batch():
    with pytest.raises(gmsmooth.BadTError):
        gmsmooth.Smoother([0.0, 1.0])
    s = gmsmooth.Smoother(T)
    with pytest.raises(gmsmooth.BadYError, match="along axis 0"):
        s.smooth(np.ones((3, 21)), axis=0)


def test_unreliable_end_zones_in_info():
    # The window [s(0), s(0) + 2 h] at the left end, s(0) = 1.5 t(1) - 0.5 t(2)
    # = 2, holds 3 of the 6 ages for h = 6 and 5 for h = 10; on the right,
    # s(n) = 27.5, 2 and 4: all unreliable, zones s(0) + h - t(1) and
    # t(n) - (s(n) - h) wide. The curve itself has none.
    y = np.vstack([_SIZES, _SIZES])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", gmsmooth.UnreliableEndWarning)
        r = gmsmooth.smooth(_AGES, y, [14.0], deriv=1, bandwidth=[6.0, 10.0], info=True)
    np.testing.assert_allclose(r.info.unreliable_left, [5.0, 9.0], rtol=1e-13)
    np.testing.assert_allclose(r.info.unreliable_right, [3.5, 7.5], rtol=1e-13)
    r0 = gmsmooth.smooth(_AGES, y, [14.0], bandwidth=6.0, info=True)
    assert (r0.info.unreliable_left == 0).all() and (r0.info.unreliable_right == 0).all()
    # A long smooth curve's velocity has reliable ends and no warning.
    t = np.linspace(0.0, 1.0, 400)
    yl = np.sin(3 * t) + 0.05 * np.random.default_rng(3).standard_normal(400)
    with warnings.catch_warnings():
        warnings.simplefilter("error", gmsmooth.UnreliableEndWarning)
        r = gmsmooth.smooth(t, yl, [0.0, 0.5, 1.0], deriv=1, info=True)
    assert r.info.unreliable_left == 0 and r.info.unreliable_right == 0
