"""Exception classes and warning categories of gmsmooth.

Every error raised for an argument names the argument and carries the
identifier of the core's code for the fault as ``identifier``, the one the
MATLAB/Octave function gives the same fault (``gmsmooth:badT`` and so on;
``gmsmooth:badThreads`` for a thread count). Every warning category is
named after the identifier of the same condition there.
"""

import numpy as np

__all__ = [
    "GmsmoothError", "ArgumentError", "ArgumentTypeError", "BadTError", "BadYError",
    "BadXError", "BadDerivError", "BadOrderError", "BadBandwidthError", "BadSeError", "BadWorkersError",
    "BadAxisError", "OutOfMemoryError", "InternalError",
    "GmsmoothWarning", "ExtrapolationWarning", "PluginBandwidthWarning",
    "MissingDataWarning", "ZeroVarianceWarning", "SparseIntervalWarning",
    "NoBandwidthWarning", "OverflowWarning", "NumThreadsWarning", "WindowInOneCellWarning",
    "FunctionalIntervalWarning", "KernelOrderWarning", "BandwidthClampedWarning",
    "BandwidthAtBoundWarning", "UnreliableEndWarning", "RechunkWarning",
]


class GmsmoothError(Exception):
    """Base class of every error that gmsmooth raises itself."""

    identifier = "gmsmooth:error"
    argument = None


class ArgumentError(GmsmoothError, ValueError):
    """An argument has a value that gmsmooth cannot use."""


class ArgumentTypeError(GmsmoothError, TypeError):
    """An argument has a type or dtype that gmsmooth cannot use."""

    def __init__(self, argument, message):
        super().__init__(message)
        self.argument = argument
        self.identifier = _ARGUMENT_IDS.get(argument, "gmsmooth:badArgument")


class BadTError(ArgumentError):
    """``t`` is not a usable design: 1-D, at least 3 finite points, not all
    equal."""

    identifier = "gmsmooth:badT"
    argument = "t"


class BadYError(ArgumentError):
    """``y`` does not match ``t`` along ``axis``, holds Inf or a value
    beyond float64's range."""

    identifier = "gmsmooth:badDat"
    argument = "y"


class BadXError(ArgumentError):
    """``x`` holds no output point."""

    identifier = "gmsmooth:badTt"
    argument = "x"


class BadDerivError(ArgumentError):
    """``deriv`` is not 0, 1 or 2."""

    identifier = "gmsmooth:badNue"
    argument = "deriv"


class BadOrderError(ArgumentError):
    """``order`` is not 'auto' or a kernel order with a plug-in rule for
    ``deriv``."""

    identifier = "gmsmooth:badKorder"
    argument = "order"


class BadBandwidthError(ArgumentError):
    """``bandwidth`` is not positive and finite (NaN asks for the plug-in
    rule), or does not broadcast to one value per curve."""

    identifier = "gmsmooth:badBin"
    argument = "bandwidth"


class BadSeError(ArgumentTypeError):
    """``se`` is not a bool; a :class:`TypeError`, as every
    :class:`ArgumentTypeError`."""

    identifier = "gmsmooth:badSe"
    argument = "se"

    def __init__(self, message):
        super().__init__("se", message)


class BadWorkersError(ArgumentError):
    """``workers`` is neither None, a positive int nor -1."""

    identifier = "gmsmooth:badThreads"  # the core's code for a thread count it cannot use
    argument = "workers"


class BadAxisError(GmsmoothError, np.AxisError):
    """``axis`` is out of range for ``y``; also a :class:`numpy.AxisError`."""

    identifier = "gmsmooth:badAxis"
    argument = "axis"

    def __init__(self, message):
        np.AxisError.__init__(self, message)


class OutOfMemoryError(GmsmoothError, MemoryError):
    """The results or the work arrays of a call, or a copy or check of an
    argument, do not fit in memory."""

    identifier = "gmsmooth:outOfMemory"


class InternalError(GmsmoothError, RuntimeError):
    """The system failed the call in a way not expected in use."""

    identifier = "gmsmooth:internal"


_ARGUMENT_IDS = {cls.argument: cls.identifier
                 for cls in (BadTError, BadYError, BadXError, BadDerivError, BadOrderError,
                             BadBandwidthError, BadSeError, BadWorkersError, BadAxisError)}

# The errors that may still come from the core, by its identifier; any
# other (a view the binding got wrong, say) is an InternalError.
CORE_ERRORS = {
    "gmsmooth:badT": BadTError,
    "gmsmooth:badDat": BadYError,
    "gmsmooth:badTt": BadXError,
    "gmsmooth:badNue": BadDerivError,
    "gmsmooth:badKorder": BadOrderError,
    "gmsmooth:badBin": BadBandwidthError,
    "gmsmooth:badThreads": BadWorkersError,
    "gmsmooth:outOfMemory": OutOfMemoryError,
    "gmsmooth:internal": InternalError,
}


class GmsmoothWarning(UserWarning):
    """Base class of every warning that gmsmooth issues; filter it to
    silence them all."""

    identifier = "gmsmooth:warning"


class ExtrapolationWarning(GmsmoothWarning):
    """Output points lie beyond the data; the bandwidth is not optimised for
    them."""

    identifier = "gmsmooth:extrapolation"


class PluginBandwidthWarning(GmsmoothWarning):
    """A given bandwidth was not positive; the plug-in rule chose it. (The
    MATLAB/Octave function's condition: in Python a bandwidth <= 0 is an
    error and NaN asks for the plug-in rule, so it is not issued.)"""

    identifier = "gmsmooth:pluginBandwidth"


class MissingDataWarning(GmsmoothWarning):
    """A curve's usable observations lie at fewer distinct design points
    than its estimate needs (3, and more for derivatives: see
    :func:`gmsmooth.smooth`); its estimates and its bandwidth are NaN."""

    identifier = "gmsmooth:missingData"


class ZeroVarianceWarning(GmsmoothWarning):
    """The residual variance is exactly 0 (noise-free data); the bandwidth is
    at its lower bound."""

    identifier = "gmsmooth:zeroVariance"


class SparseIntervalWarning(GmsmoothWarning):
    """The interval the bandwidth is chosen on holds fewer than 10 % of the
    design points."""

    identifier = "gmsmooth:sparseInterval"


class BandwidthClampedWarning(GmsmoothWarning):
    """A given bandwidth lay outside the bounds the smoother admits (at most
    half the data's range, at least a multiple of the mean spacing); it was
    set to the bound the text names, and ``bandwidth`` reports it."""

    identifier = "gmsmooth:bandwidthClamped"


class BandwidthAtBoundWarning(GmsmoothWarning):
    """The bandwidth chosen by the plug-in rule ended at its lower bound:
    the data are too few or too rough for this derivative, or almost free
    of noise."""

    identifier = "gmsmooth:bandwidthAtBound"


class WindowInOneCellWarning(GmsmoothWarning):
    """Output points lie in a gap of the design wider than the window: the
    window holds one observation (or one group of tied ones), so a
    derivative there is estimated as 0, with standard error 0."""

    identifier = "gmsmooth:windowInOneCell"


class UnreliableEndWarning(GmsmoothWarning):
    """Derivative estimates at points of x near an end of the data are
    unreliable: the window at that end holds fewer than korder + 2 distinct
    design points or more than half of them (``CurveInfo.unreliable_left``
    and ``unreliable_right`` give the zones). A peak or trough there may
    come from the boundary kernel, not from the data."""

    identifier = "gmsmooth:unreliableEnd"


class NoBandwidthWarning(GmsmoothWarning):
    """No bandwidth could be chosen (values beyond the range of double
    precision); the estimates are NaN."""

    identifier = "gmsmooth:noBandwidth"


class OverflowWarning(GmsmoothWarning):
    """Estimates or standard errors lie beyond the range of double
    precision although the data are finite."""

    identifier = "gmsmooth:overflow"


class NumThreadsWarning(GmsmoothWarning):
    """``GMSMOOTH_NUM_THREADS`` is not a positive whole number; it is
    ignored."""

    identifier = "gmsmooth:numThreads"


class FunctionalIntervalWarning(GmsmoothWarning):
    """The interval the bandwidth is chosen on reaches beyond the data (not
    expected in use)."""

    identifier = "gmsmooth:functionalInterval"


class KernelOrderWarning(GmsmoothWarning):
    """The kernel order was not allowed and was set to ``deriv + 2`` (not
    expected in use)."""

    identifier = "gmsmooth:kernelOrder"


class RechunkWarning(GmsmoothWarning):
    """The axis (or dimension) of the curves was split over several Dask
    chunks and has been rechunked to one chunk along it."""

    identifier = "gmsmooth:rechunk"
