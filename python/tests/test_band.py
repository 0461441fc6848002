"""The band helper: the t quantile against R's qt, the band's shape and
placement for curves along any axis, and the bandwidth's spread added to
the standard error in quadrature."""

import dataclasses
import types

import numpy as np
import pytest

import gmsmooth
from conftest import same_bits

DOF = [1, 1.5, 2.45, 3.45, 5, 15.7, 40.4, 122.6, 1e5]
# R: qt((1 + level) / 2, DOF)
QT = {
    0.9: [6.3137515146750376, 3.7051808200967495, 2.5851774890883035, 2.2333460307856572, 2.0150483733330224,
          1.7479320653425814, 1.6834558945727287, 1.6573774346234671, 1.6448688647849685],
    0.95: [12.706204736174694, 6.0166631044279288, 3.6273936280657373, 2.9600288069479905, 2.5705818356363137,
           2.1232022429870141, 2.0204522364029587, 1.9795028438301814, 1.9599877075346088],
    0.99: [63.656741162871526, 17.820310514462797, 7.3507093059369994, 5.1459714991241219, 4.0321429835552287,
           2.9281733260762586, 2.7031277318924118, 2.6165260720779018, 2.5758784699083743],
}


@pytest.mark.parametrize("level", sorted(QT))
def test_t_quantile_matches_r(level):
    q = gmsmooth.t_quantile(level, DOF)
    np.testing.assert_allclose(q, QT[level], rtol=1e-10)


def test_t_quantile_limits():
    q = gmsmooth.t_quantile(0.95, [np.inf, np.nan, 0.0, -1.0])
    assert q[0] == pytest.approx(1.959963984540054, rel=1e-15)
    assert np.isnan(q[1:]).all()


@pytest.mark.parametrize("axis", [0, 1, -1])
def test_band_is_placed_along_the_curves_axis(axis):
    rng = np.random.default_rng(5)
    t = np.linspace(0, 1, 40)
    y = np.sin(3 * t) + 0.1 * rng.standard_normal((3, 40))
    y = np.moveaxis(y[:, None, :].repeat(2, axis=1), -1, axis) if axis != -1 else y
    x = np.linspace(0.1, 0.9, 6).reshape(2, 3)
    r = gmsmooth.smooth(t, y, x, deriv=1, se=True, info=True, axis=axis)
    lo, hi, q = gmsmooth.band(r, 0.9, axis=axis)
    assert q.shape == np.shape(r.bandwidth)
    np.testing.assert_array_equal(q, gmsmooth.t_quantile(0.9, r.info.dof))
    # Curve by curve: the band is est -+ q * sqrt(se**2 + bwse**2) with that
    # curve's q.
    half = (hi - lo) / 2
    est_c, half_c, se_c, bwse_c = (np.moveaxis(a, list(range(axis % y.ndim, axis % y.ndim + 2)), [-2, -1])
                                   for a in (r.estimate, half, r.se, r.bwse))
    assert (bwse_c > 0).any()  # widened somewhere (0 where the slope is mostly noise)
    np.testing.assert_allclose(half_c, np.sqrt(se_c**2 + bwse_c**2) * q[..., None, None], rtol=1e-15)
    np.testing.assert_allclose((hi + lo) / 2, r.estimate, rtol=1e-14, atol=1e-14)
    assert est_c.shape[-2:] == (2, 3)


def test_band_adds_the_bandwidths_spread_in_quadrature():
    # se 0.3 and bwse 0.4 make 0.5; a bwse of 0 (a given bandwidth) or none
    # leaves the fixed bandwidth's band est -+ q * se.
    est = np.array([[1.0, 2.0, 3.0], [0.0, 0.0, 0.0]])
    se = np.array([[0.3, 0.2, 0.3], [1.0, 1.0, 1.0]])
    bwse = np.array([[0.4, 0.0, 0.4], [0.0, 0.0, 0.0]])
    info = types.SimpleNamespace(dof=np.array([2.0, np.inf]))
    r = gmsmooth.SmoothResult(estimate=est, bandwidth=np.ones(2), se=se, info=info, bwse=bwse)
    lo, hi, q = gmsmooth.band(r)
    np.testing.assert_allclose(hi - est, q[:, None] * [[0.5, 0.2, 0.5], [1.0, 1.0, 1.0]], rtol=1e-15)
    np.testing.assert_allclose(est - lo, hi - est, rtol=1e-15)
    _, fixed_hi, _ = gmsmooth.band(dataclasses.replace(r, bwse=None))
    assert (fixed_hi == est + q[:, None] * se).all()
    assert (fixed_hi[1] == hi[1]).all() and fixed_hi[0, 1] == hi[0, 1]
    with pytest.raises(gmsmooth.ArgumentError, match=r"bwse must have the shape \(2, 3\)"):
        gmsmooth.band(dataclasses.replace(r, bwse=bwse[:, :2]))


def test_band_of_a_given_bandwidth_is_the_fixed_one():
    rng = np.random.default_rng(2)
    t = np.linspace(0, 1, 60)
    y = np.sin(4 * t) + 0.1 * rng.standard_normal((2, 60))
    r = gmsmooth.smooth(t, y, deriv=1, bandwidth=0.2, se=True, info=True)
    lo, hi, q = gmsmooth.band(r)
    half = r.se * gmsmooth.t_quantile(0.95, r.info.dof)[:, None]
    assert (hi == r.estimate + half).all() and (lo == r.estimate - half).all()


@pytest.mark.parametrize("level", [0, 1, 1.5, -0.1, "0.95", True])
def test_band_rejects_a_bad_level(level):
    t = np.linspace(0, 1, 20)
    r = gmsmooth.smooth(t, np.sin(t) + 0.01 * np.cos(40 * t), se=True, info=True)
    with pytest.raises(gmsmooth.BadLevelError, match="level"):
        gmsmooth.band(r, level)


def test_band_needs_se_and_info():
    t = np.linspace(0, 1, 20)
    with pytest.raises(gmsmooth.ArgumentError, match="se=True and info=True"):
        gmsmooth.band(gmsmooth.smooth(t, np.sin(t) + 0.01 * np.cos(40 * t), se=True))


def _band_by_hand(r, level, axis):
    """est -+ q * hypot(se, bwse), each curve's q placed by moving the axes
    of x (from axis on) to the end."""
    k = r.estimate.ndim - np.ndim(r.bandwidth)
    axes = list(range(axis, axis + k))
    est, se, bwse = (np.moveaxis(a, axes, list(range(-k, 0))) for a in (r.estimate, r.se, r.bwse))
    q = gmsmooth.t_quantile(level, r.info.dof).reshape(np.shape(r.bandwidth) + (1,) * k)
    half = q * np.hypot(se, bwse)
    return (np.moveaxis(est - half, list(range(-k, 0)), axes), np.moveaxis(est + half, list(range(-k, 0)), axes))


# (the shape of y with its curves along axis 0, the shape of x, one design
# per curve): as many curves as output points is where a band along the
# wrong axis broadcasts without an error.
BAND_SHAPES = {
    "one curve": ((30,), (7,), False),
    "curves = points": ((30, 7), (7,), False),
    "curves = points, one design per curve": ((30, 7), (7,), True),
    "3-D y, 2-D x": ((30, 2, 3), (2, 3), False),
}


@pytest.mark.parametrize("yshape, xshape, per_curve", BAND_SHAPES.values(), ids=BAND_SHAPES.keys())
def test_band_takes_the_axis_from_the_result(yshape, xshape, per_curve):
    rng = np.random.default_rng(11)
    t = np.linspace(0, 1, 30)
    y = np.sin(3 * t).reshape((30,) + (1,) * (len(yshape) - 1)) + 0.1 * rng.standard_normal(yshape)
    # Curves of different noise, so that their quantiles differ.
    y = y * (1 + np.arange(int(np.prod(yshape[1:]))).reshape(yshape[1:]))
    tt = np.broadcast_to(t.reshape((30,) + (1,) * (len(yshape) - 1)), yshape) if per_curve else t
    x = np.linspace(0.2, 0.8, int(np.prod(xshape))).reshape(xshape)
    r = gmsmooth.smooth(tt, y, x, axis=0, se=True, info=True)
    lo, hi, q = gmsmooth.band(r, 0.9)
    want_lo, want_hi = _band_by_hand(r, 0.9, 0)
    np.testing.assert_allclose(lo, want_lo, rtol=1e-15)
    np.testing.assert_allclose(hi, want_hi, rtol=1e-15)
    assert same_bits(gmsmooth.band(r, 0.9, axis=0)[1], hi)
    if len(yshape) > 1:
        with pytest.raises(gmsmooth.BadAxisError, match="disagrees with the axis 0 that the result was computed"):
            gmsmooth.band(r, axis=-1)


def test_band_of_an_xarray_dataset_is_that_of_the_arrays():
    xr = pytest.importorskip("xarray")
    import gmsmooth.xarray as gx
    rng = np.random.default_rng(3)
    t = np.linspace(0, 1, 40)
    y = np.sin(3 * t)[:, None] + 0.1 * rng.standard_normal((40, 3))
    a = xr.DataArray(y, dims=("t", "c"), coords={"t": t})
    want = gmsmooth.band(gmsmooth.smooth(t, y, axis=0, se=True, info=True))
    for ds in (gx.smooth(a, "t", se=True, info=True), gx.smooth(a.chunk({"c": 1}), "t", se=True,
                                                                            info=True)):
        lo, hi, q = gmsmooth.band(ds)
        assert lo.dims == ("t", "c") and q.dims == ("c",)
        for got, w in zip((lo, hi, q), want):
            assert same_bits(got.values, w)
    with pytest.raises(gmsmooth.ArgumentError, match=r"lacks \['se', 'dof'\]"):
        gmsmooth.band(gx.smooth(a, "t", full=True))
