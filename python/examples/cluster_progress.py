"""10^6 noisy curves of 100 points, in chunks of 10^4 curves, smoothed on a
dask.distributed LocalCluster of worker processes with a progress bar; the
result stays on the cluster and only summaries come back.

    python cluster_progress.py [curves] [workers]
"""

import importlib.util
import sys

import dask.array as dsa
import distributed
import numpy as np
import xarray as xr

import gmsmooth.xarray as gx


def main(curves=10**6, workers=4):
    t = np.linspace(0.0, 1.0, 100)
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=max(1, 15 // workers),
                                  dashboard_address=":0") as cluster, distributed.Client(cluster) as client:
        # The dashboard serves only where bokeh is installed (Debian has no
        # package of it); without it the link would lead nowhere.
        if importlib.util.find_spec("bokeh") is not None:
            print("dashboard:", client.dashboard_link)
        # The data are made on the workers, chunk by chunk.
        noise = dsa.random.RandomState(1).standard_normal((curves, t.size), chunks=(10**4, t.size))
        y = xr.DataArray(np.sin(2 * np.pi * t) + 0.2 * noise, dims=("curve", "t"), coords={"t": t})
        result = gx.smooth(y, "t", deriv=1, full=True)  # lazy: nothing has run yet
        result = client.persist(result)
        distributed.progress(result)  # the progress bar, until every chunk is done
        print()
        bw = result["bandwidth"]
        print(f"bandwidths: mean {float(bw.mean()):.4f}, "
              f"range {float(bw.min()):.4f} to {float(bw.max()):.4f}")
        slope = result["estimate"].sel(t=0.5, method="nearest").mean().compute()
        print(f"mean derivative at t = 0.5: {float(slope):.3f} (truth {-2 * np.pi:.3f})")


if __name__ == "__main__":
    main(int(float(sys.argv[1])) if len(sys.argv) > 1 else 10**6,
         int(sys.argv[2]) if len(sys.argv) > 2 else 4)
