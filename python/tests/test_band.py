"""The band helper: the t quantile against R's qt, and the band's shape
and placement for curves along any axis."""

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
    # Curve by curve: the band is est -+ q * se with that curve's q.
    half = (hi - lo) / 2
    est_c = np.moveaxis(r.estimate, list(range(axis % y.ndim, axis % y.ndim + 2)), [-2, -1])
    half_c = np.moveaxis(half, list(range(axis % y.ndim, axis % y.ndim + 2)), [-2, -1])
    se_c = np.moveaxis(r.se, list(range(axis % y.ndim, axis % y.ndim + 2)), [-2, -1])
    np.testing.assert_allclose(half_c, se_c * q[..., None, None], rtol=1e-15)
    np.testing.assert_allclose((hi + lo) / 2, r.estimate, rtol=1e-14, atol=1e-14)
    assert est_c.shape[-2:] == (2, 3)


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
