"""gmsmooth for Dask arrays: smooth the curves of a Dask array along one
axis, lazily, each chunk of curves as one task."""

from __future__ import annotations

import dataclasses
import functools
import warnings
from typing import Any, Optional, Union

import dask
import dask.array as da
import numpy as np
from dask.array.core import finalize
from dask.highlevelgraph import HighLevelGraph

from . import _api
from . import _errors as E
from . import _lazy

__all__ = ["smooth", "LazySmoothResult"]

_INFO = tuple(f.name for f in dataclasses.fields(_api.CurveInfo) if f.name != "conditions")
_INFO_DTYPES = {"chosen": np.bool_, "bound": np.dtype("<U5"), "refined": np.bool_}


@dataclasses.dataclass(frozen=True, repr=False)
class LazySmoothResult(_api.SmoothResult):
    """A :class:`gmsmooth.SmoothResult` of Dask arrays, itself a Dask
    collection: ``r.compute()`` (or ``dask.compute(r)``) computes all its
    arrays in one graph and returns a :class:`gmsmooth.SmoothResult` of
    NumPy arrays, bit for bit that of :func:`gmsmooth.smooth`, and issues
    the call's warnings in the process that computes it, once per kind,
    naming the curves by their index into the whole batch.
    ``r.persist()`` (``dask.persist``, ``client.persist``) keeps the
    computed chunks and gives a lazy result that warns when computed.
    ``client.compute(r)`` assembles the result on a worker: it issues the
    warnings in the client when it arrives there (``.result()``).

    Attributes
    ----------
    conditions : dask.array.Array
        Each curve's conditions (the bits of :data:`gmsmooth.CONDITIONS`),
        as ``info.conditions`` holds them; computing it alone also warns.

    Computing one field alone (``r.estimate.compute()``) gives its values
    without the warnings; ``conditions`` holds them either way.
    """

    conditions: Any = None

    def _arrays(self) -> list:
        arrays = [self.estimate, self.bandwidth, self.conditions, self.se, self.bwse]
        if self.info is not None:
            arrays += [getattr(self.info, f) for f in _INFO]
        return [a for a in arrays if a is not None]

    def __dask_graph__(self):
        return HighLevelGraph.merge(*[a.__dask_graph__() for a in self._arrays()])

    def __dask_keys__(self):
        return [a.__dask_keys__() for a in self._arrays()]

    def __dask_layers__(self):
        return tuple(layer for a in self._arrays() for layer in a.__dask_layers__())

    def __dask_tokenize__(self):
        return tuple(a.name for a in self._arrays())

    def __dask_postcompute__(self):
        return _computed, ((self.se is not None, self.bwse is not None, self.info is not None, self.axis,
                            self.xdims, getattr(self.conditions, "_gm_korder", 0)), _lazy.origin())

    def __dask_postpersist__(self):
        return self._rebuilt, ()

    def _rebuilt(self, dsk, *, rename=None) -> "LazySmoothResult":
        """The result with each array rebuilt on dsk (the persisted chunks);
        its conditions still warn when it is computed."""
        def again(a):
            if a is None:
                return None
            func, args = a.__dask_postpersist__()
            return func(dsk, *args, rename=rename)

        words = again(self.conditions)
        info = None
        if self.info is not None:
            info = _api.CurveInfo(**{f: again(getattr(self.info, f)) for f in _INFO}, conditions=words)
        return LazySmoothResult(estimate=again(self.estimate), bandwidth=again(self.bandwidth), se=again(self.se),
                                info=info, bwse=again(self.bwse), axis=self.axis, xdims=self.xdims,
                                conditions=words)

    __dask_optimize__ = staticmethod(da.Array.__dask_optimize__)
    __dask_scheduler__ = staticmethod(dask.threaded.get)

    def compute(self, **kwargs) -> _api.SmoothResult:
        """The computed result (a :class:`gmsmooth.SmoothResult`); keyword
        arguments go to :func:`dask.compute`."""
        (r,) = dask.compute(self, **kwargs)
        return r

    def persist(self, **kwargs) -> "LazySmoothResult":
        """The result with its chunks computed and kept (in memory, or on
        the workers of a distributed scheduler): still lazy, it issues the
        warnings when it is computed; keyword arguments go to
        :func:`dask.persist`."""
        (r,) = dask.persist(self, **kwargs)
        return r


def _computed(results, layout, mark):
    has_se, has_bwse, has_info, axis, xdims, korder = layout
    values = iter([finalize(r) for r in results])
    est, bw, words = next(values), next(values), next(values)
    se = next(values) if has_se else None
    bwse = next(values) if has_bwse else None
    info = _api.CurveInfo(**{f: next(values) for f in _INFO}, conditions=words) if has_info else None
    bw = bw[()] if np.ndim(bw) == 0 else bw
    r = _api.SmoothResult(estimate=est, bandwidth=bw, se=se, info=info, bwse=bwse, axis=axis, xdims=xdims)
    return _lazy.delivered(r, words, korder, mark)


def _block(y, *extra, t, per_curve, given, x, xshape, deriv, se, info, threads, korder):
    """One chunk of curves (the observations last) through the core: the
    estimates, the bandwidths, the conditions, then se, bwse and the info
    fields as asked for. It issues no warning of its curves: the result
    does, from the conditions of all the chunks."""
    extra = list(extra)
    tc = _api._real_array("t", extra.pop(0)) if per_curve else t
    yc = _api._real_array("y", y, masked_as_nan=True)
    if per_curve:
        yc, ax = _api._check_per_curve(tc, yc, -1)
    else:
        yc, ax = _api._check_y(yc, -1, t.shape[0])
    bw = np.asarray(extra.pop(0)[..., 0], dtype=np.float64) if given else None  # checked, NaN as 0
    options = _api._Options(deriv=deriv, bandwidth=bw, se=se, threads=threads, workers=_api._MODULE_WORKERS,
                            info=info, korder=korder, flags=True)
    r, words = _api._run(tc, (x, xshape), yc, ax, options)
    return _api._block_outputs(r, words, se, info, _INFO)


def _pick(parts, j):
    return parts[j]


def _one_chunk_along_last(y: da.Array, what: str) -> da.Array:
    if len(y.chunks[-1]) == 1:
        return y
    warnings.warn(
        f"the axis of the curves of {what} is split into {len(y.chunks[-1])} Dask chunks; it is rechunked to one "
        f"chunk along it: an extra step that copies all {y.nbytes / 2**20:.3g} MiB of {what} between tasks "
        f"(or workers); chunk {what} with -1 along that axis to avoid it", E.RechunkWarning, stacklevel=3)
    return y.rechunk({y.ndim - 1: -1})


def smooth(arr: Any, t: Any, x: Any = None, *, axis: int = -1, deriv: int = 0,
           bandwidth: Union[None, float, Any] = None, se: bool = False, info: bool = False,
           workers: Optional[int] = None, order: Union[None, int, str] = None) -> LazySmoothResult:
    """Kernel estimates of the curves of a Dask array, lazily.

    As :func:`gmsmooth.smooth`, for ``arr`` a :class:`dask.array.Array`
    (anything else is taken as one, in one chunk): each chunk of curves is
    one task (``map_blocks``), on whatever scheduler is in use.

    Parameters
    ----------
    arr : dask.array.Array
        The observations: the curves run along ``axis``; NaN marks a
        missing observation. An ``axis`` split over several chunks is
        rechunked to one chunk along it, with a :class:`gmsmooth.RechunkWarning`.
    t : array_like or dask.array.Array
        The design points: 1-D, shared by all curves, or of the shape of
        ``arr``, one design per curve (then chunked as ``arr``).
    x, deriv, order, bandwidth, se, info
        As in :func:`gmsmooth.smooth`; a per-curve ``bandwidth`` is a NumPy
        array that broadcasts to the shape of ``arr`` without ``axis``.
    axis : int, optional
        The axis along which the curves run; the last by default.
    workers : int, optional
        Threads per task: 1 by default (Dask runs the tasks side by side).

    Returns
    -------
    LazySmoothResult
        A :class:`gmsmooth.SmoothResult` of Dask arrays (its ``estimate``
        of the shape of ``arr`` with ``axis`` replaced by the shape of
        ``x``), and a Dask collection: ``.compute()`` gives the
        :class:`gmsmooth.SmoothResult` of NumPy arrays and issues the
        warnings once per kind, naming the curves by their index into
        ``arr`` without ``axis``, in the process that computes it (also
        with a distributed scheduler). The results are bit for bit those
        of :func:`gmsmooth.smooth` for any chunking.

    Raises
    ------
    As :func:`gmsmooth.smooth`, for what can be checked before the chunks
    are computed; the values of ``arr`` are checked as each chunk is.

    Examples
    --------
    >>> import numpy as np, dask.array as da, gmsmooth.dask
    >>> t = np.linspace(0, 1, 50)
    >>> y = da.from_array(np.sin(3 * t) + 0.1 * np.random.default_rng(0).standard_normal((40, 50)), chunks=(10, 50))
    >>> r = gmsmooth.dask.smooth(y, t, se=True)
    >>> est, bw, se = r.compute()
    >>> est.shape, bw.shape
    ((40, 50), (40,))
    """
    y = arr if isinstance(arr, da.Array) else da.asarray(arr)
    if y.dtype.kind not in "iuf":
        _api._real_array("y", np.empty(0, dtype=y.dtype))  # raises the type error
    if y.ndim == 0:
        raise E.BadYError("y must have at least one dimension, the curves' observations along axis")
    ax = _api._check_axis(axis, y.ndim)
    per_curve = np.ndim(t) > 1
    if per_curve:
        if tuple(np.shape(t)) != y.shape:
            raise E.BadTError(f"t must be 1-D (one design shared by all curves) or of the shape of arr (one "
                              f"design per curve); got t of shape {np.shape(t)} for arr of shape {y.shape}")
        _api._check_count(y.shape[ax], axis)
        design = None
        if x is None:
            raise E.BadXError("x must be given when t holds one design per curve")
    else:
        design = _api._check_t(t)
        if y.shape[ax] != design.shape[0]:
            raise E.BadYError(f"y must have one observation per point of t along axis {ax}; y has shape "
                              f"{y.shape}, so {y.shape[ax]} along axis {ax}, for {design.shape[0]} design points")
    xv, xshape = _api._check_x(design if x is None else x)
    d = _api._check_deriv(deriv)
    korder = _api._check_order(order, d)
    se = _api._check_se(se)
    info = _api._check_flag("info", info)
    threads = _api._check_workers(1 if workers is None else workers)
    b = _api._check_bandwidth(bandwidth)
    ym = _one_chunk_along_last(da.moveaxis(y, ax, -1), "arr")
    batch, nb = ym.shape[:-1], ym.ndim - 1
    extra = []
    if per_curve:
        extra.append(da.moveaxis(da.asarray(t), ax, -1).rechunk(ym.chunks))
    if b is not None:
        per = _api._bandwidth_per_curve(b, batch)
        per = per.reshape(batch + (1,)) if per.size != 1 else np.broadcast_to(per[0], batch + (1,))
        extra.append(da.from_array(np.ascontiguousarray(per), chunks=ym.chunks[:-1] + ((1,),)))
    func = functools.partial(_block, t=design, per_curve=per_curve, given=b is not None, x=xv, xshape=xshape,
                             deriv=d, se=se, info=info, threads=threads, korder=korder)
    parts = da.map_blocks(func, ym, *extra, drop_axis=nb, dtype=object, meta=np.empty((0,) * nb, dtype=object))

    def curves(j, dtype):
        return parts.map_blocks(_pick, j, dtype=dtype, meta=np.empty((0,) * nb, dtype=dtype))

    def along_x(j):
        a = parts.map_blocks(_pick, j, new_axis=list(range(nb, nb + len(xshape))),
                             chunks=parts.chunks + tuple((n,) for n in xshape), dtype=np.float64,
                             meta=np.empty((0,) * (nb + len(xshape))))
        return da.moveaxis(a, list(range(nb, nb + len(xshape))), list(range(ax, ax + len(xshape))))

    words = _lazy.reporting(curves(2, np.uint32), d + 2)
    j = 3
    se_a = along_x(j) if se else None
    j += se
    bwse = curve_info = None
    if info:
        bwse = along_x(j)
        fields = {f: curves(j + 1 + k, _INFO_DTYPES.get(f, np.float64)) for k, f in enumerate(_INFO)}
        curve_info = _api.CurveInfo(**fields, conditions=words)
    return LazySmoothResult(estimate=along_x(0), bandwidth=curves(1, np.float64), se=se_a, info=curve_info,
                            bwse=bwse, axis=ax, xdims=len(xshape), conditions=words)
