// The conditions the core reports. The core never writes text and never
// ends the process: it hands each condition to one callback, the Reporter,
// and the host decides how to show it.
#pragma once

#include <functional>

enum class Condition {
  // Warnings: the estimate goes on.
  KernelOrder,         // kernel order not allowed, set to value
  PluginBandwidth,     // a given bandwidth was not positive: plug-in used
  ExtrapolationLeft,   // output points left of the data
  ExtrapolationRight,  // output points right of the data
  ExtrapolationBoth,   // output points on both sides of the data
  FunctionalLeft,      // functional interval reaches left of the data
  FunctionalRight,     // ... right of the data
  FunctionalBoth,      // ... on both sides
  ZeroVariance,        // residual variance exactly 0: bandwidth at its bound
  SparseInterval,      // functional interval holds < 10 % of the points
  // Failures: the estimate is not made.
  DerivativeOrder,     // order of derivative not allowed
  TooFewData,          // fewer than 3 design points
  NoOutputPoints,      // no output point
  GridTooSmall,        // fewer than 10 grid points for the functional
  // Conditions of a curve that its caller finds around the estimate.
  MissingData,         // fewer than 3 usable observations: no estimate
  NoBandwidth,         // no bandwidth could be chosen: estimates are NaN
};

// One report: the condition and, for KernelOrder, the new kernel order.
struct Report {
  Condition what = Condition::KernelOrder;
  int value = 0;
};

using Reporter = std::function<void(const Report&)>;

// True for the conditions that stop an estimate.
bool is_failure(Condition c);

// The estimator's text for a condition, without the number of KernelOrder;
// empty for the conditions its caller finds.
const char* condition_text(Condition c);
