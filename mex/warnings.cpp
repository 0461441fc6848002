// One warning per kind of condition for a gmsmooth call, with the curves it
// concerns.
#include "mex/warnings.h"

#include <cstdio>
#include <optional>

namespace {

constexpr unsigned kLeft = 1;
constexpr unsigned kRight = 2;
constexpr unsigned kBoth = kLeft | kRight;

// The kind of warning a condition belongs to and, for the conditions of a
// range, the sides of the data it names; nothing for the failures.
struct Kind {
  GmWarningKind kind;
  unsigned sides;
};

std::optional<Kind> kind_of(Condition c) {
  switch (c) {
    case Condition::ExtrapolationLeft: return Kind{GmWarningKind::Extrapolation, kLeft};
    case Condition::ExtrapolationRight: return Kind{GmWarningKind::Extrapolation, kRight};
    case Condition::ExtrapolationBoth: return Kind{GmWarningKind::Extrapolation, kBoth};
    case Condition::FunctionalLeft: return Kind{GmWarningKind::FunctionalInterval, kLeft};
    case Condition::FunctionalRight: return Kind{GmWarningKind::FunctionalInterval, kRight};
    case Condition::FunctionalBoth: return Kind{GmWarningKind::FunctionalInterval, kBoth};
    case Condition::PluginBandwidth: return Kind{GmWarningKind::PluginBandwidth, 0};
    case Condition::MissingData: return Kind{GmWarningKind::MissingData, 0};
    case Condition::NoBandwidth: return Kind{GmWarningKind::NoBandwidth, 0};
    case Condition::KernelOrder: return Kind{GmWarningKind::KernelOrder, 0};
    case Condition::ZeroVariance: return Kind{GmWarningKind::ZeroVariance, 0};
    case Condition::SparseInterval: return Kind{GmWarningKind::SparseInterval, 0};
    case Condition::Overflow: return Kind{GmWarningKind::Overflow, 0};
    case Condition::NumThreads: return Kind{GmWarningKind::NumThreads, 0};
    case Condition::BandwidthAtBound: return Kind{GmWarningKind::BandwidthAtBound, 0};
    case Condition::WindowInOneCell: return Kind{GmWarningKind::WindowInOneCell, 0};
    default: return std::nullopt;
  }
}

// The bound a clamped bandwidth was set to, as a set like the sides.
const char* bound_text(unsigned bounds, bool mixed) {
  if (mixed) return "the lower or the upper bound, depending on the curve";
  if (bounds == kLeft) return "its lower bound, a multiple of the mean spacing of the design";
  return "its upper bound, half the range of the data";
}

const char* side_text(unsigned sides, bool mixed) {
  if (mixed) return "on one side or both, depending on the curve";
  if (sides == kLeft) return "on the left";
  if (sides == kRight) return "on the right";
  return "on both sides";
}

// " (curve 2)", " (curves 2 and 5)", " (curves 1, 2 and 3)",
// " (curves 1, 2, 3 and 9997 more)".
void curve_list(char* out, std::size_t size, const std::size_t* first, int listed,
                std::size_t curves) {
  if (curves == 1) {
    std::snprintf(out, size, " (curve %zu)", first[0] + 1);
  } else if (curves == 2) {
    std::snprintf(out, size, " (curves %zu and %zu)", first[0] + 1, first[1] + 1);
  } else if (curves <= static_cast<std::size_t>(listed)) {
    std::snprintf(out, size, " (curves %zu, %zu and %zu)", first[0] + 1, first[1] + 1, first[2] + 1);
  } else {
    std::snprintf(out, size, " (curves %zu, %zu, %zu and %zu more)", first[0] + 1, first[1] + 1,
                  first[2] + 1, curves - listed);
  }
}

}  // namespace

const char* gm_warning_id(GmWarningKind kind) {
  switch (kind) {
    case GmWarningKind::Extrapolation: return "gmsmooth:extrapolation";
    case GmWarningKind::PluginBandwidth: return "gmsmooth:pluginBandwidth";
    case GmWarningKind::FunctionalInterval: return "gmsmooth:functionalInterval";
    case GmWarningKind::MissingData: return "gmsmooth:missingData";
    case GmWarningKind::NoBandwidth: return "gmsmooth:noBandwidth";
    case GmWarningKind::KernelOrder: return "gmsmooth:kernelOrder";
    case GmWarningKind::ZeroVariance: return "gmsmooth:zeroVariance";
    case GmWarningKind::SparseInterval: return "gmsmooth:sparseInterval";
    case GmWarningKind::Overflow: return "gmsmooth:overflow";
    case GmWarningKind::NumThreads: return "gmsmooth:numThreads";
    case GmWarningKind::BandwidthClamped: return "gmsmooth:bandwidthClamped";
    case GmWarningKind::BandwidthAtBound: return "gmsmooth:bandwidthAtBound";
    case GmWarningKind::WindowInOneCell: return "gmsmooth:windowInOneCell";
    case GmWarningKind::UnreliableEnd: return "gmsmooth:unreliableEnd";
  }
  return "gmsmooth:warning";
}

void GmWarnings::add(const GmMessage& m) {
  if (m.report.what == Condition::BandwidthClamped) {
    note(GmWarningKind::BandwidthClamped, m, m.report.value == 1 ? kLeft : kRight);
    return;
  }
  if (m.report.what == Condition::UnreliableEnd) {
    note(GmWarningKind::UnreliableEnd, m, static_cast<unsigned>(m.report.value) & kBoth);
    return;
  }
  if (const std::optional<Kind> k = kind_of(m.report.what)) note(k->kind, m, k->sides);
}

void GmWarnings::note(GmWarningKind kind, const GmMessage& m, unsigned sides) {
  Seen& s = seen_[static_cast<int>(kind)];
  if (s.curves == 0) {
    order_[nkinds_++] = kind;
    s.sides = sides;
    s.value = m.report.value;
  } else if (sides != s.sides) {
    s.mixed = true;
  }
  // Curves of one call may need different numbers of distinct design
  // points (a per-curve bandwidth given for some, chosen for others): each
  // has fewer than the largest.
  if (kind == GmWarningKind::MissingData && m.report.value > s.value) s.value = m.report.value;
  // The messages come in curve order: a new curve is one other than the
  // latest.
  if (s.curves > 0 && m.curve == s.last) return;
  if (s.curves < static_cast<std::size_t>(kListed)) s.first[s.curves] = m.curve;
  s.last = m.curve;
  ++s.curves;
}

GmWarning GmWarnings::warning(int k, std::size_t curves) const {
  const GmWarningKind kind = order_[k];
  const Seen& s = seen_[static_cast<int>(kind)];
  const bool one = s.curves == 1;
  char list[96] = "";
  if (curves > 1 && kind != GmWarningKind::NumThreads) curve_list(list, sizeof list, s.first, kListed, s.curves);
  const char* side = side_text(s.sides, s.mixed);
  GmWarning w;
  w.id = gm_warning_id(kind);
  char* const out = w.text;
  const std::size_t size = sizeof w.text;
  switch (kind) {
    case GmWarningKind::Extrapolation:
      std::snprintf(out, size, "output points lie beyond the data %s%s; the bandwidth is not optimised for them",
                    side, list);
      break;
    case GmWarningKind::PluginBandwidth:
      std::snprintf(out, size, "the given bandwidth is not positive%s; the plug-in rule chose %s instead", list,
                    one ? "the bandwidth" : "the bandwidths");
      break;
    case GmWarningKind::FunctionalInterval:
      std::snprintf(out, size, "the interval the bandwidth is chosen on reaches beyond the data %s%s", side, list);
      break;
    case GmWarningKind::MissingData:
      std::snprintf(out, size, "fewer than %d distinct design points among the usable observations%s; %s", s.value,
                    list, one ? "the estimates and the bandwidth are NaN" : "their estimates and bandwidths are NaN");
      break;
    case GmWarningKind::NoBandwidth:
      std::snprintf(out, size,
                    "no bandwidth could be chosen, the values being beyond the range of double precision%s; "
                    "the estimates are NaN",
                    list);
      break;
    case GmWarningKind::KernelOrder:
      std::snprintf(out, size, "the kernel order is not allowed%s; it is set to %d", list, s.value);
      break;
    case GmWarningKind::ZeroVariance:
      std::snprintf(out, size,
                    "the residual variance is 0 (noise-free data)%s; the bandwidth is at its lower bound, "
                    "and derivatives are then poor",
                    list);
      break;
    case GmWarningKind::SparseInterval:
      std::snprintf(out, size,
                    "the interval the bandwidth is chosen on holds fewer than 10 %% of the design points%s; "
                    "the bandwidth is chosen from few points",
                    list);
      break;
    case GmWarningKind::Overflow:
      std::snprintf(out, size,
                    "estimates or standard errors lie beyond the range of double precision%s; they are Inf or "
                    "NaN although the data are finite (rescale t or dat)",
                    list);
      break;
    case GmWarningKind::BandwidthClamped:
      std::snprintf(out, size, "the given bandwidth lies outside its bounds%s; it is set to %s, and bw reports %s",
                    list, bound_text(s.sides, s.mixed), one ? "the bandwidth used" : "the bandwidths used");
      break;
    case GmWarningKind::BandwidthAtBound:
      std::snprintf(out, size,
                    "the bandwidth chosen ends at its lower bound%s: the data are too few or too rough for "
                    "this derivative, or almost free of noise",
                    list);
      break;
    case GmWarningKind::WindowInOneCell:
      std::snprintf(out, size,
                    "output points lie in a gap of the design wider than the window%s; the derivative there is "
                    "estimated as 0, with standard error 0",
                    list);
      break;
    case GmWarningKind::UnreliableEnd:
      std::snprintf(out, size,
                    "derivative estimates near an end of the data are unreliable, %s%s: the window there "
                    "holds fewer than korder + 2 design points or more than half of them (info.unreliable); "
                    "a peak or trough there may come from the boundary kernel, not from the data",
                    side, list);
      break;
    case GmWarningKind::NumThreads:
      std::snprintf(out, size,
                    "GMSMOOTH_NUM_THREADS is not a positive whole number; it is ignored, and the call uses "
                    "up to the %d hardware threads",
                    s.value);
      break;
  }
  return w;
}
