"""The pointwise band around the estimates: est +- q * spread, q the
Student t quantile with each curve's degrees of freedom of its residual
variance, the spread the standard error and the bandwidth's share in
quadrature."""

import math
from statistics import NormalDist

import numpy as np

from . import _errors as E

_TINY = 1e-300
_EPS = 1e-15


def _betacf(a, b, x):
    """The continued fraction of the regularized incomplete beta function,
    elementwise (modified Lentz); each element runs until it has converged."""
    def nonzero(v):
        return np.where(np.abs(v) < _TINY, _TINY, v)

    qab, qap, qam = a + b, a + 1.0, a - 1.0
    h = 1.0 / nonzero(1.0 - qab * x / qap)
    c = np.ones_like(x)
    d = h.copy()
    live = np.arange(x.size)  # the elements still running
    for m in range(1, 5000):
        if live.size == 0:
            break
        al, bl, xl = a[live], b[live], x[live]
        cl, dl, hl = c[live], d[live], h[live]
        m2 = 2.0 * m
        for aa in (m * (bl - m) * xl / ((qam[live] + m2) * (al + m2)),
                   -(al + m) * (qab[live] + m) * xl / ((al + m2) * (qap[live] + m2))):
            dl = 1.0 / nonzero(1.0 + aa * dl)
            cl = nonzero(1.0 + aa / cl)
            step = dl * cl
            hl = hl * step
        c[live], d[live], h[live] = cl, dl, hl
        live = live[np.abs(step - 1.0) >= _EPS]
    return h


def _lbeta(a, b):
    lg = np.frompyfunc(math.lgamma, 1, 1)
    return (lg(a) + lg(b) - lg(a + b)).astype(float)


def _betainc(a, b, x, lbeta):
    """I_x(a, b) for 0 <= x <= 1, elementwise; lbeta = log B(a, b)."""
    x = np.clip(x, 0.0, 1.0)
    with np.errstate(divide="ignore"):
        front = np.exp(a * np.log(x) + b * np.log1p(-x) - lbeta)
    direct = x < (a + 1.0) / (a + b + 2.0)
    out = np.empty_like(x)
    if direct.any():
        i = direct
        out[i] = front[i] * _betacf(a[i], b[i], x[i]) / a[i]
    if (~direct).any():
        i = ~direct
        out[i] = 1.0 - front[i] * _betacf(b[i], a[i], 1.0 - x[i]) / b[i]
    return out


class _StudentT:
    """Student's t with nu degrees of freedom (elementwise), its log
    constants computed once."""

    def __init__(self, nu, lbeta=None):
        self.nu = nu
        self.half = np.full_like(nu, 0.5)
        self.lbeta = _lbeta(nu / 2.0, self.half) if lbeta is None else lbeta
        self.logc = -self.lbeta - 0.5 * np.log(nu)  # log of 1 / (sqrt(nu) B(nu/2, 1/2))

    def part(self, idx):
        """The distributions idx, without computing their constants again."""
        return _StudentT(self.nu[idx], self.lbeta[idx])

    def upper(self, q):
        """P(T > q) for q >= 0."""
        nu = self.nu
        return 0.5 * _betainc(nu / 2.0, self.half, nu / (nu + q * q), self.lbeta)

    def density(self, q):
        return np.exp(self.logc - (self.nu + 1.0) / 2.0 * np.log1p(q * q / self.nu))


def t_quantile(level, dof):
    """The (1 + level)/2 quantile of Student's t for each element of dof.

    Inf gives the normal quantile; NaN, 0 and negative values give NaN.
    Newton's method on the upper tail, kept inside a bracket by bisection,
    until a step moves q by less than 1e-14 of itself (within 1e-11 of R's
    qt from 1 to 10^5 degrees of freedom).
    """
    dof = np.asarray(dof, dtype=float)
    alpha = (1.0 - level) / 2.0
    z = NormalDist().inv_cdf(1.0 - alpha)
    out = np.full(dof.shape, np.nan)
    out[np.isposinf(dof)] = z
    ok = np.isfinite(dof) & (dof > 0)
    if not ok.any():
        return out
    nu, inverse = np.unique(dof[ok], return_inverse=True)
    dist = _StudentT(nu)
    lo = np.zeros_like(nu)
    hi = np.full_like(nu, max(z, 1.0))
    while True:  # widen until the tail beyond hi is below alpha
        short = dist.upper(hi) > alpha
        if not short.any():
            break
        hi[short] *= 2.0
    q = np.clip(z + (z ** 3 + z) / (4.0 * nu), lo, hi)
    live = np.arange(nu.size)  # the quantiles still moving
    for _ in range(200):
        if live.size == 0:
            break
        part = dist.part(live) if live.size < nu.size else dist
        ql, lol, hil = q[live], lo[live], hi[live]
        g = part.upper(ql) - alpha  # falls as q rises
        lol = np.where(g > 0, ql, lol)
        hil = np.where(g <= 0, ql, hil)
        new = ql + g / part.density(ql)
        outside = ~((new > lol) & (new < hil))
        new[outside] = 0.5 * (lol[outside] + hil[outside])
        q[live], lo[live], hi[live] = new, lol, hil
        live = live[np.abs(new - ql) > 1e-14 * np.abs(ql)]
    out[ok] = q[inverse.reshape(-1)]
    return out


class BadLevelError(E.ArgumentError):
    """``level`` is not a number strictly between 0 and 1."""

    identifier = "gmsmooth:badLevel"
    argument = "level"


def band(result, level=0.95, *, axis=None):
    """The pointwise band ``estimate -+ q * sqrt(se**2 + bwse**2)`` of a
    smoothing result.

    Parameters
    ----------
    result : SmoothResult or xarray.Dataset
        From :func:`smooth` or :meth:`Smoother.smooth` called with
        ``se=True`` and ``info=True``, or the Dataset of
        :func:`gmsmooth.xarray.smooth` called so (with ``estimate``,
        ``se``, ``bwse`` and ``dof``; lazy or not).
    level : float, optional
        The pointwise level, 0 < level < 1; 0.95 by default.
    axis : int, optional
        The ``axis`` the result was computed along. The result remembers
        it (``result.axis``), so there is no need to pass it; one that
        disagrees with the result's is an error. For a result put together
        by hand without ``axis``, the last axis by default.

    Returns
    -------
    lower, upper : ndarray or xarray.DataArray
        The band, of the shape of ``result.estimate``.
    q : ndarray or xarray.DataArray
        Per curve (the shape of ``result.bandwidth``), the (1 + level)/2
        quantile of Student's t with ``result.info.dof`` degrees of freedom
        (those of the curve's residual variance), which the band used; NaN
        for a curve without an estimate.

    Raises
    ------
    BadLevelError
        ``level`` is not strictly between 0 and 1 (a ValueError).
    BadAxisError
        ``axis`` disagrees with the axis the result was computed along, or
        is out of range.
    ArgumentError
        ``result`` has no ``se`` or no ``info``, or a ``bwse`` of another
        shape than ``estimate``.

    Notes
    -----
    The half width is ``q`` times ``se`` and ``result.bwse`` (the spread
    that choosing the bandwidth from the same data adds) in quadrature, as
    ``gmsmooth_band`` does in MATLAB and Octave with gmsmooth's ``info``.
    For a given bandwidth ``bwse`` is 0 and the band is ``estimate -+ q *
    se``; a result without ``bwse`` (None) gets that band too.

    What the band covers: at each point, the estimate's own expectation
    (the true curve smoothed with the kernel at the bandwidth that the rule
    picks on average), for independent errors of constant variance, the
    bandwidth's spread from sample to sample included. It does not cover
    the true curve where the estimate is biased (peaks, troughs, the ends
    of the data). The band of a fixed bandwidth, ``estimate -+ q * se``
    with ``q = t_quantile(level, result.info.dof)``, leaves that spread out;
    it is narrower where the estimate moves most with the bandwidth, at the
    peaks of derivatives, and covers less there when the bandwidth is
    chosen. With a dozen observations the degrees of freedom are about 5,
    where q = 2.57 instead of 1.96.
    """
    if isinstance(level, bool) or not isinstance(level, (int, float, np.floating, np.integer)) \
            or not 0.0 < float(level) < 1.0:
        raise BadLevelError(f"level must be a number between 0 and 1 (exclusive); got {level!r}")
    if _is_dataset(result):
        return _dataset_band(result, float(level))
    if result.se is None or result.info is None:
        raise E.ArgumentError("band needs a result computed with se=True and info=True")
    spread = result.se
    if result.bwse is not None:
        if np.shape(result.bwse) != np.shape(result.se):
            raise E.ArgumentError(f"result.bwse must have the shape {np.shape(result.se)} of result.se; "
                                  f"got {np.shape(result.bwse)}")
        spread = np.hypot(result.se, result.bwse)  # without overflow for data in large units
    q = t_quantile(float(level), result.info.dof)
    curve_dims = np.ndim(result.bandwidth)
    k = getattr(result, "xdims", None) or result.estimate.ndim - curve_dims  # the dimensions of x
    a = _axis_of(result, axis, curve_dims + 1)
    half = spread * q.reshape(q.shape[:a] + (1,) * k + q.shape[a:])
    return result.estimate - half, result.estimate + half, q


def _axis_of(result, axis, ndim):
    """The axis of y along which result was computed, counted from 0: the
    result's own, or axis for a result that does not know it."""
    known = getattr(result, "axis", None)
    if axis is not None:
        if isinstance(axis, bool) or not isinstance(axis, (int, np.integer)):
            raise E.ArgumentTypeError("axis", f"axis must be None or an int; got {type(axis).__name__}")
        if not -ndim <= axis < ndim:
            raise E.BadAxisError(f"axis {axis} is out of bounds for y of {ndim} dimensions")
        if known is not None and axis % ndim != known:
            raise E.BadAxisError(f"axis {axis} disagrees with the axis {known} that the result was computed "
                                 "along; leave axis out, the result remembers it")
        return int(axis) % ndim
    return ndim - 1 if known is None else known


def _is_dataset(result):
    try:
        import xarray as xr
    except ImportError:
        return False
    return isinstance(result, xr.Dataset)


def _dataset_band(ds, level):
    import xarray as xr
    missing = [v for v in ("estimate", "se", "dof") if v not in ds]
    if missing:
        raise E.ArgumentError("band needs a Dataset from gmsmooth.xarray.smooth(..., se=True, info=True); "
                              f"this one lacks {missing}")
    q = xr.apply_ufunc(lambda d: t_quantile(level, d), ds["dof"], dask="parallelized", output_dtypes=[float])
    spread = ds["se"] if "bwse" not in ds else xr.apply_ufunc(np.hypot, ds["se"], ds["bwse"], dask="allowed")
    half = spread * q
    est = ds["estimate"]
    return (est - half).transpose(*est.dims), (est + half).transpose(*est.dims), q
