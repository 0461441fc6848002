"""gmsmooth: kernel estimates of many noisy curves and their derivatives.

Gasser-Mueller kernel estimates with boundary kernels near the ends of the
data, and one bandwidth per curve chosen by an iterative plug-in rule (or
given).

Functions and classes
---------------------
smooth
    Smooth the curves of an array along one axis.
Smoother
    The same for many batches of curves on one design.
SmoothResult
    What both return: ``estimate``, ``bandwidth``, ``se``, ``info``,
    ``bwse``.
CurveInfo
    What each curve's estimate used (with ``info=True``).
band
    The pointwise band est -+ q * sqrt(se**2 + bwse**2), q the t quantile
    of each curve's degrees of freedom, bwse the spread that choosing the
    bandwidth adds.
gmsmooth.xarray.smooth
    The same for an ``xarray.DataArray``, lazily over Dask chunks.
gmsmooth.dask.smooth
    The same for a Dask array, lazily, chunk by chunk.
CONDITIONS
    The bit of each condition in ``CurveInfo.conditions``.

Errors derive from :class:`GmsmoothError` (and ValueError, TypeError,
MemoryError as fits); warnings from :class:`GmsmoothWarning`, one category
per condition.
"""

from ._api import CurveInfo, SmoothResult, Smoother, smooth
from ._band import BadLevelError, band, t_quantile
from ._conditions import CONDITIONS
from ._errors import *  # noqa: F401,F403
from ._errors import __all__ as _error_names

__version__ = "1.0.0"
__all__ = ["smooth", "Smoother", "SmoothResult", "CurveInfo", "band", "t_quantile", "BadLevelError",
           "CONDITIONS"] + list(_error_names)
