"""smooth and Smoother: results against the mathematics of the estimates
(constants, invariances under units and origin), the layout of curves along
any axis, missing values, conversions, and the same bits from every route."""

import os
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest

import gmsmooth
from conftest import same_bits


# A constant curve's bandwidth is at its upper bound: the windows at the
# ends hold all the data, which the derivative reports as unreliable ends.
@pytest.mark.parametrize("deriv", [0, 1, 2])
@pytest.mark.filterwarnings("ignore::gmsmooth.UnreliableEndWarning")
def test_constant_data_give_the_constant_and_zero_derivatives(deriv):
    t = np.linspace(-3.0, 5.0, 50)
    y = np.full((4, 50), 7.25)
    r = gmsmooth.smooth(t, y, np.linspace(-3.0, 5.0, 9), deriv=deriv, se=True)
    assert np.all(r.estimate == (7.25 if deriv == 0 else 0.0))
    assert r.se.shape == r.estimate.shape


@pytest.mark.parametrize("deriv", [0, 1, 2])
def test_units_and_origin_change_no_bit(curves, deriv):
    # Powers of two scale exactly and t is a grid of whole numbers, so that
    # y -> 4y, t -> 0.25 t + 2**20 map the results exactly: the estimate of
    # the deriv-th derivative by 4 / 0.25**deriv (plus nothing: b = 0), the
    # bandwidth by 0.25.
    _, y = curves
    t = np.arange(120.0)
    x = np.array([3.0, 50.0, 50.5, 119.0])
    a = gmsmooth.smooth(t, y, x, deriv=deriv, info=True)
    c, d = 0.25, 2.0**20
    b = gmsmooth.smooth(c * t + d, 4.0 * y, c * x + d, deriv=deriv, info=True)
    assert same_bits(b.estimate, a.estimate * 4.0 / c**deriv)
    assert same_bits(b.bandwidth, a.bandwidth * c)
    # The bandwidth's spread is relative; what it adds scales as the estimate.
    assert same_bits(b.info.bwlogsd, a.info.bwlogsd)
    assert same_bits(b.bwse, a.bwse * 4.0 / c**deriv)


def test_every_axis_and_x_shape_give_the_curve_by_curve_results(curves):
    t, y = curves
    x = np.array([[0.1, 1.0, 1.0], [1.9, 0.5, np.nan]])  # repeats, any order, a NaN
    single = [[gmsmooth.smooth(t, y[i, j], x, deriv=1, se=True, info=True) for j in range(3)] for i in range(2)]
    want_est = np.array([[s.estimate for s in row] for row in single])
    want_se = np.array([[s.se for s in row] for row in single])
    want_bwse = np.array([[s.bwse for s in row] for row in single])
    want_bw = np.array([[s.bandwidth for s in row] for row in single])
    assert want_est.shape == (2, 3, 2, 3)
    assert np.isnan(want_est[..., 1, 2]).all()
    for axis in (0, 1, 2, -1):
        yy = np.moveaxis(y, -1, axis)
        r = gmsmooth.smooth(t, yy, x, deriv=1, se=True, axis=axis, info=True)
        a = axis % 3
        assert same_bits(np.moveaxis(r.estimate, (a, a + 1), (2, 3)), want_est), axis
        assert same_bits(np.moveaxis(r.se, (a, a + 1), (2, 3)), want_se), axis
        assert same_bits(np.moveaxis(r.bwse, (a, a + 1), (2, 3)), want_bwse), axis
        assert same_bits(r.bandwidth, want_bw), axis


def _unaligned(a):
    """a's values in memory one byte off the alignment of a double."""
    buf = np.zeros(a.nbytes + 1, dtype=np.uint8)
    u = np.ndarray(a.shape, dtype=np.float64, buffer=buf, offset=1)
    u[...] = a
    return u


# (how y of shape (2, 3, n) is laid out, the axis of the curves then)
LAYOUTS = [
    (lambda y: np.asfortranarray(y), -1),
    (lambda y: np.ascontiguousarray(np.moveaxis(y, -1, 0)), 0),
    (lambda y: np.asfortranarray(np.moveaxis(y, -1, 0)), 0),
    (lambda y: np.repeat(y, 2, axis=1)[:, ::2], -1),  # a stride of 2 curves
    (lambda y: y[::-1, ::-1][::-1, ::-1], -1),  # negative strides, taken back
    (lambda y: np.ascontiguousarray(np.moveaxis(y, -1, 1)), 1),  # axes that do not merge: in parts
    (lambda y: np.asfortranarray(np.moveaxis(y, -1, 1)), 1),
    (lambda y: _unaligned(y), -1),  # a copy
]


@pytest.mark.parametrize("layout, axis", LAYOUTS)
def test_every_layout_of_y_gives_the_bits_of_the_c_ordered_call(curves, layout, axis, parts):
    t, y = curves
    x = np.linspace(0.1, 1.9, 7)
    want = gmsmooth.smooth(t, y, x, deriv=1, se=True, info=True)
    assert want.estimate.flags.c_contiguous and want.se.flags.c_contiguous  # the layout of y
    yy = layout(y)
    r = gmsmooth.smooth(t, yy, x, deriv=1, se=True, axis=axis, info=True)
    assert same_bits(np.moveaxis(r.estimate, axis, -1), want.estimate)
    assert same_bits(np.moveaxis(r.se, axis, -1), want.se)
    assert same_bits(np.moveaxis(r.bwse, axis, -1), want.bwse)
    assert same_bits(r.bandwidth, want.bandwidth)
    # The results in y's layout where y is read in place (Fortran order of
    # 3 axes goes in as parts).
    if parts:
        assert r.estimate.flags.c_contiguous or not yy.flags.c_contiguous
        assert r.se.flags.f_contiguous or not yy.flags.f_contiguous
        assert r.bwse.flags.f_contiguous or not yy.flags.f_contiguous
    # A design per curve in the same layout.
    tm = np.broadcast_to(t, y.shape) * (1.0 + 0.01 * np.arange(3.0))[:, None]
    a = gmsmooth.smooth(tm, y, x)
    b = gmsmooth.smooth(layout(tm), yy, x, axis=axis)
    assert same_bits(np.moveaxis(b.estimate, axis, -1), a.estimate)


def test_unaligned_t_x_and_bandwidths_are_read_as_copies(curves):
    # Arrays unpickled from a buffer (a chunk on a cluster's worker) or built
    # on a byte offset are not aligned for doubles; the core reads doubles.
    t, y = curves
    x = np.linspace(0.1, 1.9, 7)
    bw = np.array([0.2, 0.3])
    want = gmsmooth.smooth(t, y, x, deriv=1, se=True)
    given = gmsmooth.smooth(t, y, x, bandwidth=bw[:, None], se=True)
    for r, w in [(gmsmooth.smooth(_unaligned(t), y, _unaligned(x), deriv=1, se=True), want),
                 (gmsmooth.smooth(t, y, x, bandwidth=_unaligned(bw)[:, None], se=True), given),
                 (gmsmooth.Smoother(_unaligned(t), _unaligned(x), deriv=1, se=True).smooth(y), want)]:
        assert same_bits(r.estimate, w.estimate) and same_bits(r.se, w.se)


def test_a_missing_observation_is_left_out(curves):
    t, y = curves
    y = y[0].copy()
    gone = [0, 17, 41, 119]
    y[1, gone] = np.nan
    keep = np.setdiff1d(np.arange(t.size), gone)
    x = np.linspace(0.2, 1.8, 7)
    r = gmsmooth.smooth(t, y, x, se=True)
    alone = gmsmooth.smooth(t[keep], y[1, keep], x, se=True)
    assert same_bits(r.estimate[1], alone.estimate)
    assert same_bits(r.se[1], alone.se)
    assert r.bandwidth[1] == alone.bandwidth


# The distinct design points each estimate needs: the kernel of order
# deriv + 2 is exact for polynomials of deriv + 2 coefficients, the plug-in
# rule's pilot estimates the (deriv + 2)-th derivative (one point more), and
# no estimate takes fewer than 3.
NEEDS = {(0, False): 3, (1, False): 4, (2, False): 5, (0, True): 3, (1, True): 3, (2, True): 4}


@pytest.mark.parametrize("deriv, given", sorted(NEEDS))
def test_too_few_distinct_design_points_give_nan_with_a_warning(deriv, given):
    # Points in groups of 20 ties on a line: one distinct point fewer than
    # the estimate needs gives NaN everywhere (estimate, se, bandwidth, the
    # info record) with the need in the warning; the points needed give an
    # estimate.
    need = NEEDS[deriv, given]
    bw = 0.3 if given else None
    x = [0.0, 0.5, 1.0]
    for distinct in (need - 1, need):
        t = np.repeat(np.linspace(0.0, 1.0, distinct), 20)
        y = 1.0 + 2.0 * t + 0.05 * np.sin(37.0 * np.arange(t.size))
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            r = gmsmooth.smooth(t, y, x, deriv=deriv, bandwidth=bw, se=True, info=True)
        missing = [str(w.message) for w in seen if w.category is gmsmooth.MissingDataWarning]
        if distinct < need:
            assert missing == [f"fewer than {need} distinct design points among the usable (not NaN) "
                               "observations; the estimates and the bandwidth are NaN"]
            assert np.isnan(r.estimate).all() and np.isnan(r.se).all() and np.isnan(r.bandwidth)
            assert np.isnan(r.info.nobs) and np.isnan(r.info.variance) and r.info.bound == ""
        else:
            assert missing == []
            assert np.isfinite(r.estimate).all() and np.isfinite(r.se).all()


@pytest.mark.parametrize("deriv", [0, 1, 2])
@pytest.mark.filterwarnings("ignore::gmsmooth.UnreliableEndWarning")
def test_a_curve_of_too_few_distinct_points_leaves_the_others_alone(deriv):
    # NaNs that leave one curve two points of a shared t (each point given
    # twice), and a row of a t per curve with two values: that curve is NaN,
    # the others get the bits of calls of their own.
    t = np.repeat(np.linspace(0.0, 1.0, 30), 2)
    y = np.sin(3.0 * t + np.arange(3)[:, None]) + 0.05 * np.cos(41.0 * np.arange(60))
    lost = y.copy()
    lost[1, 2:-2] = np.nan
    tm = np.stack([t, np.repeat([0.0, 1.0], 30), t])
    x = np.array([0.1, 0.5, 0.9])
    for tt, yy in ((t, lost), (tm, y)):
        with pytest.warns(gmsmooth.MissingDataWarning, match=r"\(curve 1\)"):
            r = gmsmooth.smooth(tt, yy, x, deriv=deriv, se=True)
        assert np.isnan(r.estimate[1]).all() and np.isnan(r.se[1]).all() and np.isnan(r.bandwidth[1])
        for k in (0, 2):
            one = gmsmooth.smooth(t, y[k], x, deriv=deriv, se=True)
            assert same_bits(r.estimate[k], one.estimate) and same_bits(r.se[k], one.se), k
            assert same_bits(r.bandwidth[k], one.bandwidth), k


def test_a_point_of_t_missing_in_every_curve_is_left_out(curves):
    t, y = curves
    t, y = t.copy(), y.copy()
    t[17], y[..., 17] = np.nan, np.nan
    keep = np.arange(t.size) != 17
    x = np.linspace(0.2, 1.8, 5)
    assert same_bits(gmsmooth.smooth(t, y, x).estimate, gmsmooth.smooth(t[keep], y[..., keep], x).estimate)


def test_masked_values_count_as_missing(curves):
    t, y = curves
    m = np.ma.masked_array(y[0, 0], mask=np.arange(t.size) % 10 == 3)
    assert same_bits(gmsmooth.smooth(t, m).estimate, gmsmooth.smooth(t, m.filled(np.nan)).estimate)


def test_lists_ints_and_float32_are_converted():
    t = list(range(30))
    y32 = (np.arange(30) % 7).astype(np.float32)
    r = gmsmooth.smooth(t, y32.tolist(), [2, 10])
    assert r.estimate.dtype == np.float64
    assert same_bits(r.estimate, gmsmooth.smooth(np.arange(30.0), y32.astype(np.float64), [2.0, 10.0]).estimate)
    assert same_bits(gmsmooth.smooth(t, y32).estimate, gmsmooth.smooth(t, (np.arange(30) % 7)).estimate)


def test_longdouble_is_converted_and_a_masked_value_is_missing_whatever_it_holds(curves):
    t, y = curves
    wide = y[0, 0].astype(np.longdouble)
    assert same_bits(gmsmooth.smooth(t, wide).estimate, gmsmooth.smooth(t, wide.astype(np.float64)).estimate)
    wide[5] = np.longdouble("1e400")  # beyond float64 where longdouble is wider, but masked
    masked = np.ma.masked_array(wide, mask=np.arange(t.size) == 5)
    want = gmsmooth.smooth(t, np.where(np.arange(t.size) == 5, np.nan, y[0, 0])).estimate
    assert same_bits(gmsmooth.smooth(t, masked).estimate, want)


def test_given_bandwidths_are_used_and_reported(curves):
    t, y = curves
    per = np.array([0.2, 0.3, 0.4])  # broadcast over the first axis of the batch
    r = gmsmooth.smooth(t, y, bandwidth=per)
    assert same_bits(r.bandwidth, np.broadcast_to(per, (2, 3)))
    one = gmsmooth.smooth(t, y[1, 2], bandwidth=0.4)
    assert same_bits(r.estimate[1, 2], one.estimate)
    assert isinstance(one.bandwidth, np.floating) and one.bandwidth == 0.4


def test_a_nan_bandwidth_lets_the_plugin_choose_for_that_curve(curves):
    # NaN is Python's mark for "choose this one" (the MEX function's is a
    # value <= 0, an error here): no warning, the bits of the plug-in call.
    t, y = curves
    chosen = gmsmooth.smooth(t, y[0], info=True)
    given = np.array([np.nan, 0.3, np.nan])
    r = gmsmooth.smooth(t, y[0], bandwidth=given, info=True)
    assert same_bits(r.bandwidth[[0, 2]], chosen.bandwidth[[0, 2]])
    assert same_bits(r.estimate[[0, 2]], chosen.estimate[[0, 2]])
    assert r.bandwidth[1] == 0.3 and r.info.chosen.tolist() == [True, False, True]
    assert np.isnan(given[[0, 2]]).all()  # the caller's array is left alone
    for every in (np.nan, np.full(3, np.nan)):
        e = gmsmooth.smooth(t, y[0], bandwidth=every)
        assert same_bits(e.estimate, chosen.estimate) and same_bits(e.bandwidth, chosen.bandwidth)


def test_a_result_unpacks_and_has_a_short_repr(curves):
    t, y = curves
    r = gmsmooth.smooth(t, y, np.linspace(0, 2, 50))
    est, bw = r
    assert est is r.estimate and bw is r.bandwidth
    est, bw, se = gmsmooth.smooth(t, y, np.linspace(0, 2, 50), se=True, info=True)
    assert se.shape == est.shape == (2, 3, 50)
    with pytest.raises(ValueError):
        est, bw, se = r  # no se to unpack
    text = repr(r)
    lo, hi = np.min(r.bandwidth), np.max(r.bandwidth)
    assert text == (f"SmoothResult(estimate: shape (2, 3, 50), bandwidth: shape (2, 3) from {lo:.4g} to {hi:.4g}, "
                    "se: None, info: None, axis=2)")


def test_smoother_gives_the_bits_of_smooth(curves):
    t, y = curves
    x = np.linspace(0.0, 2.0, 13)
    s = gmsmooth.Smoother(t, x, deriv=2, se=True)
    for batch in (y, y[1], y[:, :2] * 3.0):
        a = s.smooth(batch)
        b = gmsmooth.smooth(t, batch, x, deriv=2, se=True)
        assert same_bits(a.estimate, b.estimate) and same_bits(a.se, b.se)
        assert same_bits(a.bandwidth, b.bandwidth)
    ya = np.moveaxis(y, -1, 0)
    assert same_bits(s.smooth(ya, axis=0).estimate, np.moveaxis(s.smooth(y).estimate, -1, 0))
    import pickle
    copy = pickle.loads(pickle.dumps(s))
    assert same_bits(copy.smooth(y).se, s.smooth(y).se)


@pytest.mark.filterwarnings("ignore::gmsmooth.UnreliableEndWarning")
def test_the_kernel_order_option(curves):
    # The default is 'auto' for the curve and deriv + 2 for derivatives, bit
    # for bit; 'auto' (any case) gives each
    # curve the results of the order it reports in info.korder (order 4's
    # bits at the bandwidth reported, within 1e-6 of order 4's own plug-in
    # bandwidth), through smooth, Smoother and xarray alike.
    t, y = curves
    for deriv in (0, 1, 2):
        a = gmsmooth.smooth(t, y, deriv=deriv, se=True, info=True)
        b = gmsmooth.smooth(t, y, deriv=deriv, se=True, info=True, order="auto" if deriv == 0 else deriv + 2)
        assert same_bits(a.estimate, b.estimate) and same_bits(a.se, b.se) and same_bits(a.bwse, b.bwse)
    yy = np.concatenate([y.reshape(6, -1), np.exp(-0.5 * ((t - 1.2) / 0.06) ** 2)
                         + 0.1 * np.random.default_rng(3).standard_normal((2, t.size))])
    r = gmsmooth.smooth(t, yy, se=True, info=True, order="AUTO")
    assert set(r.info.korder) <= {2.0, 4.0}
    rows = r.info.korder == 2
    g = gmsmooth.smooth(t, yy[rows], se=True, info=True, order=2)
    assert same_bits(r.estimate[rows], g.estimate) and same_bits(r.se[rows], g.se)
    assert same_bits(r.bandwidth[rows], g.bandwidth)
    rows = np.flatnonzero(r.info.korder == 4)
    assert rows.size > 0
    g = gmsmooth.smooth(t, yy[rows], se=True, info=True, order=4)
    np.testing.assert_allclose(r.bandwidth[rows], g.bandwidth, rtol=1e-6)
    np.testing.assert_allclose(r.se[rows], g.se, rtol=1e-6)
    for i in rows:
        f = gmsmooth.smooth(t, yy[i], bandwidth=r.bandwidth[i], order=4)
        assert same_bits(r.estimate[i], f.estimate)
    for deriv, k in ((1, 5), (2, 6)):
        g = gmsmooth.smooth(t, yy, deriv=deriv, se=True, info=True, order=k)
        assert np.all(g.info.korder == k)
        a = gmsmooth.smooth(t, yy, deriv=deriv, se=True, info=True, order="auto")
        for kk in (deriv + 2, k):
            rows = (a.info.korder == kk) & (a.info.korder_ends == kk)
            f = gmsmooth.smooth(t, yy[rows], deriv=deriv, se=True, info=True, order=kk)
            assert same_bits(a.estimate[rows], f.estimate) and same_bits(a.se[rows], f.se)
        # A first derivative given order 5 keeps order 3 near the ends: the
        # bits of order 3 within half its bandwidth of an end, of order 5
        # from one bandwidth on.
        for i in np.flatnonzero(a.info.korder != a.info.korder_ends):
            assert (deriv, a.info.korder[i], a.info.korder_ends[i]) == (1, 5, 3)
            d = np.minimum(t - t[0], t[-1] - t) / a.bandwidth[i]
            for kk, near in ((3, d <= 0.5), (5, d >= 1)):
                f = gmsmooth.smooth(t, yy[i], deriv=1, se=True, order=kk)
                assert same_bits(a.estimate[i, near], f.estimate[near]) and same_bits(a.se[i, near], f.se[near])
    s = gmsmooth.Smoother(t, se=True, info=True, order="auto").smooth(yy)
    assert same_bits(s.estimate, r.estimate) and same_bits(s.info.korder, r.info.korder)
    assert "order" in gmsmooth.smooth.__doc__ and "order" in gmsmooth.Smoother.__doc__


def test_a_shuffled_design_gives_the_bits_of_the_sorted_one(curves):
    # The core sorts t together with the observations (ties in their order).
    t, y = curves
    order = np.random.default_rng(3).permutation(t.size)
    for deriv in (0, 1):
        a = gmsmooth.smooth(t, y, deriv=deriv, se=True)
        b = gmsmooth.smooth(t[order], y[..., order], t, deriv=deriv, se=True)
        assert same_bits(a.estimate, b.estimate) and same_bits(a.se, b.se)
        assert same_bits(a.bandwidth, b.bandwidth)


def test_a_clamped_bandwidth_reports_the_one_used(curves):
    t, y = curves
    with pytest.warns(gmsmooth.BandwidthClampedWarning):
        r = gmsmooth.smooth(t, y, bandwidth=100.0)
    assert (r.bandwidth < 100.0).all()
    # The bound is that curve's own: its bandwidth, given again, is used as it is.
    again = gmsmooth.smooth(t, y[0, 0], bandwidth=float(r.bandwidth[0, 0]))
    assert again.bandwidth == r.bandwidth[0, 0]
    assert np.allclose(again.estimate, r.estimate[0, 0], rtol=0, atol=1e-12)


def test_info_tells_what_each_curve_used(curves):
    t, y = curves
    y = y.copy()
    y[0, 1, 5:9] = np.nan          # 4 observations left out
    y[1, 0, 2:] = np.nan           # too few to estimate
    given = np.array([[np.nan, 0.2, 100.0], [np.nan, 1e-9, 0.3]])  # NaN: chosen
    with pytest.warns(gmsmooth.GmsmoothWarning):
        r = gmsmooth.smooth(t, y, deriv=1, bandwidth=given, info=True)
    i = r.info
    assert r.se is None
    for field in ("bandwidth", "chosen", "bound", "variance", "dof", "korder", "nobs", "refined", "bwlogsd",
                  "unreliable_left", "unreliable_right", "korder_ends", "bandwidth_ends"):
        assert getattr(i, field).shape == (2, 3), field
    assert same_bits(i.bandwidth, r.bandwidth)
    assert i.chosen.tolist() == [[True, False, False], [False, False, False]]
    assert i.bound.tolist() == [["", "", "upper"], ["", "lower", ""]]
    assert i.nobs.tolist()[0] == [120, 116, 120]
    assert np.isnan(i.nobs[1, 0]) and np.isnan(i.variance[1, 0]) and np.isnan(i.dof[1, 0])
    ok = ~np.isnan(i.nobs)
    assert (i.korder[ok] == 3).all() and (i.variance[ok] > 0).all()
    assert (i.dof[ok] > 1).all() and (i.dof[ok] < i.nobs[ok]).all()
    # The bandwidth's spread: predicted for the chosen one only.
    assert 0.0 < i.bwlogsd[0, 0] < 1.0
    assert (i.bwlogsd[ok & ~i.chosen] == 0).all() and np.isnan(i.bwlogsd[1, 0])
    # The same records with se, and from a Smoother.
    with pytest.warns(gmsmooth.GmsmoothWarning):
        b = gmsmooth.Smoother(t, deriv=1, bandwidth=given, se=True, info=True).smooth(y)
    assert same_bits(b.info.dof, i.dof) and (b.info.bound == i.bound).all()
    assert same_bits(b.info.bwlogsd, i.bwlogsd) and same_bits(b.bwse, r.bwse)


@pytest.mark.parametrize("deriv", [0, 1, 2])
def test_bwse_is_the_estimates_slope_in_log_bandwidth_times_its_spread(curves, deriv):
    # bwse = |d est / d log h| * bwlogsd, the slope the central difference of
    # the estimates given the bandwidths bw * 1.05 and bw / 1.05, its square
    # less its own noise (so at most the plain slope's; the MEX tests check
    # the noise term, and the fixture test that Python gives the MEX bits);
    # 0 for a given bandwidth, NaN where the estimate is.
    t, y = curves
    y = y.copy()
    y[1, 2, 2:] = np.nan  # too few observations
    x = np.array([0.1, 0.7, 1.0, np.nan, 1.6, 1.9])
    with pytest.warns(gmsmooth.MissingDataWarning):
        r = gmsmooth.smooth(t, y, x, deriv=deriv, se=True, info=True)
        given = gmsmooth.smooth(t, y, x, deriv=deriv, bandwidth=np.nan_to_num(r.bandwidth, nan=0.5),
                                info=True)
    assert r.bwse.shape == r.estimate.shape and r.info.bwlogsd.shape == (2, 3)
    assert same_bits(np.isnan(r.bwse), np.isnan(r.estimate)) and np.isnan(r.bwse[..., 3]).all()
    assert np.isnan(r.info.bwlogsd[1, 2]) and np.isnan(r.bwse[1, 2]).all()
    assert (given.info.bwlogsd[r.info.chosen] == 0).all()
    assert (given.bwse[r.info.chosen][:, ~np.isnan(x)] == 0).all()
    for c in zip(*np.nonzero(r.info.chosen)):
        bw, sd = r.bandwidth[c], r.info.bwlogsd[c]
        assert 0.0 < sd < 1.0, c
        # The slope of the estimate of the order the curve used (the
        # curve's default 'auto' may take order 4).
        k = int(r.info.korder[c])
        up = gmsmooth.smooth(t, y[c], x, deriv=deriv, bandwidth=bw * 1.05, order=k).estimate
        down = gmsmooth.smooth(t, y[c], x, deriv=deriv, bandwidth=bw / 1.05, order=k).estimate
        slope = np.abs(up - down) / np.log(1.05**2)
        ok = ~np.isnan(x)
        assert (r.bwse[c][ok] <= slope[ok] * sd * (1 + 1e-9)).all(), c
    assert (r.bwse[r.info.chosen] > 0).any()


def test_one_design_per_curve_gives_each_curve_its_own_call(curves):
    # Rows in other units and origins, a NaN point (with its observation
    # missing) and a row in no order: each curve as if smoothed alone.
    t, y = curves
    y = y.reshape(-1, t.size)[:3].copy()
    tm = np.stack([t, 1000.0 + 3.0 * t, t[::-1] * 0.5])
    tm[0, 7] = np.nan
    y[0, 7] = np.nan
    x = np.linspace(0.2, 1.0, 9)
    with pytest.warns(gmsmooth.ExtrapolationWarning):
        r = gmsmooth.smooth(tm, y, x, deriv=1, se=True, info=True)
    for k in range(3):
        keep = ~np.isnan(tm[k])
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", gmsmooth.ExtrapolationWarning)
            one = gmsmooth.smooth(tm[k, keep], y[k, keep], x, deriv=1, se=True)
        assert same_bits(r.estimate[k], one.estimate) and same_bits(r.se[k], one.se), k
        assert same_bits(r.bandwidth[k], one.bandwidth), k
    # t along another axis goes with y's layout.
    with pytest.warns(gmsmooth.ExtrapolationWarning):
        ra = gmsmooth.smooth(tm.T, y.T, x, deriv=1, axis=0)
    assert same_bits(ra.estimate, r.estimate.T)
    with pytest.raises(gmsmooth.BadTError, match=r"shape \(3, 120\) for y of shape \(2, 120\)"):
        gmsmooth.smooth(tm, y[:2], x)
    with pytest.raises(gmsmooth.BadXError, match="x must be given"):
        gmsmooth.smooth(tm, y)
    bad = tm.copy()
    bad[1, 4] = np.nan
    with pytest.raises(gmsmooth.BadTError, match=r"t\[1, 4\] is nan"), warnings.catch_warnings():
        warnings.simplefilter("ignore", gmsmooth.ExtrapolationWarning)
        gmsmooth.smooth(bad, y, x)


def test_a_smoother_with_one_design_per_curve_gives_the_bits_of_smooth(curves):
    # The curves of y (2 x 3) on designs of their own: stretched, one in
    # reverse order, one with a point missing (NaN in t and y).
    t, y = curves
    tm = t * (1.0 + 0.05 * np.arange(6.0).reshape(2, 3, 1))
    tm[0, 1] = tm[0, 1, ::-1]
    yy = y.copy()
    tm[1, 2, 30], yy[1, 2, 30] = np.nan, np.nan
    x = np.linspace(0.2, 1.8, 5)
    want = gmsmooth.smooth(tm, yy, x, deriv=1, se=True, info=True)
    s = gmsmooth.Smoother(tm, x, deriv=1, se=True, info=True)
    for _ in range(2):  # the laid-out design is kept
        got = s.smooth(yy)
        assert same_bits(got.estimate, want.estimate) and same_bits(got.se, want.se)
        assert same_bits(got.info.dof, want.info.dof)
    # The curves along axis 0 of t and y.
    s0 = gmsmooth.Smoother(np.moveaxis(tm, -1, 0), x, deriv=1)
    assert same_bits(s0.smooth(np.moveaxis(yy, -1, 0), axis=0).estimate, np.moveaxis(want.estimate, -1, 0))
    with pytest.raises(gmsmooth.BadYError, match=r"shape \(2, 3, 120\) of the smoother's t"):
        s.smooth(yy[0])
    with pytest.raises(gmsmooth.BadXError, match="x must be given"):
        gmsmooth.Smoother(tm)
    # No curves: empty results, no design to read.
    e = gmsmooth.Smoother(np.empty((0, 5)), x, se=True).smooth(np.empty((0, 5)))
    assert e.estimate.shape == (0, 5) and e.bandwidth.shape == (0,) and e.se.shape == (0, 5)


def test_the_thread_count_changes_no_bit(curves):
    t, y = curves
    big = np.tile(y.reshape(-1, t.size), (50, 1))
    a = gmsmooth.smooth(t, big, deriv=1, se=True, workers=1, info=True)
    for w in (2, -1, None):
        b = gmsmooth.smooth(t, big, deriv=1, se=True, workers=w, info=True)
        assert same_bits(a.estimate, b.estimate) and same_bits(a.se, b.se), w
        assert same_bits(a.bwse, b.bwse) and same_bits(a.info.bwlogsd, b.info.bwlogsd), w


def test_no_curves_and_the_default_x():
    t = np.linspace(0, 1, 10)
    r = gmsmooth.smooth(t, np.empty((0, 4, 10)), se=True, info=True)
    assert r.estimate.shape == (0, 4, 10) and r.bandwidth.shape == (0, 4) and r.se.shape == (0, 4, 10)
    assert r.bwse.shape == (0, 4, 10) and r.info.bwlogsd.shape == (0, 4)
    assert gmsmooth.smooth(t, np.ones(10), 0.5).estimate.shape == ()


def test_the_examples_of_the_reference_run():
    import doctest
    import gmsmooth._api
    failed, tried = doctest.testmod(gmsmooth._api)
    assert tried > 0 and failed == 0


def test_results_that_do_not_fit_in_memory_raise_memory_error():
    with pytest.raises(gmsmooth.OutOfMemoryError, match=r"1000000 curves .* 10000000 output points"):
        gmsmooth.smooth(np.arange(4.0), np.zeros((10**6, 4)), np.zeros(10**7))


# Steps of the Python layer that need memory of the order of the data's,
# under a limit on the address space 150 MiB above what the process holds
# (its data among it): (the call, a piece of the text).
MEMORY_CASES = {
    # The core checks t where it lies, without temporaries: the copy of
    # t that a Smoother keeps is the step that needs the memory.
    "the smoother's copy of t": ("gmsmooth.Smoother(t)", "the smoother's copy of t"),
    "the conversion of an int y": ("gmsmooth.smooth(t[:3], y)", "the float64 copy of y"),
    "the conversion of an int t": ("gmsmooth.Smoother(y)", "the float64 copy of t"),
}


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="needs RLIMIT_AS and /proc")
def test_a_step_out_of_memory_raises_out_of_memory_error():
    child = textwrap.dedent("""
        import resource, numpy as np, gmsmooth
        t = np.linspace(0.0, 1.0, 30_000_000)
        y = np.arange(30_000_000, dtype=np.int32).reshape(-1, 3)
        def limited(call):
            with open("/proc/self/statm") as f:
                held = int(f.read().split()[0]) * resource.getpagesize()
            resource.setrlimit(resource.RLIMIT_AS, (held + 150 * 2**20, resource.RLIM_INFINITY))
            try:
                call()
                return "no error"
            except MemoryError as e:
                return f"{type(e).__name__}: {e}"
            finally:
                resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    """) + "".join(f"print(limited(lambda: {call}), flush=True)\n" for call, _ in MEMORY_CASES.values())
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    out = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, timeout=120, env=env)
    lines = out.stdout.splitlines()
    assert len(lines) == len(MEMORY_CASES), out.stdout + out.stderr
    for line, (name, (_, text)) in zip(lines, MEMORY_CASES.items()):
        assert line.startswith("OutOfMemoryError: out of memory for " + text), (name, line)


def test_the_reference_documents_every_public_callable():
    import gmsmooth.xarray as gx
    for f in (gmsmooth.smooth, gmsmooth.Smoother, gmsmooth.Smoother.smooth, gx.smooth):
        doc = f.__doc__ or ""
        assert "Parameters" in doc and ("Returns" in doc or "Raises" in doc), f
