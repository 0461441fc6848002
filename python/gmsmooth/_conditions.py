"""The warnings of one call: the conditions that the core reports for its
curves, gathered into one warning per kind, with a text in Python's terms
that names the first curves by their index into the batch (the shape of
``y`` without ``axis``) and counts the others."""

import os
import sys
import warnings

import numpy as np

from . import _errors as E

# Condition name -> (category, side of the data for the conditions of a
# range: 1 left, 2 right, 3 both). Failures of an estimate are not warnings
# (their curves are reported as missing data or not at all).
_KINDS = {
    "ExtrapolationLeft": (E.ExtrapolationWarning, 1),
    "ExtrapolationRight": (E.ExtrapolationWarning, 2),
    "ExtrapolationBoth": (E.ExtrapolationWarning, 3),
    "FunctionalLeft": (E.FunctionalIntervalWarning, 1),
    "FunctionalRight": (E.FunctionalIntervalWarning, 2),
    "FunctionalBoth": (E.FunctionalIntervalWarning, 3),
    "PluginBandwidth": (E.PluginBandwidthWarning, 0),
    "MissingData": (E.MissingDataWarning, 0),
    "NoBandwidth": (E.NoBandwidthWarning, 0),
    "KernelOrder": (E.KernelOrderWarning, 0),
    "ZeroVariance": (E.ZeroVarianceWarning, 0),
    "SparseInterval": (E.SparseIntervalWarning, 0),
    "Overflow": (E.OverflowWarning, 0),
    "BandwidthClamped": (E.BandwidthClampedWarning, 1),
    "BandwidthClampedUpper": (E.BandwidthClampedWarning, 2),
    "BandwidthAtBound": (E.BandwidthAtBoundWarning, 0),
    "NumThreads": (E.NumThreadsWarning, 0),
    "WindowInOneCell": (E.WindowInOneCellWarning, 0),
    "UnreliableEndLeft": (E.UnreliableEndWarning, 1),
    "UnreliableEndRight": (E.UnreliableEndWarning, 2),
    "UnreliableEndBoth": (E.UnreliableEndWarning, 3),
}

_LISTED = 3
_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))


class _Kind:
    def __init__(self, sides, value):
        self.curves = 0
        self.first = []
        self.sides = sides
        self.mixed = False
        self.value = value


class Tally:
    """The conditions of the parts of one call, per condition: how many
    curves reported it, the first of them (those a text may name) and the
    value of its first report, in the order the conditions first occurred.
    The parts come in curve order, each at its offset into the batch."""

    def __init__(self):
        self._seen = {}  # name -> [curves, first curves, value]

    def add(self, found, offset):
        """found: the (name, curves, first curves, value) of a part, as the
        binding reports them, the part's curves numbered from offset."""
        for name, curves, first, value in found:
            seen = self._seen.setdefault(name, [0, [], value])
            seen[0] += curves
            if len(seen[1]) < _LISTED:
                seen[1] = (seen[1] + [c + offset for c in first])[:_LISTED]

    def __iter__(self):
        return ((name, curves, first, value) for name, (curves, first, value) in self._seen.items())


def _gather(conditions):
    """One entry per category, in the order the categories first occurred."""
    kinds = {}
    for name, curves, first, value in conditions:
        if name not in _KINDS:
            continue
        category, sides = _KINDS[name]
        kind = kinds.get(category)
        if kind is None:
            kind = kinds[category] = _Kind(sides, value)
        elif sides != kind.sides:
            kind.mixed = True
        # A curve reports one side of the data, so the conditions of one
        # kind concern distinct curves.
        kind.curves += curves
        kind.first = sorted(kind.first + list(first))[:_LISTED]
    return kinds


def _curve(index, batch):
    where = np.unravel_index(index, batch)
    if len(batch) == 1:
        return str(int(where[0]))
    return "(" + ", ".join(str(int(i)) for i in where) + ")"


def _curve_list(kind, batch):
    """' (curve 2)', ' (curves 2 and 5)', ' (curves 0, 1, 2 and 9997 more)';
    empty for a single curve."""
    if len(batch) == 0:
        return ""
    names = [_curve(i, batch) for i in kind.first]
    if kind.curves == 1:
        return f" (curve {names[0]})"
    if kind.curves <= _LISTED:
        return f" (curves {', '.join(names[:-1])} and {names[-1]})"
    return f" (curves {', '.join(names)} and {kind.curves - _LISTED} more)"


def _side(kind):
    if kind.mixed:
        return "on one side or both, depending on the curve"
    return {1: "on the left", 2: "on the right"}.get(kind.sides, "on both sides")


def _text(category, kind, batch):
    cl = _curve_list(kind, batch)
    one = kind.curves == 1 or len(batch) == 0
    if category is E.ExtrapolationWarning:
        return f"points of x lie beyond the data {_side(kind)}{cl}; the bandwidth is not optimised for them"
    if category is E.FunctionalIntervalWarning:
        return f"the interval the bandwidth is chosen on reaches beyond the data {_side(kind)}{cl}"
    if category is E.PluginBandwidthWarning:
        which = "the bandwidth" if one else "the bandwidths"
        return f"the given bandwidth is not positive{cl}; the plug-in rule chose {which} instead"
    if category is E.MissingDataWarning:
        what = ("the estimates and the bandwidth are NaN" if one
                else "their estimates and bandwidths are NaN")
        return (f"fewer than {kind.value} distinct design points among the usable (not NaN) "
                f"observations{cl}; {what}")
    if category is E.NoBandwidthWarning:
        return ("no bandwidth could be chosen, the values being beyond the range of double "
                f"precision{cl}; the estimates are NaN")
    if category is E.KernelOrderWarning:
        return f"the kernel order is not allowed{cl}; it is set to {kind.value}"
    if category is E.ZeroVarianceWarning:
        return (f"the residual variance is 0 (noise-free data){cl}; the bandwidth is at its "
                "lower bound, and derivatives are then poor")
    if category is E.SparseIntervalWarning:
        return (f"the interval the bandwidth is chosen on holds fewer than 10 % of the design "
                f"points{cl}; the bandwidth is chosen from few points")
    if category is E.BandwidthClampedWarning:
        bound = ("the lower or the upper bound, depending on the curve" if kind.mixed
                 else {1: "the lower bound", 2: "the upper bound"}[kind.sides])
        which = "the bandwidth used" if one else "the bandwidths used"
        return f"the given bandwidth lies outside its bounds{cl}; it is set to {bound}, and bandwidth reports {which}"
    if category is E.BandwidthAtBoundWarning:
        return (f"the bandwidth chosen ends at its lower bound{cl}: the data are too few or too rough "
                "for this derivative, or almost free of noise")
    if category is E.OverflowWarning:
        return (f"estimates or standard errors lie beyond the range of double precision{cl}; "
                "they are inf or nan although the data are finite (rescale t or y)")
    if category is E.WindowInOneCellWarning:
        return (f"points of x lie in a gap of the design wider than the window{cl}; the derivative "
                "there is estimated as 0, with standard error 0")
    if category is E.UnreliableEndWarning:
        return (f"derivative estimates near an end of the data are unreliable, {_side(kind)}{cl}: the "
                "window there holds fewer than korder + 2 design points or more than half of them "
                "(info.unreliable_left, info.unreliable_right); a peak or trough there may come from "
                "the boundary kernel, not from the data")
    if category is E.NumThreadsWarning:
        return ("GMSMOOTH_NUM_THREADS is not a positive whole number; it is ignored, and the call "
                f"uses up to the {kind.value} hardware threads")
    return category.__doc__


def _stacklevel():
    """The level of the first frame outside this package, so that a warning
    points at the caller's line."""
    frame = sys._getframe(1)
    level = 1
    while frame is not None and os.path.dirname(os.path.abspath(frame.f_code.co_filename)) == _PACKAGE_DIR:
        frame = frame.f_back
        level += 1
    return level


def issue(conditions, batch):
    """Issues the call's warnings through :func:`warnings.warn`, one per
    kind, in the order the kinds first occurred; conditions as Tally
    gives them."""
    kinds = _gather(conditions)
    if not kinds:
        return
    level = _stacklevel()
    for category, kind in kinds.items():
        warnings.warn(_text(category, kind, batch), category, stacklevel=level)
