"""The warnings of one call: the conditions that the core reports for its
curves, gathered into one warning per kind, with a text in Python's terms
that names the first curves by their index into the batch (the shape of
``y`` without ``axis``) and counts the others."""

import os
import sys
import warnings

import numpy as np

from . import _errors as E

# The warning categories by the identifiers of the core's summary of a
# call's conditions. The plug-in's choice for a bandwidth marked NaN is no
# warning in Python (a bandwidth <= 0 is an error there).
_CATEGORIES = {cls.identifier: cls for cls in (
    E.ExtrapolationWarning, E.FunctionalIntervalWarning, E.MissingDataWarning, E.NoBandwidthWarning,
    E.KernelOrderWarning, E.ZeroVarianceWarning, E.SparseIntervalWarning, E.OverflowWarning,
    E.BandwidthClampedWarning, E.BandwidthAtBoundWarning, E.NumThreadsWarning, E.WindowInOneCellWarning,
    E.UnreliableEndWarning)}

_LISTED = 3
_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))

# Each curve's conditions as bits of a uint32 (``CurveInfo.conditions``):
# the bit of each condition, a side of the data each for those of a side;
# bits NEED_SHIFT and up hold, for a curve with MissingData, the distinct
# design points its estimate needed.
CONDITIONS = {
    "ExtrapolationLeft": 1 << 0,
    "ExtrapolationRight": 1 << 1,
    "FunctionalLeft": 1 << 2,
    "FunctionalRight": 1 << 3,
    "MissingData": 1 << 4,
    "NoBandwidth": 1 << 5,
    "KernelOrder": 1 << 6,
    "ZeroVariance": 1 << 7,
    "SparseInterval": 1 << 8,
    "Overflow": 1 << 9,
    "BandwidthClampedLower": 1 << 10,
    "BandwidthClampedUpper": 1 << 11,
    "BandwidthAtBound": 1 << 12,
    "WindowInOneCell": 1 << 13,
    "UnreliableEndLeft": 1 << 14,
    "UnreliableEndRight": 1 << 15,
}
NEED_SHIFT = 24

# The binding's condition names -> the bits they set.
_BITS_OF = {
    "ExtrapolationLeft": CONDITIONS["ExtrapolationLeft"],
    "ExtrapolationRight": CONDITIONS["ExtrapolationRight"],
    "ExtrapolationBoth": CONDITIONS["ExtrapolationLeft"] | CONDITIONS["ExtrapolationRight"],
    "FunctionalLeft": CONDITIONS["FunctionalLeft"],
    "FunctionalRight": CONDITIONS["FunctionalRight"],
    "FunctionalBoth": CONDITIONS["FunctionalLeft"] | CONDITIONS["FunctionalRight"],
    "MissingData": CONDITIONS["MissingData"],
    "NoBandwidth": CONDITIONS["NoBandwidth"],
    "KernelOrder": CONDITIONS["KernelOrder"],
    "ZeroVariance": CONDITIONS["ZeroVariance"],
    "SparseInterval": CONDITIONS["SparseInterval"],
    "Overflow": CONDITIONS["Overflow"],
    "BandwidthClamped": CONDITIONS["BandwidthClampedLower"],
    "BandwidthClampedUpper": CONDITIONS["BandwidthClampedUpper"],
    "BandwidthAtBound": CONDITIONS["BandwidthAtBound"],
    "WindowInOneCell": CONDITIONS["WindowInOneCell"],
    "UnreliableEndLeft": CONDITIONS["UnreliableEndLeft"],
    "UnreliableEndRight": CONDITIONS["UnreliableEndRight"],
    "UnreliableEndBoth": CONDITIONS["UnreliableEndLeft"] | CONDITIONS["UnreliableEndRight"],
}

# The warnings that flags give: (category, the bit of its left side or its
# only bit, the bit of its right side or 0), in the order of the bits.
_FLAG_KINDS = [
    (E.ExtrapolationWarning, CONDITIONS["ExtrapolationLeft"], CONDITIONS["ExtrapolationRight"]),
    (E.FunctionalIntervalWarning, CONDITIONS["FunctionalLeft"], CONDITIONS["FunctionalRight"]),
    (E.MissingDataWarning, CONDITIONS["MissingData"], 0),
    (E.NoBandwidthWarning, CONDITIONS["NoBandwidth"], 0),
    (E.KernelOrderWarning, CONDITIONS["KernelOrder"], 0),
    (E.ZeroVarianceWarning, CONDITIONS["ZeroVariance"], 0),
    (E.SparseIntervalWarning, CONDITIONS["SparseInterval"], 0),
    (E.OverflowWarning, CONDITIONS["Overflow"], 0),
    (E.BandwidthClampedWarning, CONDITIONS["BandwidthClampedLower"], CONDITIONS["BandwidthClampedUpper"]),
    (E.BandwidthAtBoundWarning, CONDITIONS["BandwidthAtBound"], 0),
    (E.WindowInOneCellWarning, CONDITIONS["WindowInOneCell"], 0),
    (E.UnreliableEndWarning, CONDITIONS["UnreliableEndLeft"], CONDITIONS["UnreliableEndRight"]),
]


def flags(raw):
    """The binding's flags (bit c for its condition slot c) as CONDITIONS
    has them, in a new uint32 array of raw's shape."""
    from . import _core
    names, shift = _core.condition_slots()
    out = np.zeros(raw.shape, dtype=np.uint32)
    hit = np.flatnonzero(raw)
    if hit.size == 0:
        return out
    r = raw.reshape(-1)[hit]
    word = (r >> np.uint32(shift)) << np.uint32(NEED_SHIFT)
    for c, name in enumerate(names):
        bits = _BITS_OF.get(name)
        if bits:
            word |= np.where(r & np.uint32(1 << c), np.uint32(bits), np.uint32(0))
    out.reshape(-1)[hit] = word
    return out


class _Kind:
    def __init__(self, sides, value):
        self.curves = 0
        self.first = []
        self.sides = sides
        self.mixed = False
        self.value = value


class Tally:
    """The conditions of the parts of one call, per kind of warning: how
    many curves reported it, the first of them (those a text may name), the
    sides of the data (or the bounds) it names and its value, in the order
    the kinds first occurred. The parts come in curve order, each at its
    offset into the batch."""

    def __init__(self):
        self._kinds = {}  # category -> _Kind

    def add(self, found, offset):
        """found: the core's summary of a part's conditions, as the binding
        reports it ((identifier, curves, first curves, sides, mixed, value)
        per kind), the part's curves numbered from offset."""
        for ident, curves, first, sides, mixed, value in found:
            category = _CATEGORIES.get(ident)
            if category is None:
                continue
            kind = self._kinds.get(category)
            if kind is None:
                kind = self._kinds[category] = _Kind(sides, value)
                kind.mixed = mixed
            else:
                kind.mixed = kind.mixed or mixed or sides != kind.sides
                if category is E.MissingDataWarning:  # each curve had fewer than the most needed
                    kind.value = max(kind.value, value)
            kind.curves += curves
            kind.first = (kind.first + [c + offset for c in first])[:_LISTED]

    def kinds(self, only=None):
        """The kinds, as issue_kinds takes them; with only, that category's alone."""
        return {c: k for c, k in self._kinds.items() if only is None or c is only}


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


# Modules whose frames lie between the caller and the warning of a lazy
# result computed by Dask (and xarray) in the caller's process.
_THROUGH = ("dask", "xarray", "distributed", "toolz", "tlz", "concurrent", "threading", "queue")


def _stacklevel():
    """The level of the first frame outside this package (and outside Dask
    and xarray, which compute a lazy result), so that a warning points at
    the caller's line."""
    frame = sys._getframe(1)
    level = 1
    while frame is not None and (
            os.path.dirname(os.path.abspath(frame.f_code.co_filename)) == _PACKAGE_DIR
            or str(frame.f_globals.get("__name__", "")).split(".")[0] in _THROUGH):
        frame = frame.f_back
        level += 1
    return level


def from_flags(words, korder=0):
    """The kinds of the curves' conditions (CONDITIONS' bits, an array of
    the batch's shape) as Tally gives them, in the order of their first
    curves; korder is the order a KernelOrder condition sets."""
    words = np.asarray(words, dtype=np.uint32).reshape(-1)
    kinds = {}
    hit = np.flatnonzero(words & np.uint32(2**NEED_SHIFT - 1))
    if hit.size == 0:
        return kinds
    w = words[hit]
    found = []
    for category, left, right in _FLAG_KINDS:
        mine = (w & np.uint32(left | right)) != 0
        if not mine.any():
            continue
        sides = 1 * ((w[mine] & np.uint32(left)) != 0) + 2 * ((w[mine] & np.uint32(right)) != 0) if right else None
        if sides is None:
            kind = _Kind(0, 0)
        else:
            seen = np.unique(sides)
            kind = _Kind(int(seen[0]), 0)
            kind.mixed = seen.size > 1
        if category is E.MissingDataWarning:
            kind.value = int((w[mine] >> np.uint32(NEED_SHIFT)).max())
        elif category is E.KernelOrderWarning:
            kind.value = korder
        kind.curves = int(mine.sum())
        kind.first = [int(i) for i in hit[mine][:_LISTED]]
        found.append((kind.first[0], category, kind))
    for _, category, kind in sorted(found, key=lambda f: f[0]):
        kinds[category] = kind
    return kinds


def issue_kinds(kinds, batch):
    """Issues one warning per kind (as Tally or from_flags give them)."""
    if not kinds:
        return
    level = _stacklevel()
    for category, kind in kinds.items():
        warnings.warn(_text(category, kind, batch), category, stacklevel=level)


def issue_words(words, korder):
    """Issues the warnings of the curves' conditions (CONDITIONS' bits, an
    array of the batch's shape), naming the curves by their index into it."""
    words = np.asarray(words)
    issue_kinds(from_flags(words, korder), words.shape)
