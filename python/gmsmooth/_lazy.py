"""Lazy results and their warnings: each curve's conditions as a Dask array
whose assembly warns of them, and the delivery of an assembled result to
the process that asked for it.

The warnings of a lazy result belong in the process that asked for it to be
computed (the client). Dask assembles a collection's chunks with the
function that ``__dask_postcompute__`` names, which runs in that process
under ``dask.compute`` (on any scheduler, a distributed one included) but
on a worker under ``client.compute``. That function is therefore given the
mark of the asking process (:func:`origin`, taken when the graph is made):
in that process it warns at once; elsewhere a :class:`gmsmooth.SmoothResult`
travels as :class:`Arriving`, which warns when it is unpickled in the
asking process (as the result of ``future.result()``)."""

import os
import uuid

import dask.array as da
from dask.array.core import finalize

from . import _api
from . import _conditions

# This interpreter's mark, with the process id beside it so that a forked
# child (which inherits it) is told apart.
_INTERPRETER = uuid.uuid4().hex


def origin():
    """The mark of this process."""
    return (_INTERPRETER, os.getpid())


class ConditionsArray(da.Array):
    """A Dask array of the curves' conditions (``CONDITIONS``' bits) that
    warns of them where it is put together in the process that asked for
    it (with ``.compute()``, ``dask.compute`` or xarray's ``load``, on any
    scheduler, a distributed one included), so the warnings reach that
    process however many chunks, tasks or workers there were. It stays one
    when persisted. Put together on a worker (``client.compute``) it does
    not warn: an array arrives as plain NumPy. An array derived from it (a
    slice, say) is a plain Dask array and does not warn: its indices would
    no longer be those of the batch."""

    def __dask_postcompute__(self):
        return _assembled, (getattr(self, "_gm_korder", 0), origin())

    def __dask_postpersist__(self):
        return self._rebuild_reporting, ()

    def _rebuild_reporting(self, dsk, *, rename=None):
        return reporting(self._rebuild(dsk, rename=rename), getattr(self, "_gm_korder", 0))


def _assembled(results, korder, mark):
    words = finalize(results)
    if mark == origin():
        _conditions.issue_words(words, korder)
    return words


def reporting(arr, korder):
    """arr (a Dask array of conditions) as a ConditionsArray."""
    out = ConditionsArray(arr.dask, arr.name, arr.chunks, meta=arr._meta)
    out._gm_korder = korder
    return out


def delivered(result, words, korder, mark):
    """result (a SmoothResult) in the process with the mark `mark`, with the
    warnings of words (the curves' conditions of the whole batch) issued;
    in any other process an Arriving that issues them on its arrival."""
    if mark == origin():
        _conditions.issue_words(words, korder)
        return result
    out = Arriving(**{f: getattr(result, f) for f in _api.SmoothResult.__dataclass_fields__})
    object.__setattr__(out, "_gm_pending", (words, korder, mark))
    return out


class Arriving(_api.SmoothResult):
    """A SmoothResult assembled on a worker for another process: it is one
    (a task may take it as its input), and unpickled in the process that
    asked for it, it becomes a plain SmoothResult and issues the warnings of
    its curves' conditions there."""

    def __reduce__(self):
        fields = {f: getattr(self, f) for f in _api.SmoothResult.__dataclass_fields__}
        return _arrive, (fields,) + self._gm_pending


def _arrive(fields, words, korder, mark):
    return delivered(_api.SmoothResult(**fields), words, korder, mark)
