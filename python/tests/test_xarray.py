"""gmsmooth.xarray: coordinates and dimensions of the result, lazy Dask
chunks, a LocalCluster of worker processes equal to the in-process call bit
for bit, and a worker killed during a run."""

import os
import signal
import time
import warnings

import numpy as np
import pytest

xr = pytest.importorskip("xarray")
pytest.importorskip("dask")
import gmsmooth  # noqa: E402
import gmsmooth.xarray as gx  # noqa: E402
from conftest import same_bits  # noqa: E402


@pytest.fixture
def da():
    rng = np.random.default_rng(3)
    t = np.linspace(1990.0, 2000.0, 80)
    y = np.sin(t)[:, None] + 0.2 * rng.standard_normal((3, 80, 4))
    return xr.DataArray(y, dims=("site", "year", "run"), name="height", attrs={"units": "cm"},
                        coords={"year": t, "site": ["a", "b", "c"], "run": [1, 2, 3, 4],
                                "flag": ("year", np.arange(80)), "lat": ("site", [1.0, 2.0, 3.0])})


def test_the_result_has_the_output_points_in_place_of_dim(da):
    x = np.linspace(1991.0, 1999.0, 9)
    r = gx.smooth(da, "year", x, deriv=1)
    assert r.dims == ("site", "year", "run") and r.name == "dheight/dyear"
    assert same_bits(r["year"].values, x)
    assert "flag" not in r.coords and same_bits(r["lat"].values, da["lat"].values)
    assert list(r["site"].values) == ["a", "b", "c"]
    want = gmsmooth.smooth(da["year"].values, da.values, x, deriv=1, axis=1)
    assert same_bits(r.values, want.estimate)

    u = xr.DataArray(x, dims="when", coords={"when": np.arange(9)})
    ds = gx.smooth(da, "year", u, se=True, bandwidth=xr.DataArray([1.0, 2.0, 0.5, 1.5], dims="run"))
    assert ds["estimate"].dims == ("site", "when", "run") and ds["bandwidth"].dims == ("site", "run")
    assert same_bits(ds["when"].values, np.arange(9))
    want = gmsmooth.smooth(da["year"].values, da.values, x, axis=1, se=True, bandwidth=[1.0, 2.0, 0.5, 1.5])
    assert same_bits(ds["se"].values, want.se) and same_bits(ds["bandwidth"].values, want.bandwidth)


def test_dask_chunks_run_lazily_and_give_the_in_process_bits(da):
    want = gx.smooth(da, "year", full=True, se=True)
    lazy = gx.smooth(da.chunk({"site": 1, "run": 2}), "year", full=True, se=True)
    assert lazy["estimate"].chunks is not None  # nothing computed yet
    got = lazy.compute(scheduler="threads")
    for v in ("estimate", "bandwidth", "se"):
        assert same_bits(got[v].values, want[v].values), v
    with pytest.warns(gx.RechunkWarning, match=r"split into 4 Dask chunks.*MiB"):
        split = gx.smooth(da.chunk({"year": 20}), "year")
    assert same_bits(split.compute(scheduler="processes").values, want["estimate"].values)


@pytest.mark.parametrize("dtype", ["float64", "float32", "int16"])
def test_the_rechunk_warning_counts_the_bytes_of_the_dtype(dtype):
    # 1000 curves of 200 points, 50 points a chunk along the curves and 500
    # curves a chunk: the copy is of all the array, into chunks of 500
    # whole curves.
    t = np.linspace(0.0, 1.0, 200)
    y = xr.DataArray(np.ones((1000, 200), dtype=dtype), dims=("curve", "t"), coords={"t": t})
    size = np.dtype(dtype).itemsize
    all_mib, chunk_mib = 1000 * 200 * size / 2**20, 500 * 200 * size / 2**20
    with pytest.warns(gx.RechunkWarning) as w:
        gx.smooth(y.chunk({"curve": 500, "t": 50}), "t", bandwidth=0.1)
    text = [str(x.message) for x in w if x.category is gx.RechunkWarning][0]
    assert f"copies all {all_mib:.3g} MiB of da" in text
    assert f"into chunks of up to {chunk_mib:.3g} MiB" in text


def test_one_design_per_curve_from_a_coordinate_or_a_dataarray(da):
    # Each site measured at its own years (a coordinate over site and
    # year), shared by the runs; a point missing in one site's design.
    years = da["year"].values + np.array([0.0, 0.3, -0.2])[:, None]
    years[1, 10] = np.nan
    da = da.copy()
    da[1, 10, :] = np.nan
    da = da.assign_coords(age=(("site", "year"), years))
    x = np.linspace(1991.0, 1999.0, 9)
    want = gmsmooth.smooth(np.broadcast_to(years[:, :, None], da.shape), da.values, x, axis=1, se=True,
                           info=True)
    byname = gx.smooth(da, "year", x, t="age", se=True)
    assert same_bits(byname["estimate"].values, want.estimate) and same_bits(byname["se"].values, want.se)
    assert byname["estimate"].dims == ("site", "year", "run") and same_bits(byname["year"].values, x)
    # A DataArray without an index along dim, chunked along site: lazy, same bits.
    lazy = gx.smooth(da.drop_vars("year").chunk({"site": 1}), "year", x, t=da["age"].drop_vars("year"),
                     info=True)
    assert lazy["estimate"].chunks is not None
    got = lazy.compute(scheduler="threads")
    assert same_bits(got["estimate"].values, want.estimate) and same_bits(got["nobs"].values, want.info.nobs)


def test_the_kernel_order_option_in_chunks_gives_the_in_process_bits(da):
    want = gmsmooth.smooth(da["year"].values, da.values, axis=1, info=True, order="auto")
    for d in (da, da.chunk({"site": 1, "run": 2})):
        ds = gx.smooth(d, "year", info=True, order="auto").compute()
        assert same_bits(ds["estimate"].values, want.estimate)
        assert same_bits(ds["korder"].values, want.info.korder)


def test_info_holds_what_each_curve_used_over_the_curves_dims(da):
    b = xr.DataArray([np.nan, 2.0, 100.0, 0.5], dims="run")  # chosen, given, upper bound, given
    with pytest.warns(gmsmooth.GmsmoothWarning):
        whole = gmsmooth.smooth(da["year"].values, da.values, axis=1, deriv=1, bandwidth=b.values, info=True)
        ds = gx.smooth(da, "year", deriv=1, bandwidth=b, info=True)
    want = whole.info
    lazy = gx.smooth(da.chunk({"site": 2, "run": 1}), "year", deriv=1, bandwidth=b, info=True)
    assert lazy["bwse"].chunks is not None and lazy["bwlogsd"].chunks is not None  # nothing computed yet
    with pytest.warns(gmsmooth.GmsmoothWarning):
        lazy = lazy.compute()
    for r in (ds, lazy):
        assert same_bits(r["bandwidth"].values, want.bandwidth)
        assert r["bwse"].dims == ("site", "year", "run") and same_bits(r["bwse"].values, whole.bwse)
        assert same_bits(r["year"].values, da["year"].values)
        for f in ("chosen", "bound", "variance", "dof", "korder", "nobs", "refined", "bwlogsd",
                  "unreliable_left", "unreliable_right", "korder_ends", "bandwidth_ends"):
            assert r[f].dims == ("site", "run"), f
            v = getattr(want, f)
            assert (r[f].values == v).all() if v.dtype.kind in "bU" else same_bits(r[f].values, v), f
    assert ds["bound"].values[0].tolist() == ["", "", "upper", ""]
    assert ds["chosen"].values[0].tolist() == [True, False, False, False]


@pytest.mark.parametrize("call, cls", [
    (lambda da: gx.smooth(da.values, "year"), gmsmooth.ArgumentTypeError),
    (lambda da: gx.smooth(da, "time"), gmsmooth.BadYError),
    (lambda da: gx.smooth(da.drop_vars("year"), "year"), gmsmooth.BadTError),
    (lambda da: gx.smooth(da, "year", np.ones((2, 2))), gmsmooth.BadXError),
    (lambda da: gx.smooth(da, "year", bandwidth=xr.DataArray(np.ones(80), dims="year")),
     gmsmooth.BadBandwidthError),
    (lambda da: gx.smooth(da, "year", t="lat"), gmsmooth.BadTError),  # not along year
    (lambda da: gx.smooth(da, "year", t=xr.DataArray(np.ones((2, 80)), dims=("other", "year"))),
     gmsmooth.BadTError),
    (lambda da: gx.smooth(da, "year", t=da["year"] + 0 * da["lat"]), gmsmooth.BadXError),  # x needed
    (lambda da: gx.smooth(da, "year", [1995.0], t=(da["year"] + 0 * da["lat"]).assign_coords(site=["c", "b", "a"])),
     gmsmooth.BadTError),  # other sites
    (lambda da: gx.smooth(da, "year", t=np.ones(80)), gmsmooth.ArgumentTypeError),
    (lambda da: gx.smooth(da, "year", deriv=2, order=2), gmsmooth.BadOrderError),
])
def test_bad_arguments(da, call, cls):
    with pytest.raises(cls):
        call(da)


# --- a cluster of worker processes --------------------------------------------

@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0", silence_logs=40) as cluster:
        with distributed.Client(cluster) as c:
            yield c


def _many(curves, n=200, seed=5):
    rng = np.random.default_rng(seed)
    t = np.linspace(0.0, 1.0, n)
    y = np.cos(5 * t) + 0.1 * rng.standard_normal((curves, n))
    y[7, 2:198:3] = np.nan  # missing values inside the range
    return xr.DataArray(y, dims=("curve", "t"), coords={"t": t})


# The arrays go into the task graph, of which distributed says that it is large.
pytestmark = pytest.mark.filterwarnings("ignore:Sending large graph")


def test_a_local_cluster_gives_the_in_process_bits(client):
    da = _many(2000, n=100)
    want = gx.smooth(da, "t", deriv=1, full=True, se=True)
    got = client.compute(gx.smooth(da.chunk({"curve": 250}), "t", deriv=1, full=True, se=True)).result()
    for v in ("estimate", "bandwidth", "se"):
        assert same_bits(got[v].values, want[v].values), v


def test_a_worker_killed_during_a_run_is_recovered(client):
    # Some 24 tasks of 0.2 s each on the 2 workers.
    da = _many(6000, n=100)
    want = gx.smooth(da, "t", deriv=1).values
    before = client.run(os.getpid)
    future = client.compute(gx.smooth(da.chunk({"curve": 250}), "t", deriv=1))
    # Kill one worker process once tasks are under way.
    deadline = time.monotonic() + 20
    while not any(client.processing().values()) and time.monotonic() < deadline:
        time.sleep(0.02)
    time.sleep(0.2)
    assert not future.done()
    os.kill(next(iter(before.values())), signal.SIGKILL)
    got = future.result(timeout=120).values
    assert not future.cancelled()
    assert same_bits(got, want)
    # The nanny has started a new process in place of the killed one.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            after = client.run(os.getpid)
        except Exception:
            after = {}
        if len(after) == 2:
            break
        time.sleep(0.2)
    assert set(after.values()) != set(before.values())


# (deriv, units of y, units of t) -> (name, units of the estimate and of
# se and bwse, the start of its long name)
LABELS = [
    (0, "cm", "yr", "height", "cm", "growth"),
    (1, "cm", "yr", "dheight/dyear", "cm/yr", "derivative of growth with respect to age"),
    (2, "cm", "yr", "d2height/dyear2", "cm/yr^2", "second derivative of growth"),
    (1, "cm", None, "dheight/dyear", None, "derivative of growth with respect to age"),
]


@pytest.mark.parametrize("deriv, yunits, tunits, name, units, label", LABELS)
def test_derivatives_are_named_and_in_the_units_of_a_derivative(da, deriv, yunits, tunits, name, units, label):
    da = da.assign_attrs(units=yunits, long_name="growth", standard_name="height")
    da["year"].attrs.update({"long_name": "age"} | ({"units": tunits} if tunits else {}))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", gmsmooth.GmsmoothWarning)
        r = gx.smooth(da, "year", deriv=deriv, bandwidth=2.0)
        ds = gx.smooth(da, "year", deriv=deriv, bandwidth=2.0, se=True, info=True)
    assert r.name == name and r.attrs.get("units") == units and r.attrs["deriv"] == deriv
    assert r.attrs["long_name"].startswith(label)
    assert ("standard_name" in r.attrs) == (deriv == 0)
    assert ds.attrs["deriv"] == deriv
    for v in ("estimate", "se", "bwse"):
        assert ds[v].attrs.get("units") == units and ds[v].attrs["deriv"] == deriv, v
    assert ds["se"].attrs["long_name"] == "standard error of " + r.attrs["long_name"]
    assert ds["bandwidth"].attrs.get("units") == tunits


@pytest.mark.parametrize("bokeh", [False, True], ids=["without bokeh", "with bokeh"])
def test_the_cluster_example_links_the_dashboard_only_where_it_can_serve(bokeh, monkeypatch, capsys):
    pytest.importorskip("distributed")
    import importlib.util
    import runpy
    here = os.path.dirname(os.path.abspath(__file__))
    example = runpy.run_path(os.path.join(here, "..", "examples", "cluster_progress.py"))
    real = importlib.util.find_spec
    monkeypatch.setattr(importlib.util, "find_spec",
                        lambda name, *a: (real("os") if bokeh else None) if name == "bokeh" else real(name, *a))
    example["main"](curves=2 * 10**4, workers=2)
    out = capsys.readouterr().out
    assert ("dashboard:" in out) == bokeh
    # The mean of the 2 * 10^4 estimates of the derivative at 0.5 that it
    # prints is that of the same data smoothed in process.
    import dask.array as dsa
    t = np.linspace(0.0, 1.0, 100)
    y = np.sin(2 * np.pi * t) + 0.2 * dsa.random.RandomState(1).standard_normal((2 * 10**4, 100),
                                                                                 chunks=(10**4, 100)).compute()
    want = gmsmooth.smooth(t, y, [t[np.argmin(abs(t - 0.5))]], deriv=1).estimate.mean()
    assert f"mean derivative at t = 0.5: {want:.3f} " in out
