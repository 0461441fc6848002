"""The band helper: the t quantile against R's qt, the band's shape and
placement for curves along any axis, and the bandwidth's spread added to
the standard error in quadrature."""

import dataclasses
import types

import numpy as np
import pytest

import gmsmooth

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
