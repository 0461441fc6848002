"""smooth and Smoother: argument checks in Python's terms, the layout of
the curves for the core, and the results in the caller's shape."""

from __future__ import annotations

import atexit
import dataclasses
import numbers
import operator
import os
import threading
import warnings
from typing import Any, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _conditions
from . import _core
from . import _errors as E

__all__ = ["SmoothResult", "Smoother", "smooth"]

ArrayLike = npt.ArrayLike

# The worker threads of the module-level calls, kept between calls.
_MODULE_WORKERS = _core.Workers()

# Where the threads of calls take the GIL back. Closed at exit, before the
# interpreter finalizes: a thread (a daemon thread, say) that leaves a call
# after that stays parked instead of being ended inside the call's frames,
# which would abort the process.
_EXIT_GATE = _core.ExitGate()
atexit.register(_EXIT_GATE.close)


@dataclasses.dataclass(frozen=True)
class SmoothResult:
    """What a smoothing call returns.

    Attributes
    ----------
    estimate : numpy.ndarray
        The estimates: the shape of ``y`` with ``axis`` replaced by the shape
        of ``x``. NaN where a curve could not be estimated or the output
        point is not finite.
    bandwidth : numpy.ndarray or numpy.float64
        Each curve's bandwidth, as given or as chosen: the shape of ``y``
        without ``axis`` (a scalar for a single curve); NaN for a curve that
        was not estimated.
    se : numpy.ndarray or None
        The standard error of each estimate, of the shape of ``estimate``
        (NaN where the estimate is NaN); None unless asked for with
        ``se=True``. It takes the bandwidth as fixed.
    info : CurveInfo or None
        What each curve's estimate used; None unless asked for with
        ``info=True``.
    bwse : numpy.ndarray or None
        With ``info=True``, the spread that choosing the bandwidth from the
        curve's own data adds to each estimate, of the shape of
        ``estimate``: ``|d estimate / d log(bandwidth)| * info.bwlogsd``,
        the slope from the estimates at ``bandwidth * 1.05`` and
        ``bandwidth / 1.05``. 0 everywhere for a given bandwidth (and one
        that ended at a bound), NaN where the estimate is NaN; in the units
        of ``estimate``, like ``se``, with which it adds in quadrature
        (:func:`band`). None without ``info``.
    axis : int or None
        The axis of ``estimate`` at which the axes of ``x`` begin: the
        ``axis`` of the call, counted from 0. :func:`band` places each
        curve's quantile by it. None where not known (a result put
        together by hand), which :func:`band` takes as the last axis.
    xdims : int or None
        The number of axes of ``x`` in ``estimate`` (``x.ndim``, at least
        1); None where not known.

    A result unpacks as ``est, bw = result``, and as ``est, bw, se =
    result`` when it holds standard errors.
    """

    estimate: np.ndarray
    bandwidth: Union[np.ndarray, np.floating]
    se: Optional[np.ndarray] = None
    info: Optional["CurveInfo"] = None
    bwse: Optional[np.ndarray] = None
    axis: Optional[int] = None
    xdims: Optional[int] = None

    def __iter__(self):
        yield self.estimate
        yield self.bandwidth
        if self.se is not None:
            yield self.se

    def __repr__(self) -> str:
        return f"{type(self).__name__}({_summary(self)})"


def _shape_of(a) -> str:
    return "None" if a is None else f"shape {tuple(np.shape(a))}"


def _summary(r) -> str:
    """The shapes of a result and the range of its bandwidths."""
    bw = r.bandwidth
    parts = [f"estimate: {_shape_of(r.estimate)}", f"bandwidth: {_shape_of(r.bandwidth)}"]
    if isinstance(bw, (np.ndarray, np.floating)) and np.size(bw):  # not a lazy one, which this would compute
        bw = np.asarray(bw)
        finite = bw[np.isfinite(bw)]
        if finite.size:
            parts[-1] += f" from {finite.min():.4g} to {finite.max():.4g}"
        if finite.size < bw.size:
            parts[-1] += f", {bw.size - finite.size} NaN"
    parts.append(f"se: {_shape_of(r.se)}")
    parts.append("info: " + ("None" if r.info is None else "CurveInfo"))
    parts.append(f"axis={r.axis}")
    return ", ".join(parts)


@dataclasses.dataclass(frozen=True)
class CurveInfo:
    """What each curve's estimate used; every field has the shape of ``y``
    without ``axis`` (a 0-d array for a single curve).

    Attributes
    ----------
    bandwidth : numpy.ndarray
        The bandwidth used (as ``SmoothResult.bandwidth``).
    chosen : numpy.ndarray of bool
        True where the plug-in rule chose it, False where it was given.
    bound : numpy.ndarray of str
        ``''`` where the bandwidth lies inside its bounds; ``'lower'`` or
        ``'upper'`` where a given bandwidth was set to that bound or a
        chosen one ended at it.
    variance : numpy.ndarray
        The residual variance used (for ``se`` and the plug-in rule), in
        the units of ``y`` squared.
    dof : numpy.ndarray
        Its degrees of freedom; the band ``estimate +- q * se`` with ``q``
        the t quantile of these (``gmsmooth.t_quantile(0.95, dof)``) covers
        the estimate's own expectation pointwise, the bandwidth taken as
        fixed (:func:`band` adds the bandwidth's spread).
    korder : numpy.ndarray
        The kernel order used (with ``order='auto'`` the one chosen for
        the curve).
    nobs : numpy.ndarray
        The observations used (NaN ones left out).
    refined : numpy.ndarray of bool
        True where the variance refinement was adopted.
    bwlogsd : numpy.ndarray
        The predicted standard deviation of ``log(bandwidth)`` from sample
        to sample for a chosen bandwidth, from the curve's own data (by the
        delta method at the plug-in rule's fixed point, from the spread of
        the residual variance and of the rule's curvature estimate); 0 for
        a given bandwidth or a chosen one that ended at a bound. It scales
        ``SmoothResult.bwse``.
    unreliable_left, unreliable_right : numpy.ndarray
        For a derivative, the widths of the zones at the first and the last
        design point, inward, whose estimates are unreliable: the window
        there (the smoother keeps one of width ``2 * bandwidth`` at each
        end) holds fewer than ``korder + 2`` distinct design points, too
        few to average the noise, or more than half of them, so that the
        estimate is a low-order fit to most of the curve. 0 at a reliable
        end and for the curve itself (``deriv=0``). A peak of a derivative
        inside such a zone says little: look for it with more data at that
        end, or compare with the peak inside the data.
    korder_ends, bandwidth_ends : numpy.ndarray
        The kernel order and bandwidth of the estimates near the ends:
        ``korder`` and ``bandwidth``, except where ``order='auto'`` gave
        ``deriv=1`` order 5, which then blends into order 3 at
        ``bandwidth_ends`` near the ends (order 3 alone within
        ``bandwidth / 2`` of the first or last design point, order 5 alone
        from ``bandwidth`` on, linear between).

    A curve that was not estimated (too few distinct design points among
    its usable observations; see :func:`smooth`) has NaN, False and ``''``.
    """

    bandwidth: np.ndarray
    chosen: np.ndarray
    bound: np.ndarray
    variance: np.ndarray
    dof: np.ndarray
    korder: np.ndarray
    nobs: np.ndarray
    refined: np.ndarray
    bwlogsd: np.ndarray
    unreliable_left: np.ndarray
    unreliable_right: np.ndarray
    korder_ends: np.ndarray
    bandwidth_ends: np.ndarray
    conditions: Optional[np.ndarray] = None


# --- argument checks ---------------------------------------------------------

def _out_of_memory(what: str, values: int) -> E.OutOfMemoryError:
    """The error for NumPy's MemoryError in a step on an array of values."""
    return E.OutOfMemoryError(f"out of memory for {what} ({values} values, {values * 8 / 2**30:.3g} GiB "
                              "as float64)")


def _real_array(name: str, value: Any, masked_as_nan: bool = False) -> np.ndarray:
    """value as a float64 array; TypeError for what is not real numbers, the
    argument's error for a value that float64 cannot hold."""
    try:
        return _float64(name, value, masked_as_nan)
    except E.OutOfMemoryError:
        raise
    except MemoryError:
        raise _out_of_memory(f"the float64 copy of {name}", int(np.size(value))) from None


def _float64(name: str, value: Any, masked_as_nan: bool) -> np.ndarray:
    if isinstance(value, np.ma.MaskedArray):
        if masked_as_nan:
            data = np.ma.getdata(value)
            if data.dtype.kind != "f":
                data = data.astype(np.float64)
            # NaN in the data's own dtype: a masked value is missing, whatever it holds.
            value = np.where(np.ma.getmaskarray(value), np.array(np.nan, dtype=data.dtype), data)
        elif np.ma.getmaskarray(value).any():
            raise _type_or_value(name, f"{name} must not have masked values")
        else:
            value = np.ma.getdata(value)
    try:
        a = np.asarray(value)
    except Exception as exc:  # ragged lists and the like
        raise E.ArgumentTypeError(name, f"{name} must be an array of real numbers; {exc}") from None
    if a.dtype.kind not in "iuf":
        what = {"b": "bool", "c": "complex"}.get(a.dtype.kind, str(a.dtype))
        hint = ""
        if a.dtype.kind in "mM":
            # The bandwidth and the derivatives are in the units of t, so the
            # caller chooses them.
            hint = (f"; convert it to numbers in the unit you want, such as "
                    f"({name} - {name}[0]) / np.timedelta64(1, 'D')")
        raise E.ArgumentTypeError(name, f"{name} must hold real numbers (int or float); got dtype {what}{hint}")
    if a.dtype.kind != "f" or a.dtype.itemsize <= 8:
        return np.asarray(a, dtype=np.float64)
    # A wider float (longdouble) may hold finite values beyond float64's range,
    # which the conversion would turn into inf.
    with np.errstate(over="ignore"):
        f = np.asarray(a, dtype=np.float64)
    beyond = np.isinf(f)
    if beyond.any():
        beyond &= np.isfinite(a)
        if beyond.any():
            where = np.unravel_index(int(np.flatnonzero(beyond)[0]), a.shape)
            element = name + (f"[{', '.join(str(int(i)) for i in where)}]" if a.ndim else "")
            raise _type_or_value(name, f"{name} must hold values that fit in double precision (magnitude at "
                                 f"most {np.finfo(np.float64).max:.4g}); {element} is {str(a[where])} ({a.dtype}), "
                                 "which overflows in float64")
    return f


def _type_or_value(name, message):
    cls = {"t": E.BadTError, "y": E.BadYError, "x": E.BadXError, "bandwidth": E.BadBandwidthError}[name]
    return cls(message)


def _check_t(t: Any, scan: bool = True, per_curve: bool = False) -> np.ndarray:
    """t as a contiguous float64 array. With scan the core checks a shared
    t on its own here (its count and values, and a design given without
    data must be finite); without, only its type and shape are checked
    here, and the core checks it with the data. With per_curve t may have
    more dimensions (the shape of y: one design per curve), which the
    caller checks against y."""
    t = _real_array("t", t)
    if per_curve and t.ndim > 1:
        return t
    if t.ndim != 1:
        what = ("1-D (one design shared by all curves) or of the shape of y (one design per curve)"
                if per_curve else "1-D (one design shared by all curves)")
        raise E.BadTError(f"t must be {what}; got shape {t.shape}")
    t = _aligned(np.ascontiguousarray(t))  # ascontiguousarray keeps an unaligned C array
    _check_count(t.shape[0])
    if scan:
        error, nan = _core.check_design(t)
        if error is not None:
            _raise_core_error(error, t, None, -1)
        if nan >= 0:
            raise E.BadTError(f"t must be finite; t[{nan}] is {t[nan]!r}")
    return t


def _check_count(n: int, per_curve_axis: Any = None) -> None:
    """The core's check of the number of design points n, per curve along
    per_curve_axis (as the caller gave it) when that is not None."""
    error = _core.check_count(n, per_curve_axis is not None)
    if error is None:
        return
    if per_curve_axis is None:
        _raise_core_error(error, None, None, -1)
    if error.fault == "TooFew":
        raise E.BadTError(f"t must have at least {error.expected} design points per curve along axis "
                          f"{per_curve_axis}; got {n}")
    raise E.BadTError(f"t must have at most {error.expected} design points per curve; got {n}")


def _check_per_curve(t: np.ndarray, y: Any, axis: Any, fixed: bool = False) -> tuple[np.ndarray, int]:
    """y against a t with one design per curve: the shape of t, the curves
    along axis of both, at least 3 design points each. The values of t are
    the core's to check (NaN is allowed where y is NaN). With fixed (a
    Smoother's design) a y of another shape is the one at fault."""
    if np.shape(y) != t.shape:
        if fixed:
            raise E.BadYError(f"y must have the shape {t.shape} of the smoother's t, which holds one design "
                              f"per curve; got shape {np.shape(y)}")
        raise E.BadTError(f"t must be 1-D (one design shared by all curves) or of the shape of y (one "
                          f"design per curve); got t of shape {t.shape} for y of shape {np.shape(y)}")
    n = t.shape[_check_axis(axis, t.ndim)]
    _check_count(n, axis)
    return _check_y(y, axis, n)


def _check_x(x: Any) -> tuple[np.ndarray, tuple]:
    x = _real_array("x", x)
    error = _core.check_points(x.size)
    if error is not None and error.fault == "TooFew":
        raise E.BadXError(f"x must hold at least one output point; got shape {x.shape}")
    if error is not None:
        raise E.BadXError(f"x must hold at most {error.expected} output points; got {x.size}")
    return _aligned(np.ascontiguousarray(x.reshape(-1))), x.shape


def _check_deriv(deriv: Any) -> int:
    if isinstance(deriv, (bool, np.bool_)) or not isinstance(deriv, numbers.Integral):
        raise E.ArgumentTypeError("deriv", f"deriv must be an int (0, 1 or 2); got {type(deriv).__name__}")
    if deriv not in (0, 1, 2):
        raise E.BadDerivError(f"deriv must be 0, 1 or 2; got {int(deriv)}")
    return int(deriv)


def _check_order(order: Any, deriv: int) -> int:
    """The kernel order as the core takes it: 0 the default, -1 'auto',
    else one of the orders with a plug-in rule for deriv."""
    if order is None:
        return 0
    if isinstance(order, str):
        if order.lower() == "auto":
            return -1
        raise E.BadOrderError(f"order must be 'auto' or a kernel order (an int); got {order!r}")
    if isinstance(order, (bool, np.bool_)) or not isinstance(order, numbers.Integral):
        raise E.ArgumentTypeError("order", f"order must be 'auto' or an int; got {type(order).__name__}")
    allowed = _core.korders(deriv)
    if int(order) not in allowed:
        names = " or ".join(str(k) for k in allowed)
        raise E.BadOrderError(f"order must be 'auto' or a kernel order with a plug-in rule for deriv={deriv} "
                              f"({names}); got {int(order)}")
    return int(order)


def _check_flag(name: str, value: Any) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise E.ArgumentTypeError(name, f"{name} must be True or False; got {type(value).__name__}")
    return bool(value)


def _check_se(se: Any) -> bool:
    if not isinstance(se, (bool, np.bool_)):
        raise E.BadSeError(f"se must be True or False; got {type(se).__name__}")
    return bool(se)


def _check_workers(workers: Any) -> int:
    """The thread count for the core: 0 for its default."""
    if workers is None:
        return 0
    if isinstance(workers, (bool, np.bool_)) or not isinstance(workers, numbers.Integral):
        raise E.ArgumentTypeError("workers", f"workers must be None or an int; got {type(workers).__name__}")
    workers = int(workers)
    if workers == -1:
        return os.cpu_count() or 1
    if workers < 1:
        raise E.BadWorkersError(f"workers must be a positive int or -1 (all hardware threads); got {workers}")
    return min(workers, 4096)


def _check_bandwidth(bandwidth: Any) -> Optional[np.ndarray]:
    """None (plug-in) or a float64 array of positive values, in which NaN
    marks a curve for the plug-in rule: those become 0, the core's mark for
    it (a copy; the caller's array is left alone). Its shape is checked
    against the curves later."""
    if bandwidth is None:
        return None
    b = _real_array("bandwidth", bandwidth)
    bad = ~(np.isnan(b) | (np.isfinite(b) & (b > 0)))
    if bad.any():
        where = np.unravel_index(int(np.flatnonzero(bad)[0]), b.shape)
        element = "bandwidth" + (f"[{', '.join(str(int(i)) for i in where)}]" if b.ndim else "")
        raise E.BadBandwidthError(f"bandwidth must be positive and finite (None lets the plug-in rule choose "
                                  f"every curve's bandwidth, NaN one curve's); {element} is {b[where]!r}")
    nan = np.isnan(b)
    return np.where(nan, 0.0, b) if nan.any() else b


def _bandwidth_per_curve(b: Optional[np.ndarray], batch: tuple) -> Optional[np.ndarray]:
    if b is None:
        return None
    if b.ndim == 0:
        return b.reshape(1)
    try:
        per = np.broadcast_to(b, batch)
    except ValueError:
        raise E.BadBandwidthError(
            f"bandwidth must be a scalar or broadcast to one value per curve, the shape {batch} of y "
            f"without axis; got shape {b.shape}") from None
    try:
        return _aligned(np.ascontiguousarray(per, dtype=np.float64).reshape(-1))
    except MemoryError:
        raise _out_of_memory("the bandwidths of the curves", per.size) from None


def _copy(a: np.ndarray, what: str) -> np.ndarray:
    try:
        return np.array(a, copy=True)
    except MemoryError:
        raise _out_of_memory(what, a.size) from None


def _check_axis(axis: Any, ndim: int) -> int:
    try:
        axis = operator.index(axis)
    except TypeError:
        raise E.ArgumentTypeError("axis", f"axis must be an int; got {type(axis).__name__}") from None
    if not -ndim <= axis < ndim:
        raise E.BadAxisError(f"axis {axis} is out of bounds for y of {ndim} dimension{'s' if ndim != 1 else ''}")
    return axis % ndim


def _check_y(y: Any, axis: Any, n: int) -> tuple[np.ndarray, int]:
    y = _real_array("y", y, masked_as_nan=True)
    if y.ndim == 0:
        raise E.BadYError("y must have at least one dimension, the curves' observations along axis")
    axis = _check_axis(axis, y.ndim)
    curves = int(np.prod(y.shape[:axis] + y.shape[axis + 1:], dtype=np.int64))
    if _core.check_columns(curves, y.shape[axis], n) is not None:  # the core's rule, Python's words
        hint = ""
        others = [k for k in range(y.ndim) if k != axis and y.shape[k] == n]
        if others:
            hint = f" (the curves run along axis {others[0]}: pass axis={others[0]})"
        raise E.BadYError(f"y must have one observation per point of t along axis {axis}; y has shape "
                          f"{y.shape}, so {y.shape[axis]} along axis {axis}, for {n} design points{hint}")
    return y, axis


# --- the call ----------------------------------------------------------------

def _merged_stride(shape: tuple, strides: tuple) -> Optional[int]:
    """The stride of the axes of shape taken as one axis (in bytes), or None
    where they do not merge: each axis's stride must be the next one's
    times its length (axes of length 1 aside)."""
    axes = [(n, s) for n, s in zip(shape, strides) if n != 1]
    if any(s0 != s1 * n1 for (_, s0), (n1, s1) in zip(axes, axes[1:])):
        return None
    return axes[-1][1] if axes else 8


def _rows(a: np.ndarray, k: int = 1) -> Optional[np.ndarray]:
    """a as a 2-D view of its memory, its last k axes as the columns and the
    others as the rows; None where its strides do not allow that, or are
    not whole elements of aligned data. (The strides are worked out here:
    NumPy's in-place reshape makes a copy before it finds that it cannot.)"""
    if not a.flags.aligned or any(s % a.itemsize for s in a.strides):
        return None
    cut = a.ndim - k
    shape = (int(np.prod(a.shape[:cut], dtype=np.int64)), int(np.prod(a.shape[cut:], dtype=np.int64)))
    if a.size == 0:
        return a.reshape(shape)
    strides = (_merged_stride(a.shape[:cut], a.strides[:cut]), _merged_stride(a.shape[cut:], a.strides[cut:]))
    if None in strides:
        return None
    return np.lib.stride_tricks.as_strided(a, shape, strides, writeable=a.flags.writeable)


def _lead(curves: np.ndarray) -> Optional[int]:
    """How many leading batch axes of curves (batch..., n) to take one index
    at a time for each part to be a 2-D view: 0 for any 2-D array and for
    C order with the curves along the first or last axis; None where no
    part is a view."""
    for j in range(curves.ndim):
        if _rows(curves[(0,) * j]) is not None:
            return j
    return None


# Each part of the curves is a batch of the core, and a batch of few curves
# runs on few threads: many small parts run one after the other what one
# batch runs side by side (1000 parts of 10 curves of 100 points: 1.8 s,
# against 0.19 s for one batch and the copy, which costs some 0.2 ms per
# MiB). Parts of fewer values than this are copied instead, unless the
# copy does not fit in memory.
_PART_VALUES = 2**20


def _aligned(a: Optional[np.ndarray]) -> Optional[np.ndarray]:
    """a, or a copy of it where its memory is not aligned for doubles (an
    array unpickled from a buffer, or built on a byte offset): the core
    reads whole doubles in place."""
    return a if a is None or a.flags.aligned else a.copy()


def _copied(curves: np.ndarray, name: str) -> np.ndarray:
    try:
        return np.array(curves, order="C")  # aligned (ascontiguousarray keeps an unaligned C array)
    except MemoryError:
        raise E.OutOfMemoryError(
            f"out of memory for the copy of {name} that its layout needs ({curves.nbytes / 2**30:.3g} GiB): "
            f"a float64 {name} whose strides are whole elements of aligned data is read in place") from None


def _results(y: np.ndarray, axis: int, batch: tuple, xshape: tuple) -> tuple[np.ndarray, np.ndarray]:
    """A result of the shape of y with axis replaced by xshape, in y's
    layout: its axes in memory in the order of y's strides, the axes of x
    together in place of axis, in their own order (so C order for a
    C-ordered y, and Fortran order for a Fortran-ordered one with x of one
    dimension). Returns it and a view of it with the batch
    first and the points last, (batch..., nx)."""
    k = len(xshape)
    nx = int(np.prod(xshape, dtype=np.int64))
    shape = y.shape[:axis] + xshape + y.shape[axis + 1:]
    # The result's axes, outermost first: y's by their strides (ties in
    # their order), with axis standing for the axes of x.
    outer = sorted(range(y.ndim), key=lambda d: -abs(y.strides[d]))
    memory = [r for d in outer for r in (range(axis, axis + k) if d == axis else [d if d < axis else d + k - 1])]
    result = np.transpose(np.empty([shape[r] for r in memory]), np.argsort(memory))
    points_last = np.moveaxis(result, list(range(axis, axis + k)), list(range(len(batch), len(batch) + k)))
    return result, points_last.reshape(batch + (nx,))  # the axes of x lie together: a view


_INFO_FIELDS = tuple(f.name for f in dataclasses.fields(CurveInfo))


def _info(columns: list, batch: tuple, words: np.ndarray) -> CurveInfo:
    fields = {k: np.concatenate([c[k] for c in columns]).reshape(batch) for k in columns[0]}
    fields["bound"] = np.array(["", "lower", "upper"])[fields["bound"]]
    return CurveInfo(**fields, conditions=words)


def _curve_views(y: np.ndarray, t: np.ndarray, axis: int) -> tuple:
    """The curves of y and, for a t of y's shape, their designs, with the
    observations last (batch..., n); the array whose layout the results
    take; and how many leading batch axes the parts run over (0: one
    batch). Copies where no part is a view or the parts would be small."""
    ym = np.moveaxis(y, axis, -1)
    tm = None if t.ndim == 1 else np.moveaxis(t, axis, -1)
    lead = [_lead(ym)] + ([] if tm is None else [_lead(tm)])
    if None in lead or (max(lead) > 0 and ym[(0,) * max(lead)].size < _PART_VALUES):
        try:
            ym, tm = _copied(ym, "y"), None if tm is None else _copied(tm, "t")
            return ym, tm, np.moveaxis(ym, -1, axis), 0
        except E.OutOfMemoryError:
            if None in lead:
                raise  # no parts to fall back on
    return ym, tm, y, max(lead)


def _allocate(layout, axis, batch, xshape, se, info, n, x) -> tuple:
    """The estimates, the standard errors (None without se), the
    bandwidth's share of the spread (None without info), each with the
    (batch..., nx) view that the core writes, and the bandwidths."""
    m = int(np.prod(batch, dtype=np.int64))
    try:
        est = _results(layout, axis, batch, xshape)
        sev = _results(layout, axis, batch, xshape) if se else (None, None)
        bwse = _results(layout, axis, batch, xshape) if info else (None, None)
        return est, sev, bwse, np.empty(m)
    except MemoryError:
        gib = 8.0 * x.size * m * (1 + se + info) / 2**30
        raise E.OutOfMemoryError(
            f"out of memory for {m} curves of {n} design points at {x.size} output points (the results "
            f"alone take {gib:.3g} GiB)") from None


def _block_outputs(r, words, se, info, fields):
    """A block's results as the tuple that a lazy front end's chunk function
    returns: the estimates, the bandwidths, the curves' conditions, then with
    se the standard errors, with info bwse and the CurveInfo fields named by
    fields."""
    out = [r.estimate, np.asarray(r.bandwidth), words]
    if se:
        out.append(r.se)
    if info:
        out += [r.bwse] + [np.asarray(getattr(r.info, f)) for f in fields]
    return tuple(out)


@dataclasses.dataclass(frozen=True)
class _Options:
    """What a call of the core asks for, checked: the derivative, the
    bandwidths (None, or NaN as 0), se, the thread count (0 the core's
    default), the kept workers (or None), info, the kernel order (0 the
    default, -1 'auto'), the plan to run on (a Smoother's, or None) and
    whether to return each curve's conditions (flags)."""
    deriv: int = 0
    bandwidth: Optional[np.ndarray] = None
    se: bool = False
    threads: int = 0
    workers: Any = None
    info: bool = False
    korder: int = 0
    plan: Any = None
    flags: bool = False


def _run(t, points, y, axis, options: _Options):
    """One call of the core at points (x, the shape it was given in): on
    options.plan (a Smoother's, for t and x) or on a plan made for this
    call, on the kept workers when they are free. The curves
    go in as views of y (and of a t of its shape), in parts over its
    leading batch axes where its other axes do not merge into one.

    Returns the SmoothResult, having issued the call's warnings; with flags
    it issues only those of the whole call (NumThreads) and returns the
    result and each curve's conditions (CONDITIONS' bits, the batch's
    shape), for the caller to warn of once it has put its parts together."""
    x, xshape = points
    x, t = _aligned(x), _aligned(t)  # as a chunk of a lazy call they may come unpickled, unaligned
    se, info, flags, plan = options.se, options.info, options.flags, options.plan
    ym, tm, layout, lead = _curve_views(y, t, axis)
    batch = ym.shape[:-1]
    per = _bandwidth_per_curve(options.bandwidth, batch)
    (est, est_b), (sev, se_b), (bwse, bwse_b), bw = _allocate(layout, axis, batch, xshape, se, info,
                                                              ym.shape[-1], x)
    lead = max(lead, _lead(est_b))  # the results in y's layout have parts that are views where y's are
    part = int(np.prod(batch[lead:], dtype=np.int64))
    main = threading.current_thread() is threading.main_thread()
    settings = _core.Settings(deriv=options.deriv, se=se, info=info, threads=options.threads,
                              korder=options.korder)
    shared = t if tm is None else None
    if plan is None and lead > 0:  # one plan for the parts
        plan, error = _core.make_plan(shared, x, settings, _core.Run(_EXIT_GATE, main))
        if error is not None:
            _raise_core_error(error, t, y, axis)
    run = _core.Run(_EXIT_GATE, main, plan=plan, workers=options.workers)
    m = int(np.prod(batch, dtype=np.int64))
    raw = np.zeros(m, dtype=np.uint32) if info or flags else None
    conditions, columns = _conditions.Tally(), []
    for p, idx in enumerate(np.ndindex(*batch[:lead])):
        off = p * part
        b = per if per is None or per.size == 1 else per[off:off + part]
        inputs = _core.Inputs(_rows(ym[idx]), x, t=shared, tm=None if tm is None else _rows(tm[idx]), bandwidth=b)
        outputs = _core.Outputs(_rows(est_b[idx]), bw[off:off + part], se=_rows(se_b[idx]) if se else None,
                                bwse=_rows(bwse_b[idx]) if info else None,
                                flags=None if raw is None else raw[off:off + part])
        try:
            result = _core.smooth(inputs, outputs, settings, run)
        except MemoryError:  # the records of the curves (info), made by the binding
            raise _out_of_memory("the records of the curves (info)", part * len(_INFO_FIELDS)) from None
        if result.error is not None:
            _raise_core_error(result.error, t, y, axis, off)
        conditions.add(result.conditions, off)
        columns.append(result.info)
    _conditions.issue_kinds(conditions.kinds(E.NumThreadsWarning if flags else None), batch)
    bw = bw.reshape(batch)
    try:
        words = None if raw is None else _conditions.flags(raw).reshape(batch)
        curve_info = _info(columns, batch, words) if info else None
    except MemoryError:
        raise _out_of_memory("the records of the curves (info)", bw.size * len(_INFO_FIELDS)) from None
    r = SmoothResult(estimate=est, bandwidth=bw[()] if bw.ndim == 0 else bw, se=sev, info=curve_info, bwse=bwse,
                     axis=axis, xdims=len(xshape))
    return (r, words) if flags else r


def _curve_index(curve: int, y: np.ndarray, axis: int) -> tuple:
    """The index into the batch (the shape of y without axis) of curve, a
    row of the core's curves matrix (the batch in C order)."""
    batch = y.shape[:axis] + y.shape[axis + 1:]
    return tuple(int(i) for i in np.unravel_index(curve, batch))


def _element(curve: int, column: int, y: np.ndarray, axis: int) -> tuple:
    """The index into y (or a t of its shape) of point column of curve."""
    where = list(_curve_index(curve, y, axis))
    where.insert(axis, column)
    return tuple(where)


def _design_text(error, t: np.ndarray, y: Optional[np.ndarray], axis: int, offset: int) -> str:
    """The text of a design that the core turned down for its values (error's
    fault NotFinite, NanInDesign or AllEqual), naming the element by its
    index into t and y as passed; error.row is the curve within the part
    of the batch that starts at curve offset."""
    fault, column = error.fault, error.column
    if t.ndim == 1:
        if fault == "NotFinite":
            return f"t must be finite; t[{column}] is {t[column]!r}"
        if fault == "AllEqual":
            return "t must not have all its points equal"
        where = _element(offset + error.row, column, y, axis)
        return (f"t may be NaN only where y is NaN in every curve; t[{column}] is nan but "
                f"y[{', '.join(str(w) for w in where)}] is {y[where]!r}")
    if fault == "AllEqual":
        curve = ", ".join(str(i) for i in _curve_index(offset + error.row, y, axis))
        return f"t must not have all the points of a curve equal; those of curve ({curve}) are"
    where = _element(offset + error.row, column, y, axis)
    at = ", ".join(str(w) for w in where)
    return f"t must be finite, and NaN only where y is NaN; t[{at}] is {t[where]!r} where y[{at}] is {y[where]!r}"


def _raise_core_error(error, t, y, axis, offset: int = 0) -> None:
    """Raises the error of a call that the core turned down (a
    _core.CoreError: its identifier, fault and facts). The faults of the
    values of t and y, which the core alone checks, get a text in Python's
    terms worded here from the facts; any other error the core's own text,
    under the class of its identifier."""
    ident, fault = error.identifier, error.fault
    if ident == "gmsmooth:badT" and fault in ("NotFinite", "NanInDesign", "AllEqual"):
        raise E.BadTError(_design_text(error, t, y, axis, offset))
    if ident == "gmsmooth:badDat" and fault == "NotFinite":
        raise E.BadYError("y must not contain inf; mark missing observations with nan")
    raise E.CORE_ERRORS.get(ident, E.InternalError)(error.message)


_NOTES = """
    Notes
    -----
    Each curve gets its Gasser-Mueller kernel estimate, with boundary
    kernels near the ends of the data, and one bandwidth: the one given, or
    one chosen by an iterative plug-in rule that depends on ``t``, the
    curve and ``deriv`` only, never on ``x``.

    NaN in ``y`` marks a missing observation: that curve is estimated from
    its other points exactly as if only those were passed. An estimate
    needs its usable observations at enough distinct points of ``t``
    (repeated points count once): 3 for the curve, and for the first and
    the second derivative 4 and 5 with a chosen bandwidth, 3 and 4 with a
    given one (a kernel of order ``deriv + 2`` is exact for polynomials of
    that many coefficients, which fewer points cannot tell apart; the
    plug-in rule estimates the next derivative, which that many points
    leave open; and the estimator takes no fewer than 3 points). A curve with fewer gets NaN
    estimates, standard errors and bandwidth, with a
    :class:`MissingDataWarning`. Inf in ``y`` is an error. Output points
    beyond the data are estimated with boundary kernels, with an
    :class:`ExtrapolationWarning`; a NaN or infinite output point gets a NaN
    estimate. The results equal those of the MATLAB/Octave function for the
    same inputs bit for bit, and do not depend on the number of threads.

    Input of another real dtype (int, float32, longdouble, a list) is
    converted to float64 first (a longdouble value beyond float64's range is
    an error that names it); masked values of ``y`` count as missing. A float64 ``y``
    (and a ``t`` of its shape) is read in place, whatever its strides, when
    its axes other than ``axis`` merge into one: any 2-D array, and a
    C-ordered one with the curves along its first or last axis. In other
    layouts the curves go in as parts over the leading axes when each part
    holds 2**20 values or more; smaller parts, and data that are not
    aligned whole doubles, are copied once. The estimates, standard errors
    and ``bwse`` are written in place into arrays in the layout of what was
    read (C-contiguous for a C-ordered ``y``) and returned as views with
    ``x``'s axes in place of ``axis``.

    Warnings go through :func:`warnings.warn`, at most one per kind and
    call, naming the first curves (by their index into the shape of ``y``
    without ``axis``) and counting the others; each kind has its own
    category, a subclass of :class:`GmsmoothWarning`. With ``info=True``
    each curve's conditions are also in ``info.conditions``. A Dask array
    ``y`` is handed to :func:`gmsmooth.dask.smooth`, which returns a lazy
    result. The computation runs
    with the GIL released; Ctrl-C (on the main thread) stops it within a
    fraction of a second and raises :class:`KeyboardInterrupt`. Calls from
    several Python threads, or from a signal handler during a call, run
    side by side, each on its own thread count. The interpreter exits
    cleanly while daemon threads are inside calls: a thread that leaves its
    call once exit has begun stays parked instead of returning.

    ``y``, a shared ``t``, a ``t`` of one design per curve and a bandwidth
    per curve are read in place, with the GIL released, for as long as the
    call runs: changing them from another thread during a call gives
    unspecified results (never a crash, nor a read or write outside the
    arrays). Pass a copy where another thread may write to them.
"""

_PARAMS_XDB = """    x : array_like, optional
        The output points, of any shape; default ``t``. Any order, repeats
        allowed; each estimate is returned at the place of its point.
    deriv : {0, 1, 2}, optional
        Order of the derivative to estimate; 0, the curve, by default.
        Near the ends of a short curve a derivative is a low-order fit to
        much of the data and can peak at the end whatever the data do
        (``info.unreliable_left``, ``unreliable_right`` and
        :class:`UnreliableEndWarning` say where): look for the peak of a
        velocity inside the data, and take one at the first or last point
        of ``x`` as none found.
    order : int or 'auto', optional
        The kernel order. None (default): ``'auto'`` for the curve
        (``deriv=0``), ``deriv + 2`` (the kernel of least variance) for
        derivatives. An int: that order, one with a plug-in rule for
        ``deriv`` (2 or 4 for the curve, 3 or 5 for ``deriv=1``, 4 or 6
        for ``deriv=2``); order 4 has less bias, pays off on long smooth
        curves (at 10**4 points about half the error of order 2) and loses
        on sharp features at few points; it costs 1.2 to 7 times order 2's
        time. ``'auto'``: each curve whose bandwidth the plug-in
        rule chooses gets the order with the smaller estimated error (the
        rule's own variance term at its optimum, checked by Mallows' Cp on
        the middle 80 % of the design), at the cost of one plug-in rule and
        estimate per order that can be chosen (for the curve 2.4 to 2.8
        times order 2's time for a curve of 10**6 points, 4.5 to 5.2 times
        for curves of 100 points); a curve of fewer than 40 distinct design
        points (``deriv=0``; where order 4 gained little and lost up to 1.7
        times on a sharp peak) or with a given bandwidth gets
        ``deriv + 2``. Order 2's results are those of ``order=2`` bit for
        bit; order 4's rule starts from order 2's bandwidth and stops at a
        step of 1e-8 of the bandwidth, which is then within about 1e-8 of
        that of ``order=4`` (the estimate is order 4's at the bandwidth
        reported). For ``deriv=1`` the choice is between
        3 and 5, over the whole range, and Cp only refuses order 5; a curve
        given order 5 keeps order 3 near the ends, where order 5's boundary
        kernels lose: order 3 alone within half order 5's bandwidth of the
        first or last design point, order 5 alone from one bandwidth on,
        linear between (``se`` and ``bwse`` blend alike, the blend of the
        standard errors bounding the blend's own). Over the settings of
        bench/results/kernel_order.md no setting's error is above order 3's,
        the median is 0.97 times it, 0.63 times at 10**4 points. For ``deriv=2``
        ``'auto'`` gives order 4: the same choice did not lower the median
        error over those settings; order 6 can be given.
        ``info.korder`` holds the order each curve used (in the interior),
        ``info.korder_ends`` and ``info.bandwidth_ends`` those near the ends.
    bandwidth : float or array_like, optional
        None (default): the plug-in rule chooses each curve's bandwidth. A
        scalar is every curve's bandwidth; an array that broadcasts to the
        shape of ``y`` without ``axis`` gives one per curve; NaN lets the
        plug-in rule choose for that curve (as None does for all). Given
        values must be positive and finite: a value <= 0 is a
        :class:`BadBandwidthError` (the MATLAB/Octave function's "<= 0:
        plug-in" is its own convention; the bits are the same for the same
        choice).
    se : bool, optional
        Also return the standard error of each estimate: the square root of
        the curve's residual variance times the sum of the estimate's
        squared weights (independent errors of constant variance assumed),
        the bandwidth taken as fixed. With ``info=True`` too, :func:`band`
        gives the band ``estimate -+ q * sqrt(se**2 + bwse**2)`` with the t
        quantile of each curve's degrees of freedom (``info.dof``); it
        covers the smoothed curve, not the true one, where the curve bends.
"""

_PARAM_WORKERS = """    workers : int, optional
        Number of threads: None (default) uses ``GMSMOOTH_NUM_THREADS`` when
        set, else every hardware thread; -1 every hardware thread; at most
        the hardware threads are used. Results are the same for any number.
    info : bool, optional
        Also return what each curve's estimate used (:class:`CurveInfo`):
        the bandwidth and the bound it sits at, the residual variance and
        its degrees of freedom, the kernel order used, the observations used,
        the predicted spread of the bandwidth; and the spread it adds to
        the estimates (``bwse``). For a chosen bandwidth this costs two
        more passes at the output points and three at the plug-in rule's
        grid.
"""

_ERRORS = """    Raises
    ------
    BadTError, BadYError, BadXError, BadDerivError, BadOrderError, BadBandwidthError, BadWorkersError
        A bad value of the argument named; subclasses of
        :class:`ArgumentError` (a :class:`ValueError`).
    BadAxisError
        ``axis`` out of range (a :class:`numpy.AxisError`).
    ArgumentTypeError
        An argument of the wrong type or dtype (a :class:`TypeError`).
    OutOfMemoryError
        The results, the work arrays or a copy or check of an argument do
        not fit in memory (a :class:`MemoryError`).

    Warns
    -----
    ExtrapolationWarning, MissingDataWarning, ZeroVarianceWarning
        And SparseIntervalWarning, BandwidthClampedWarning,
        BandwidthAtBoundWarning, WindowInOneCellWarning, UnreliableEndWarning,
        NoBandwidthWarning, OverflowWarning, NumThreadsWarning: at most one of each per call,
        all subclasses of :class:`GmsmoothWarning`, so that
        ``warnings.simplefilter`` can silence one kind or all, or turn them
        into errors.
"""


def smooth(t: ArrayLike, y: ArrayLike, x: Optional[ArrayLike] = None, *, deriv: int = 0,
           bandwidth: Union[None, float, ArrayLike] = None, se: bool = False, axis: int = -1,
           workers: Optional[int] = None, info: bool = False,
           order: Union[None, int, str] = None) -> SmoothResult:
    if _is_dask(y) or _is_dask(t):
        from . import dask as gmdask
        return gmdask.smooth(y, t, x, axis=axis, deriv=deriv, bandwidth=bandwidth, se=se, info=info,
                             workers=workers, order=order)
    tc = _check_t(t, scan=False, per_curve=True)
    if tc.ndim == 1:
        yc, ax = _check_y(y, axis, tc.shape[0])
    else:
        yc, ax = _check_per_curve(tc, y, axis)
    xc, xshape = _check_x(_default_x(tc, x))
    d = _check_deriv(deriv)
    korder = _check_order(order, d)
    options = _Options(deriv=d, bandwidth=_check_bandwidth(bandwidth), se=_check_se(se),
                       threads=_check_workers(workers), workers=_MODULE_WORKERS, info=_check_flag("info", info),
                       korder=korder)
    return _run(tc, (xc, xshape), yc, ax, options)


def _is_dask(a: Any) -> bool:
    """Whether a is a Dask collection (without importing Dask when no one
    has)."""
    import sys
    dask = sys.modules.get("dask")
    return dask is not None and dask.is_dask_collection(a)


def _default_x(t: np.ndarray, x: Any) -> Any:
    """x, or the design points when x is None and t is one shared design."""
    if x is not None:
        return x
    if t.ndim > 1:
        raise E.BadXError("x must be given when t holds one design per curve")
    return t


smooth.__doc__ = """Kernel estimates of curves, or of their derivatives, with plug-in bandwidths.

    Smooths every curve of ``y`` (its observations along ``axis``, at the
    design points ``t``) and returns the estimates at the output points
    ``x``, the bandwidth of each curve and, when asked, the standard errors.

    Parameters
    ----------
    t : array_like, 1-D or of the shape of y
        The design points: 1-D, shared by all curves, or of the shape of
        ``y``, one design per curve (each curve as if smoothed alone; NaN
        allowed where ``y`` is NaN; ``x`` must then be given). At least 3,
        finite, not all equal, in any order (sorted together with the
        observations); repeated points (ties) allowed.
    y : array_like
        The observations: the curves run along ``axis``, whose length is
        ``len(t)``; every other axis indexes curves. NaN marks a missing
        observation.
""" + _PARAMS_XDB + """    axis : int, optional
        The axis of ``y`` along which the curves run; the last by default.
""" + _PARAM_WORKERS + """
    Returns
    -------
    SmoothResult
        With ``estimate`` (the shape of ``y``, ``axis`` replaced by the
        shape of ``x``), ``bandwidth`` (the shape of ``y`` without
        ``axis``), ``se`` (as ``estimate``, or None), ``info`` (a
        :class:`CurveInfo`, or None) and ``bwse`` (as ``estimate``, or None
        without ``info``).

""" + _ERRORS + """
    See Also
    --------
    Smoother : the same for many batches of curves on one design.
""" + _NOTES + """
    Examples
    --------
    >>> import numpy as np, gmsmooth
    >>> t = np.linspace(0, 1, 201)
    >>> y = np.sin(2 * np.pi * t) + 0.1 * np.random.default_rng(1).standard_normal((5, 201))
    >>> r = gmsmooth.smooth(t, y, np.linspace(0, 1, 50), deriv=1, se=True)
    >>> r.estimate.shape, r.bandwidth.shape, r.se.shape
    ((5, 50), (5,), (5, 50))
"""




class Smoother:
    def __init__(self, t: ArrayLike, x: Optional[ArrayLike] = None, *, deriv: int = 0,
                 bandwidth: Union[None, float, ArrayLike] = None, se: bool = False,
                 workers: Optional[int] = None, info: bool = False,
                 order: Union[None, int, str] = None) -> None:
        # The plan reads the shared design where it lies: a copy of our own,
        # which nothing changes.
        self._t = _copy(_check_t(t, per_curve=True), "the smoother's copy of t")
        self._x, self._xshape = _check_x(_default_x(self._t, x))
        self._deriv = _check_deriv(deriv)
        self._bandwidth = _check_bandwidth(bandwidth)
        self._se = _check_se(se)
        self._threads = _check_workers(workers)
        self._info = _check_flag("info", info)
        self._korder = _check_order(order, self._deriv)
        self._plan = self._make_plan()

    def _make_plan(self):
        """The checked design and output points with their own threads."""
        shared = self._t if self._t.ndim == 1 else None
        main = threading.current_thread() is threading.main_thread()
        settings = _core.Settings(deriv=self._deriv, se=self._se, info=self._info, threads=self._threads,
                                  korder=self._korder)
        plan, error = _core.make_plan(shared, self._x, settings, _core.Run(_EXIT_GATE, main))
        if error is not None:
            _raise_core_error(error, self._t, None, -1)
        return plan

    @property
    def t(self) -> np.ndarray:
        """The design points (a read-only float64 copy): 1-D, or of the
        shape of the batches with one design per curve."""
        v = self._t.view()
        v.flags.writeable = False
        return v

    @property
    def x(self) -> np.ndarray:
        """The output points, in their given shape (read-only float64)."""
        v = self._x.reshape(self._xshape)
        v.flags.writeable = False
        return v

    def smooth(self, y: ArrayLike, axis: int = -1) -> SmoothResult:
        """Smooths the curves of ``y`` along ``axis`` (the last by default),
        as :func:`smooth` does with this smoother's design and options.

        Parameters
        ----------
        y : array_like
            The observations, ``len(t)`` of them along ``axis`` (of the
            shape of ``t`` when it holds one design per curve); NaN marks a
            missing observation.
        axis : int, optional
            The axis along which the curves run.

        Returns
        -------
        SmoothResult
        """
        if _is_dask(y):
            raise E.ArgumentTypeError("y", "Smoother.smooth computes at once and takes NumPy arrays; for a Dask "
                                      "array use gmsmooth.dask.smooth (or gmsmooth.smooth), which give a lazy "
                                      "result")
        if self._t.ndim == 1:
            yc, ax = _check_y(y, axis, self._t.shape[0])
        else:
            yc, ax = _check_per_curve(self._t, y, axis, fixed=True)
        options = _Options(deriv=self._deriv, bandwidth=self._bandwidth, se=self._se, threads=self._threads,
                           info=self._info, korder=self._korder, plan=self._plan)
        return _run(self._t, (self._x, self._xshape), yc, ax, options)

    # A pickled smoother (sent to a Dask worker, say) takes its design and
    # options along and starts threads of its own where it is unpickled.
    def __getstate__(self) -> dict:
        state = self.__dict__.copy()
        del state["_plan"]
        return state

    def __setstate__(self, state: dict) -> None:
        self.__dict__.update(state)
        self._plan = self._make_plan()

    def __repr__(self) -> str:
        design = (f"{self._t.shape[0]} points" if self._t.ndim == 1
                  else f"one design per curve, shape {self._t.shape}")
        return (f"Smoother(t: {design}, x: shape {self._xshape}, deriv={self._deriv}, "
                f"bandwidth={'plug-in' if self._bandwidth is None else 'given'}, se={self._se})")


Smoother.__doc__ = ("""A smoother for a fixed design: checks and sorts ``t`` and ``x`` once
    and keeps its own worker threads and work storage, for many batches
    of curves.

    Parameters
    ----------
    t : array_like, 1-D or of the shape of the batches
        The design points: 1-D, shared by all curves (at least 3, finite,
        not all equal, in any order), or of the shape of every ``y`` that
        :meth:`smooth` will get, one design per curve along the axis of the
        curves (as in :func:`smooth`: NaN allowed where ``y`` is NaN, its
        values checked with each batch; ``x`` must then be given).
""" + _PARAMS_XDB + _PARAM_WORKERS + """
    Raises
    ------
    As :func:`smooth`.

    Notes
    -----
    ``Smoother(t, x, **options).smooth(y, axis)`` returns what
    ``smooth(t, y, x, axis=axis, **options)`` returns, bit for bit. The
    smoother holds a plan: the checked design (sorted once where it is not
    sorted) and output points, its threads and their work storage. One
    call at a time uses it; a call from another Python thread meanwhile
    (or in a forked child) makes a plan of its own for that call. The
    smoother reads its own copy of ``t``; ``y`` is read in place with the
    GIL released, as in :func:`smooth`: changing it from another thread
    during a call gives unspecified results, never a crash.

    Examples
    --------
    >>> import numpy as np, gmsmooth
    >>> t = np.linspace(0, 1, 101)
    >>> s = gmsmooth.Smoother(t, np.linspace(0, 1, 11), deriv=1)
    >>> rng = np.random.default_rng(0)
    >>> [s.smooth(np.sin(3 * t) + 0.1 * rng.standard_normal((4, 101))).estimate.shape for _ in range(2)]
    [(4, 11), (4, 11)]
    """)
