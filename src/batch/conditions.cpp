// The summary of a call's conditions, per kind of warning.
#include "batch/conditions.h"

#include <optional>

namespace {

constexpr unsigned kLeft = kSideLeft;
constexpr unsigned kRight = kSideRight;
constexpr unsigned kBoth = kSideBoth;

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

void GmConditionSummary::add(const GmMessage& m) {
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

void GmConditionSummary::note(GmWarningKind kind, const GmMessage& m, unsigned sides) {
  GmKindSummary& s = seen_[static_cast<int>(kind)];
  if (s.curves == 0) {
    order_[nkinds_++] = kind;
    s.kind = kind;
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
  if (s.curves < static_cast<std::size_t>(GmKindSummary::kListed)) s.first[s.curves] = m.curve;
  s.last = m.curve;
  ++s.curves;
}

