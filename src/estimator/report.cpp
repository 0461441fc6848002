// The names of the conditions the estimator reports.
#include "estimator/report.h"

// Sorts conditions into those that stop an estimate and the rest by listing the failures one by
// one: the enum's order cannot serve, since TooFewDistinct stands after the warning
// WindowInOneCell.
bool is_failure(Condition c) {
  switch (c) {
    case Condition::DerivativeOrder:
    case Condition::TooFewData:
    case Condition::TooFewDistinct:
    case Condition::NoOutputPoints:
    case Condition::GridTooSmall:
    case Condition::Interrupted:
      return true;
    // MissingData, NoBandwidth and Overflow also land here, being found by a curve's caller around
    // the estimate. A new failure must be added above, or it counts as no failure.
    default:
      return false;
  }
}

// The names are string literals, so the pointer stays valid for the whole run and must not be
// freed. Without a default label, compilers that check enum switches can point out a condition
// left unnamed.
const char* condition_name(Condition c) {
  switch (c) {
    case Condition::KernelOrder: return "KernelOrder";
    case Condition::PluginBandwidth: return "PluginBandwidth";
    case Condition::ExtrapolationLeft: return "ExtrapolationLeft";
    case Condition::ExtrapolationRight: return "ExtrapolationRight";
    case Condition::ExtrapolationBoth: return "ExtrapolationBoth";
    case Condition::FunctionalLeft: return "FunctionalLeft";
    case Condition::FunctionalRight: return "FunctionalRight";
    case Condition::FunctionalBoth: return "FunctionalBoth";
    case Condition::ZeroVariance: return "ZeroVariance";
    case Condition::SparseInterval: return "SparseInterval";
    case Condition::BandwidthClamped: return "BandwidthClamped";
    case Condition::BandwidthAtBound: return "BandwidthAtBound";
    case Condition::DerivativeOrder: return "DerivativeOrder";
    case Condition::TooFewData: return "TooFewData";
    case Condition::NoOutputPoints: return "NoOutputPoints";
    case Condition::GridTooSmall: return "GridTooSmall";
    case Condition::Interrupted: return "Interrupted";
    case Condition::MissingData: return "MissingData";
    case Condition::NoBandwidth: return "NoBandwidth";
    case Condition::Overflow: return "Overflow";
    case Condition::NumThreads: return "NumThreads";
    case Condition::WindowInOneCell: return "WindowInOneCell";
    case Condition::TooFewDistinct: return "TooFewDistinct";
    case Condition::UnreliableEnd: return "UnreliableEnd";
  }
  // Reached only by a value that is no enumerator, such as one cast from an integer.
  return "Unknown";
}
