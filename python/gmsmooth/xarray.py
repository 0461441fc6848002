"""gmsmooth for xarray: smooth the curves of a DataArray along one of its
dimensions, lazily over Dask chunks on whatever scheduler is in use."""

from __future__ import annotations

import functools
import warnings
from typing import Any, Hashable, Optional, Union

import numpy as np
import xarray as xr

from . import _api
from . import _errors as E

__all__ = ["smooth", "RechunkWarning"]


class RechunkWarning(E.GmsmoothWarning):
    """The dimension of the curves was split over several Dask chunks and has
    been rechunked to one chunk along it."""

    identifier = "gmsmooth:rechunk"


def _block(y, bw, *, t, x, xshape, deriv, se, threads):
    """One block of curves (the curve's dimension last) through the core;
    the estimates, the bandwidths and, with se, the standard errors."""
    r = _api._run(t, x, xshape, *_api._check_y(y, -1, t.shape[0], scan=False), deriv,
                  None if bw is None else _api._check_bandwidth(bw), se, threads, _api._MODULE_WORKERS)
    return (r.estimate, np.asarray(r.bandwidth), r.se) if se else (r.estimate, np.asarray(r.bandwidth))


def _block_plugin(y, *, t, x, xshape, deriv, se, threads):
    return _block(y, None, t=t, x=x, xshape=xshape, deriv=deriv, se=se, threads=threads)


def _output_points(x: Any, da: xr.DataArray, dim: Hashable) -> tuple[np.ndarray, Hashable, Any]:
    """The output points, the name of their dimension and their coordinate."""
    if x is None:
        return _api._check_x(da[dim].values)[0], dim, da[dim].values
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


def _one_chunk_along(da: xr.DataArray, dim: Hashable) -> xr.DataArray:
    chunks = da.chunks[da.get_axis_num(dim)]
    if len(chunks) == 1:
        return da
    other = int(np.prod([max(c) for d, c in zip(da.dims, da.chunks) if d != dim], dtype=np.int64))
    mib = 8 / 2**20
    warnings.warn(
        f"the curves' dimension {dim!r} of da is split into {len(chunks)} Dask chunks; it is rechunked to "
        f"one chunk along {dim!r}: an extra step that copies all {da.size * mib:.3g} MiB of da between "
        f"tasks (or workers), into chunks of up to {other * da.sizes[dim] * mib:.3g} MiB; chunk da with "
        f"{{{dim!r}: -1}} to avoid it", RechunkWarning, stacklevel=3)
    return da.chunk({dim: -1})


def smooth(da: xr.DataArray, dim: Hashable, x: Any = None, *, deriv: int = 0,
           bandwidth: Union[None, float, xr.DataArray] = None, se: bool = False, full: bool = False,
           workers: Optional[int] = None) -> Union[xr.DataArray, xr.Dataset]:
    """Kernel estimates of the curves of a DataArray along ``dim``.

    The design points are ``da``'s coordinate along ``dim``; every other
    dimension indexes curves. Built on :func:`xarray.apply_ufunc` with
    ``dask="parallelized"``: a Dask-backed ``da`` gives a lazy result that
    runs on whatever scheduler is in use (threads, processes, a
    ``dask.distributed`` cluster), each chunk of curves as one task.

    Parameters
    ----------
    da : xarray.DataArray
        The observations; NaN marks a missing observation.
    dim : hashable
        The dimension along which the curves run. It must have a numeric
        coordinate: the design points (at least 3, finite, not all equal).
    x : array_like or xarray.DataArray, optional
        1-D output points; default the coordinate of ``dim``. A DataArray
        gives the name of the new dimension and its coordinate; otherwise
        the result keeps the name ``dim`` with ``x`` as its coordinate.
    deriv : {0, 1, 2}, optional
        Order of the derivative; 0, the curve, by default.
    bandwidth : float or xarray.DataArray, optional
        None: the plug-in rule chooses (default). A scalar for every curve,
        or a DataArray over (some of) the other dimensions, one per curve; a
        value <= 0 lets the plug-in choose for that curve.
    se : bool, optional
        Also return the standard errors (in a Dataset).
    full : bool, optional
        Return a Dataset with ``estimate``, ``bandwidth`` and, with ``se``,
        ``se``, instead of the estimates alone.
    workers : int, optional
        Threads per task: None (default) uses 1 for a Dask-backed ``da``,
        whose chunks Dask runs side by side, and the default of
        :func:`gmsmooth.smooth` otherwise; -1 every hardware thread.

    Returns
    -------
    xarray.DataArray or xarray.Dataset
        The estimates, with the output dimension in place of ``dim`` (and
        the coordinates of ``da`` that do not depend on ``dim``); with
        ``se`` or ``full`` a Dataset as described above.

    Raises
    ------
    As :func:`gmsmooth.smooth`; :class:`gmsmooth.BadTError` also when ``dim``
    has no coordinate.

    Warns
    -----
    RechunkWarning
        When ``dim`` is split over several Dask chunks: it is rechunked to
        one chunk along ``dim`` first, which costs a transfer of ``da``.
    GmsmoothWarning
        The warnings of :func:`gmsmooth.smooth`, per task (on a distributed
        cluster they go to the workers' logs).

    Notes
    -----
    Each curve's results depend on that curve alone, so any chunking and
    any scheduler give the bits of the in-process call.
    """
    if not isinstance(da, xr.DataArray):
        raise E.ArgumentTypeError("y", f"da must be an xarray.DataArray; got {type(da).__name__}")
    if dim not in da.dims:
        raise E.BadYError(f"dim {dim!r} is not a dimension of da; its dimensions are {da.dims}")
    if dim not in da.coords:
        raise E.BadTError(f"da has no coordinate along {dim!r}, the design points: assign one with "
                          f"da.assign_coords({dim}=...)")
    t = _api._check_t(da[dim].values)
    xv, out_dim, out_coord = _output_points(x, da, dim)
    deriv = _api._check_deriv(deriv)
    se = _api._check_se(se)
    lazy = da.chunks is not None
    threads = _api._check_workers(1 if workers is None and lazy else workers)
    if lazy:
        da = _one_chunk_along(da, dim)
    if out_dim != dim and out_dim in da.dims:
        raise E.BadXError(f"x's dimension {out_dim!r} is already a dimension of da")

    kwargs = dict(t=t, x=xv, xshape=xv.shape, deriv=deriv, se=se, threads=threads)
    args = [da]
    if bandwidth is None:
        func = functools.partial(_block_plugin, **kwargs)
    else:
        if not isinstance(bandwidth, xr.DataArray):
            b = _api._check_bandwidth(bandwidth)
            if b.ndim != 0:
                raise E.BadBandwidthError("bandwidth must be a scalar or an xarray.DataArray over the "
                                          f"dimensions of the curves; got shape {b.shape}")
            bandwidth = xr.DataArray(float(b))
        elif dim in bandwidth.dims:
            raise E.BadBandwidthError(f"bandwidth must not have the curves' dimension {dim!r}")
        func = functools.partial(_block, **kwargs)
        args.append(bandwidth)
    nout = 3 if se else 2
    out_core = [[out_dim], [], [out_dim]][:nout]
    # Coordinates along dim do not carry over to the output points.
    stripped = da.drop_vars([c for c in da.coords if dim in da[c].dims])
    args[0] = stripped
    results = xr.apply_ufunc(
        func, *args,
        input_core_dims=[[dim]] + [[]] * (len(args) - 1),
        output_core_dims=out_core,
        exclude_dims={dim},
        dask="parallelized",
        output_dtypes=[np.float64] * nout,
        dask_gufunc_kwargs={"output_sizes": {out_dim: xv.size}},
        keep_attrs=True,
    )
    # The output points take the place of dim among da's dimensions.
    order = [out_dim if d == dim else d for d in da.dims]
    est = results[0].assign_coords({out_dim: out_coord}).transpose(*order)
    bw = results[1]
    if se:
        sev = results[2].assign_coords({out_dim: out_coord}).transpose(*order)
    name = da.name if da.name is not None else "estimate"
    if not (se or full):
        return est.rename(da.name)
    data = {"estimate": est, "bandwidth": bw}
    if se:
        data["se"] = sev
    ds = xr.Dataset(data)
    ds.attrs.update({"deriv": deriv, "source": str(name)})
    return ds
