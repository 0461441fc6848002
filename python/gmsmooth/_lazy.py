"""Each curve's conditions in a lazy result: a Dask array of them whose
assembly, in the process that computes it, issues the call's warnings, once
per kind, naming the curves by their index into the whole batch."""

import dask.array as da
from dask.array.core import finalize

from . import _conditions


class ConditionsArray(da.Array):
    """A Dask array of the curves' conditions (``CONDITIONS``' bits) that
    warns of them where it is put together: Dask assembles the computed
    chunks of a collection in the process that asked for it (with
    ``.compute()``, ``dask.compute`` or xarray's ``load``, on any
    scheduler, a distributed one included), so the warnings reach that
    process however many chunks, tasks or workers there were. An array
    derived from it (a slice, say) is a plain Dask array and does not warn:
    its indices would no longer be those of the batch."""

    def __dask_postcompute__(self):
        return _assembled, (getattr(self, "_gm_korder", 0),)


def _assembled(results, korder):
    words = finalize(results)
    _conditions.issue_words(words, korder)
    return words


def reporting(arr, korder):
    """arr (a Dask array of conditions) as a ConditionsArray."""
    out = ConditionsArray(arr.dask, arr.name, arr.chunks, meta=arr._meta)
    out._gm_korder = korder
    return out
