"""gmsmooth for xarray: smooth the curves of a DataArray along one of its
dimensions, lazily over Dask chunks on whatever scheduler is in use."""

from __future__ import annotations

import functools
import warnings
from typing import Any, Hashable, Optional, Union

import numpy as np
import xarray as xr

from . import _api
from . import _conditions
from . import _errors as E

__all__ = ["smooth", "RechunkWarning"]


RechunkWarning = E.RechunkWarning

_INFO = ("chosen", "bound", "variance", "dof", "korder", "nobs", "refined", "bwlogsd", "unreliable_left",
         "unreliable_right", "korder_ends", "bandwidth_ends")
_INFO_DTYPES = (np.bool_, np.dtype("<U5"), np.float64, np.float64, np.float64, np.float64, np.bool_, np.float64,
                np.float64, np.float64, np.float64, np.float64)


def _block(y, *extra, t, per_curve, given, x, xshape, deriv, se, info, threads, korder=0):
    """One block of curves (the curves' dimension last) through the core.
    extra holds the block's designs (with per_curve, broadcast to y) and
    then its bandwidths (when given). Returns the estimates, the
    bandwidths, the curves' conditions (CONDITIONS' bits), with se the
    standard errors and with info the bandwidth's share of the spread
    (bwse) and the fields of CurveInfo (_INFO). It issues no warning of
    its curves: the caller does, from the conditions of all the blocks."""
    extra = list(extra)
    if per_curve:
        y = np.asarray(y)
        t = _api._real_array("t", np.broadcast_to(extra.pop(0), y.shape))
        yc, ax = _api._check_per_curve(t, y, -1)
    else:
        yc, ax = _api._check_y(y, -1, t.shape[0])
    bw = _api._check_bandwidth(extra.pop(0)) if given else None
    options = _api._Options(deriv=deriv, bandwidth=bw, se=se, threads=threads, workers=_api._MODULE_WORKERS,
                            info=info, korder=korder, flags=True)
    r, words = _api._run(t, (x, xshape), yc, ax, options)
    return _api._block_outputs(r, words, se, info, _INFO)


def _design(da: xr.DataArray, dim: Hashable, t: Any) -> xr.DataArray:
    """The design points as a DataArray along dim: 1-D (one design shared
    by all curves) or over dim and some of da's other dimensions (one
    design per curve), without coordinates along dim."""
    if t is None:
        if dim not in da.coords:
            raise E.BadTError(f"da has no coordinate along {dim!r}, the design points: assign one with "
                              f"da.assign_coords({dim}=...), or pass t")
        td = da[dim]
    elif isinstance(t, xr.DataArray):
        td = t
    else:
        try:
            named = t in da.coords
        except TypeError:  # not hashable
            named = False
        if not named:
            raise E.ArgumentTypeError("t", "t must be None, the name of a coordinate of da or an "
                                      f"xarray.DataArray; got {type(t).__name__}")
        td = da.coords[t]
    if dim not in td.dims:
        raise E.BadTError(f"t must run along the curves' dimension {dim!r}; its dimensions are {td.dims}")
    others = [d for d in td.dims if d not in da.dims]
    if others:
        raise E.BadTError(f"t must have only dimensions of da; {others} are not among {da.dims}")
    if td.sizes[dim] != da.sizes[dim]:
        raise E.BadTError(f"t must have the length of da along {dim!r}: {da.sizes[dim]}; got {td.sizes[dim]}")
    if td.dtype.kind not in "iuf":
        _api._real_array("t", np.empty(0, dtype=td.dtype))  # raises the type error
    return td.drop_vars([c for c in td.coords if dim in td[c].dims])


def _output_points(x: Any, design: xr.DataArray, dim: Hashable) -> tuple[np.ndarray, Hashable, Any]:
    """The output points, the name of their dimension and their coordinate;
    by default the design points (a design shared by all curves)."""
    if x is None:
        return _api._check_x(design.values)[0], dim, design.values
    if isinstance(x, xr.DataArray):
        if x.ndim != 1:
            raise E.BadXError(f"x must be 1-D; got a DataArray with dimensions {x.dims}")
        name = x.dims[0]
        coord = x[name].values if name in x.coords else x.values
        return _api._check_x(x.values)[0], name, coord
    xv = _api._check_x(x)[0]
    if np.ndim(x) != 1:
        raise E.BadXError(f"x must be 1-D; got shape {np.shape(x)}")
    return xv, dim, np.asarray(x)


def _one_chunk_along(da: xr.DataArray, dim: Hashable, what: str = "da") -> xr.DataArray:
    chunks = da.chunks[da.get_axis_num(dim)]
    if len(chunks) == 1:
        return da
    other = int(np.prod([max(c) for d, c in zip(da.dims, da.chunks) if d != dim], dtype=np.int64))
    mib = da.dtype.itemsize / 2**20  # the copy is of da as it is, before any conversion to float64
    warnings.warn(
        f"the curves' dimension {dim!r} of {what} is split into {len(chunks)} Dask chunks; it is rechunked to "
        f"one chunk along {dim!r}: an extra step that copies all {da.size * mib:.3g} MiB of {what} between "
        f"tasks (or workers), into chunks of up to {other * da.sizes[dim] * mib:.3g} MiB; chunk {what} with "
        f"{{{dim!r}: -1}} to avoid it", RechunkWarning, stacklevel=3)
    return da.chunk({dim: -1})


def smooth(da: xr.DataArray, dim: Hashable, x: Any = None, *, t: Any = None, deriv: int = 0,
           bandwidth: Union[None, float, xr.DataArray] = None, se: bool = False, full: bool = False,
           info: bool = False, workers: Optional[int] = None,
           order: Union[None, int, str] = None) -> Union[xr.DataArray, xr.Dataset]:
    """Kernel estimates of the curves of a DataArray along ``dim``.

    The design points are ``da``'s coordinate along ``dim`` (or ``t``);
    every other dimension indexes curves. Built on :func:`xarray.apply_ufunc` with
    ``dask="parallelized"``: a Dask-backed ``da`` gives a lazy result that
    runs on whatever scheduler is in use (threads, processes, a
    ``dask.distributed`` cluster), each chunk of curves as one task.

    Parameters
    ----------
    da : xarray.DataArray
        The observations; NaN marks a missing observation.
    dim : hashable
        The dimension along which the curves run. Without ``t`` it must
        have a numeric coordinate: the design points (at least 3, finite,
        not all equal).
    x : array_like or xarray.DataArray, optional
        1-D output points; default the design points (of a design shared
        by all curves). A DataArray gives the name of the new dimension and
        its coordinate; otherwise the result keeps the name ``dim`` with
        ``x`` as its coordinate.
    t : hashable or xarray.DataArray, optional
        The design points, when they are not the coordinate of ``dim``: the
        name of a coordinate of ``da``, or a DataArray. Along ``dim`` alone
        it is one design shared by all curves; with some of the other
        dimensions of ``da`` too it holds one design per curve (broadcast
        over the dimensions it lacks), each curve then smoothed as if
        alone, as :func:`gmsmooth.smooth` does with a ``t`` of the shape of
        ``y``: NaN allowed where ``da`` is NaN, ``x`` required.
    deriv : {0, 1, 2}, optional
        Order of the derivative; 0, the curve, by default.
    order : int or 'auto', optional
        The kernel order, as in :func:`gmsmooth.smooth`: None (default)
        ``'auto'`` for the curve and ``deriv + 2`` for derivatives, an order with a plug-in rule for ``deriv``, or
        ``'auto'``, each curve's order chosen by the data.
    bandwidth : float or xarray.DataArray, optional
        None: the plug-in rule chooses (default). A scalar for every curve,
        or a DataArray over (some of) the other dimensions, one per curve;
        NaN lets the plug-in choose for that curve. Values must be
        positive (a value <= 0 is an error).
    se : bool, optional
        Also return the standard errors (in a Dataset).
    full : bool, optional
        Return a Dataset with ``estimate``, ``bandwidth`` and, with ``se``,
        ``se``, instead of the estimates alone.
    info : bool, optional
        Return a Dataset that also holds what each curve's estimate used,
        the fields of :class:`gmsmooth.CurveInfo` other than the bandwidth
        (``chosen``, ``bound``, ``variance``, ``dof``, ``korder``,
        ``nobs``, ``refined``, ``bwlogsd``, ``unreliable_left``,
        ``unreliable_right``, ``korder_ends``, ``bandwidth_ends``) as variables over the curves'
        dimensions, and ``bwse``, the spread that choosing the bandwidth
        adds to each estimate (:attr:`gmsmooth.SmoothResult.bwse`), over
        the dimensions of ``estimate``.
    workers : int, optional
        Threads per task: None (default) uses 1 for a Dask-backed ``da``,
        whose chunks Dask runs side by side, and the default of
        :func:`gmsmooth.smooth` otherwise; -1 every hardware thread.

    Returns
    -------
    xarray.DataArray or xarray.Dataset
        The estimates, with the output dimension in place of ``dim`` (and
        the coordinates of ``da`` that do not depend on ``dim``), and each
        curve's conditions (the bits of :data:`gmsmooth.CONDITIONS`, as
        ``CurveInfo.conditions``) as the coordinate ``conditions`` over the
        curves' dimensions; with ``se``, ``full`` or ``info`` a Dataset as
        described above, with ``conditions`` as a variable. The estimate
        of a derivative is named ``d{name}/d{dim}`` (``d2{name}/d{dim}2``),
        labelled so in ``long_name``, in the units ``y/x`` (``y/x^2``)
        when ``da`` and the design both have ``units`` (none otherwise);
        ``se`` and ``bwse`` take its units, ``bandwidth`` the design's;
        every result has the attribute ``deriv``.

    Raises
    ------
    As :func:`gmsmooth.smooth`; :class:`gmsmooth.BadTError` also when ``dim``
    has no coordinate and no ``t`` is given, or ``t`` does not run along
    ``dim`` or has dimensions or coordinates that ``da`` lacks.

    Warns
    -----
    RechunkWarning
        When ``dim`` is split over several Dask chunks (of ``da`` or of a
        ``t`` with one design per curve): it is rechunked to one chunk
        along ``dim`` first, which costs a transfer of that array.
    GmsmoothWarning
        The warnings of :func:`gmsmooth.smooth`, once per kind for the
        whole call, naming curves by their index into the curves'
        dimensions of the result (those of ``conditions``): in process at
        the call; for a lazy result where it is computed (``.compute()``,
        ``.load()``, :func:`dask.compute`, each also after ``.persist()``
        or ``client.persist``), in the computing process, on any scheduler
        (threads, processes, a distributed cluster). The chunks'
        conditions are gathered in the graph and read where Dask assembles
        the result. ``client.compute(r).result()`` assembles it on a worker
        and it arrives without warnings: with a client, compute with
        ``r.compute()`` (the client is the default scheduler) to see them,
        or read ``conditions`` of what arrives (nonzero for a curve with a
        condition; :data:`gmsmooth.CONDITIONS` names the bits).

    Notes
    -----
    Each curve's results depend on that curve alone, so any chunking and
    any scheduler give the bits of the in-process call.
    """
    if not isinstance(da, xr.DataArray):
        raise E.ArgumentTypeError("y", f"da must be an xarray.DataArray; got {type(da).__name__}")
    if dim not in da.dims:
        raise E.BadYError(f"dim {dim!r} is not a dimension of da; its dimensions are {da.dims}")
    td = _design(da, dim, t)
    per_curve = td.ndim > 1
    if per_curve and x is None:
        raise E.BadXError("x must be given when t holds one design per curve")
    xv, out_dim, out_coord = _output_points(x, td, dim)
    deriv = _api._check_deriv(deriv)
    korder = _api._check_order(order, deriv)
    se = _api._check_se(se)
    info = _api._check_flag("info", info)
    lazy = da.chunks is not None or td.chunks is not None
    threads = _api._check_workers(1 if workers is None and lazy else workers)
    if out_dim != dim and out_dim in da.dims:
        raise E.BadXError(f"x's dimension {out_dim!r} is already a dimension of da")
    # Coordinates along dim do not carry over to the output points.
    args = [da.drop_vars([c for c in da.coords if dim in da[c].dims])]
    if per_curve:
        try:
            xr.align(args[0], td, join="exact", copy=False)
        except ValueError as exc:
            raise E.BadTError(f"t must have the coordinates of da along the curves' dimensions; {exc}") from None
        args.append(td)
    design = None if per_curve else _api._check_t(td.values)
    if bandwidth is not None:
        if not isinstance(bandwidth, xr.DataArray):
            b = _api._check_bandwidth(bandwidth)
            if b.ndim != 0:
                raise E.BadBandwidthError("bandwidth must be a scalar or an xarray.DataArray over the "
                                          f"dimensions of the curves; got shape {b.shape}")
            bandwidth = xr.DataArray(float(b) if b > 0 else np.nan)  # NaN, which the check made 0
        elif dim in bandwidth.dims:
            raise E.BadBandwidthError(f"bandwidth must not have the curves' dimension {dim!r}")
        args.append(bandwidth)
    if lazy:
        for k, what in enumerate(["da", "t"][:len(args)] if per_curve else ["da"]):
            if args[k].chunks is not None:
                args[k] = _one_chunk_along(args[k], dim, what)
    func = functools.partial(_block, t=design, per_curve=per_curve, given=bandwidth is not None, x=xv,
                             xshape=xv.shape, deriv=deriv, se=se, info=info, threads=threads,
                             korder=korder)
    out_core = [[out_dim], [], []] + ([[out_dim]] if se else []) + ([[out_dim]] + [[]] * len(_INFO) if info else [])
    dtypes = [np.float64, np.float64, np.uint32] + ([np.float64] if se else []) + \
        ([np.float64] + list(_INFO_DTYPES) if info else [])
    results = xr.apply_ufunc(
        func, *args,
        input_core_dims=[[dim] if dim in a.dims else [] for a in args],
        output_core_dims=out_core,
        exclude_dims={dim},
        dask="parallelized",
        output_dtypes=dtypes,
        dask_gufunc_kwargs={"output_sizes": {out_dim: xv.size}},
        keep_attrs=False,
    )
    labels = _Labels(da, td, dim, deriv)
    # The output points take the place of dim among da's dimensions.
    order = [out_dim if d == dim else d for d in da.dims]

    def along_x(r, what):
        return r.assign_coords({out_dim: out_coord}).transpose(*order).assign_attrs(labels.of(what))

    est = along_x(results[0], "estimate")
    conditions = _conditions_of(results[2], deriv + 2, lazy)
    if not (se or full or info):
        return est.rename(labels.name).assign_coords(conditions=conditions)
    data = {"estimate": est, "bandwidth": results[1].assign_attrs(labels.of("bandwidth")),
            "conditions": conditions}
    if se:
        data["se"] = along_x(results[3], "se")
    if info:
        rest = results[4 if se else 3:]
        data["bwse"] = along_x(rest[0], "bwse")
        data.update(zip(_INFO, rest[1:]))
    ds = xr.Dataset(data)
    ds.attrs.update({"deriv": deriv, "source": str(da.name if da.name is not None else "estimate")})
    return ds


def _conditions_of(words: xr.DataArray, korder: int, lazy: bool) -> xr.DataArray:
    """The curves' conditions as a variable with the flag attributes of the
    CF conventions. In process their warnings are issued here; lazy, where
    Dask puts the computed variable together."""
    words = words.assign_attrs(
        long_name="conditions of the curve (bits of gmsmooth.CONDITIONS)",
        flag_masks=np.array(list(_conditions.CONDITIONS.values()), dtype=np.uint32),
        flag_meanings=" ".join(_conditions.CONDITIONS))
    if lazy:
        from . import _lazy
        return words.copy(data=_lazy.reporting(words.data, korder))
    _conditions.issue_words(words.values, korder)
    return words


class _Labels:
    """The names, long names and units of the results: for derivative k the
    estimate is d{name}/d{dim} (d2{name}/d{dim}2 for k = 2), in units of y
    per unit of t (to the power k) when both have units."""

    def __init__(self, da: xr.DataArray, td: xr.DataArray, dim: Hashable, deriv: int):
        self.deriv = deriv
        self.attrs = dict(da.attrs)
        name = da.name
        label = self.attrs.pop("long_name", None) or (str(name) if name is not None else None)
        xlabel = td.attrs.get("long_name") or str(dim)
        yunits, self.xunits = self.attrs.pop("units", None), td.attrs.get("units")
        power = "" if deriv == 1 else f"{deriv}"
        if deriv == 0:
            self.name, self.label, self.units = name, label, yunits
        else:
            self.attrs.pop("standard_name", None)  # no longer what the values are
            self.name = None if name is None else f"d{power}{name}/d{dim}{power}"
            which = "derivative" if deriv == 1 else "second derivative"
            self.label = None if label is None else f"{which} of {label} with respect to {xlabel}"
            self.units = (f"{yunits}/{self.xunits}" + ("" if deriv == 1 else f"^{deriv}")
                          if yunits and self.xunits else None)

    def of(self, what: str) -> dict:
        if what == "bandwidth":
            return _without_none({"long_name": "bandwidth", "units": self.xunits, "deriv": self.deriv})
        attrs = dict(self.attrs) if what == "estimate" else {}
        label = {"estimate": self.label,
                 "se": None if self.label is None else f"standard error of {self.label}",
                 "bwse": None if self.label is None else f"spread that choosing the bandwidth adds to {self.label}"}
        attrs.update(_without_none({"long_name": label[what], "units": self.units, "deriv": self.deriv}))
        return attrs


def _without_none(d: dict) -> dict:
    return {k: v for k, v in d.items() if v is not None}
