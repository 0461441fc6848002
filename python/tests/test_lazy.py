"""Lazy results on Dask: the warnings reach the process that computes
them, once per kind, naming curves by their index into the whole batch, on
every scheduler; each curve's conditions travel with the result; Dask arrays
give the in-process bits."""

import warnings

import numpy as np
import pytest
import xarray as xr

import gmsmooth
import gmsmooth.dask as gd
import gmsmooth.xarray as gx
from conftest import same_bits

dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")

MISSING = gmsmooth.CONDITIONS["MissingData"]


def _repro():
    """20 000 curves, chunked by 2000, curve 15007 (in the eighth chunk)
    without data."""
    t = np.linspace(0, 1, 100)
    y = np.random.default_rng(0).standard_normal((20000, 100))
    y[15007] = np.nan
    return t, y


def _xarray(t, y, x, chunked):
    a = xr.DataArray(y, dims=("c", "t"), coords={"t": t})
    return gx.smooth(a.chunk({"c": 2000}) if chunked else a, "t", x)


def _dask(t, y, x, chunked):
    return gd.smooth(da.from_array(y, chunks=(2000, 100)) if chunked else y, t, x, info=True)


def _values(r):
    """The estimates and the curves' conditions of a computed result."""
    if isinstance(r, xr.DataArray):
        return r.values, r["conditions"].values
    return r.estimate, r.info.conditions


@pytest.fixture(params=["threads", "processes", "distributed"])
def scheduler(request):
    if request.param != "distributed":
        yield {"scheduler": request.param}
        return
    distributed = pytest.importorskip("distributed")
    try:
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                           dashboard_address=None, silence_logs=40)
    except Exception as exc:  # no sockets, say
        pytest.skip(f"a distributed LocalCluster does not start here: {exc}")
    with cluster, distributed.Client(cluster):
        yield {}  # the client is the default scheduler


@pytest.mark.filterwarnings("ignore:Sending large graph")
@pytest.mark.parametrize("front", [_xarray, _dask], ids=["xarray", "dask"])
@pytest.mark.parametrize("x", [None, np.array([-0.1, 0.5])], ids=["x = t", "x beyond the data"])
def test_a_lazy_result_warns_once_per_kind_in_the_caller_with_global_curves(front, x, scheduler):
    t, y = _repro()
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        want = gmsmooth.smooth(t, y, x)
    want_texts = [(w.category, str(w.message)) for w in seen]
    assert any("(curve 15007)" in text for _, text in want_texts)
    lazy = front(t, y, x, chunked=True)
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        got = lazy.compute(**scheduler)
    texts = [(w.category, str(w.message)) for w in seen if issubclass(w.category, gmsmooth.GmsmoothWarning)]
    assert texts == want_texts
    assert all(w.filename == __file__ for w in seen if issubclass(w.category, gmsmooth.GmsmoothWarning))
    est, words = _values(got)
    assert same_bits(est, want.estimate)
    assert words.dtype == np.uint32 and words[15007] & MISSING and words[15007] >> 24 == 3
    assert np.flatnonzero(words & MISSING).tolist() == [15007]
    if x is not None:  # every other curve reaches beyond the data on the left only
        left = gmsmooth.CONDITIONS["ExtrapolationLeft"]
        assert (np.delete(words, 15007) == left).all()


def test_in_process_results_hold_the_conditions_the_warnings_name():
    t, y = _repro()
    y = y[14990:15010]
    with pytest.warns(gmsmooth.MissingDataWarning, match=r"\(curve 17\)"):
        r = gmsmooth.smooth(t, y, [0.5, 1.2], info=True)
    right = gmsmooth.CONDITIONS["ExtrapolationRight"]
    assert r.info.conditions.tolist() == [right] * 17 + [MISSING | 3 << 24] + [right] * 2
    with pytest.warns(gmsmooth.MissingDataWarning, match=r"\(curve 17\)"):
        ds = gx.smooth(xr.DataArray(y, dims=("c", "t"), coords={"t": t}), "t", [0.5], info=True)
    assert ds["conditions"].dims == ("c",) and same_bits(ds["conditions"], r.info.conditions & ~np.uint32(right))
    meanings = ds["conditions"].attrs["flag_meanings"].split()
    assert dict(zip(meanings, ds["conditions"].attrs["flag_masks"])) == gmsmooth.CONDITIONS


# (the arguments of gmsmooth.dask.smooth and gmsmooth.smooth besides t and
# the data, the chunks of y of shape (6, 80, 4), curves along axis 1)
DASK_CASES = {
    "curves along the middle axis": (dict(axis=1, se=True, info=True), (2, 80, 3)),
    "the axis split over chunks, derivative": (dict(axis=1, deriv=1, bandwidth=0.15,
                                                    x=np.linspace(0.3, 0.7, 6).reshape(2, 3)),
                                               (3, 40, 4)),
    "a bandwidth per curve with NaN for the plug-in": (
        dict(axis=1, bandwidth=np.where(np.arange(4) == 2, np.nan, 0.2), info=True), (6, 80, 1)),
    "one design per curve": (dict(axis=1, x=[0.2, 0.5], se=True, per_curve=True), (2, 80, 2)),
}


@pytest.mark.filterwarnings("ignore::gmsmooth.RechunkWarning")
@pytest.mark.parametrize("args, chunks", DASK_CASES.values(), ids=DASK_CASES.keys())
def test_dask_arrays_give_the_in_process_bits_lazily(args, chunks):
    rng = np.random.default_rng(4)
    t = np.linspace(0, 1, 80)
    y = np.sin(3 * t)[:, None] + 0.1 * rng.standard_normal((6, 80, 4))
    args = dict(args)
    if args.pop("per_curve", False):
        t = np.broadcast_to(t[:, None], y.shape) * (1.0 + np.arange(4))
    want = gmsmooth.smooth(t, y, **args)
    lazy = gmsmooth.smooth(t, da.from_array(y, chunks=chunks), **args)  # handed to gmsmooth.dask
    assert isinstance(lazy, gd.LazySmoothResult) and isinstance(lazy.estimate, da.Array)
    got = lazy.compute()
    assert type(got) is gmsmooth.SmoothResult and got.axis == want.axis == 1
    for field in ("estimate", "bandwidth", "se", "bwse"):
        if getattr(want, field) is not None:
            assert same_bits(getattr(got, field), getattr(want, field)), field
    if want.info is not None:
        for f in ("dof", "bwlogsd", "conditions", "bound", "chosen"):
            assert (getattr(got.info, f) == getattr(want.info, f)).all(), f
    assert same_bits(lazy.estimate.compute(), want.estimate)  # one field alone


def test_a_smoother_turns_a_dask_array_down_naming_the_lazy_call():
    s = gmsmooth.Smoother(np.linspace(0, 1, 10))
    with pytest.raises(gmsmooth.ArgumentTypeError, match="gmsmooth.dask.smooth"):
        s.smooth(da.zeros((3, 10)))


def _small(missing):
    """60 curves of 30 points in chunks of 20, curve `missing` without data."""
    t = np.linspace(0, 1, 30)
    y = np.sin(3 * t) + 0.1 * np.random.default_rng(missing).standard_normal((60, 30))
    y[missing] = np.nan
    return t, y


def _lazy_of(front, missing):
    t, y = _small(missing)
    if front == "xarray":
        return gx.smooth(xr.DataArray(y, dims=("c", "t"), coords={"t": t}).chunk({"c": 20}), "t", info=True)
    return gd.smooth(da.from_array(y, chunks=(20, 30)), t, info=True)


@pytest.fixture(scope="module")
def process_cluster():
    distributed = pytest.importorskip("distributed")
    try:
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                           dashboard_address=None, silence_logs=40)
    except Exception as exc:  # no sockets, say
        pytest.skip(f"a distributed LocalCluster does not start here: {exc}")
    with cluster:
        yield cluster


SCHEDULERS = ["threads", "processes", "cluster in process", "cluster of processes"]


@pytest.fixture(params=SCHEDULERS)
def client(request):
    """None for a local scheduler (made the default), else a distributed
    client (the default scheduler while it lives)."""
    if request.param in ("threads", "processes"):
        with dask.config.set(scheduler=request.param):
            yield None
        return
    distributed = pytest.importorskip("distributed")
    if request.param == "cluster of processes":
        with distributed.Client(request.getfixturevalue("process_cluster")) as c:
            yield c
        return
    try:
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                           dashboard_address=None, silence_logs=40)
    except Exception as exc:
        pytest.skip(f"a distributed LocalCluster does not start here: {exc}")
    with cluster, distributed.Client(cluster) as c:
        yield c


# How a lazy result gets computed: the route, whether it needs a distributed
# client, the fronts it applies to and those it warns for. client.compute
# assembles the result on a worker: a SmoothResult warns when it arrives in
# the client; an xarray object arrives as plain xarray and does not (its
# docstring says to compute it with .compute(), .load() or dask.compute, or
# to read its conditions, as the test checks).
BOTH = ("dask", "xarray")
ROUTES = {
    "r.compute()": (lambda r, c: r.compute(), False, BOTH, BOTH),
    "dask.compute(r)": (lambda r, c: dask.compute(r)[0], False, BOTH, BOTH),
    "r.persist().compute()": (lambda r, c: r.persist().compute(), False, BOTH, BOTH),
    "dask.persist(r), then dask.compute": (lambda r, c: dask.compute(*dask.persist(r))[0], False, BOTH, BOTH),
    "r.load()": (lambda r, c: r.load(), False, ("xarray",), ("xarray",)),
    "r.persist().load()": (lambda r, c: r.persist().load(), False, ("xarray",), ("xarray",)),
    "client.compute(r).result()": (lambda r, c: c.compute(r).result(), True, BOTH, ("dask",)),
    "client.persist(r).compute()": (lambda r, c: c.persist(r).compute(), True, BOTH, BOTH),
    "client.compute(client.persist(r)).result()": (lambda r, c: c.compute(c.persist(r)).result(), True, BOTH,
                                                   ("dask",)),
}


ROUTE_CASES = [pytest.param(ROUTES[name], front, where, id=f"{where}-{name}-{front}")
               for name, (_, needs_client, applies, _) in ROUTES.items() for front in applies
               for where in SCHEDULERS[2 if needs_client else 0:]]


@pytest.mark.filterwarnings("ignore:Sending large graph")
@pytest.mark.parametrize("route, front, client", ROUTE_CASES, indirect=["client"])
def test_every_way_of_computing_a_lazy_result_warns_once_in_the_caller(route, front, client):
    compute, _, _, warns = route
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        got = compute(_lazy_of(front, 47), client)
    ours = [w for w in seen if issubclass(w.category, gmsmooth.GmsmoothWarning)]
    words = got["conditions"].values if front == "xarray" else got.info.conditions
    if front in warns:
        assert [w.category for w in ours] == [gmsmooth.MissingDataWarning]
        assert "(curve 47)" in str(ours[0].message)
    else:  # the documented route: the conditions are in the result
        assert ours == []
    assert np.flatnonzero(words).tolist() == [47]
    est = got["estimate"].values if front == "xarray" else got.estimate
    assert type(got) in (gmsmooth.SmoothResult, xr.Dataset) and type(est) is np.ndarray
    assert np.isnan(est[47]).all() and not np.isnan(np.delete(est, 47, 0)).any()


@pytest.mark.filterwarnings("ignore:Sending large graph")
def test_dask_compute_of_two_results_warns_for_each_of_its_own_curves(client):
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        a, b = dask.compute(_lazy_of("dask", 47), _lazy_of("xarray", 12))
    texts = sorted(str(w.message) for w in seen if issubclass(w.category, gmsmooth.GmsmoothWarning))
    assert len(texts) == 2 and "(curve 12)" in texts[0] and "(curve 47)" in texts[1]
    assert np.isnan(a.estimate[47]).all() and np.isnan(b["estimate"][12]).all()
