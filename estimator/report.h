// The conditions the core reports. The core never writes text and never
// ends the process: it hands each condition to one callback, the Reporter,
// and the host decides how to show it. The same object carries the host's
// interrupt check, which the core polls between passes and between chunks
// of output points.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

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
  Interrupted,         // the host asked to stop
  // Conditions of a curve that its caller finds around the estimate.
  MissingData,         // fewer than 3 usable observations: no estimate
  NoBandwidth,         // no bandwidth could be chosen: estimates are NaN
};

// One report: the condition and, for KernelOrder, the new kernel order.
struct Report {
  Condition what = Condition::KernelOrder;
  int value = 0;
};

// Where the core's reports go, and how it learns that the host wants it to
// stop. Either part may be empty: no reports are kept, no stop is asked.
class Reporter {
 public:
  using Sink = std::function<void(const Report&)>;
  using Stop = std::function<bool()>;

  Reporter() = default;
  // From any callable that takes a Report: reports only.
  template <class F, class = std::enable_if_t<!std::is_same<std::decay_t<F>, Reporter>::value>>
  Reporter(F sink) : sink_(std::move(sink)) {}
  Reporter(Sink sink, Stop stop) : sink_(std::move(sink)), stop_(std::move(stop)) {}

  void operator()(const Report& r) const {
    if (sink_) sink_(r);
  }
  // True once the host has asked to stop; the work then ends as soon as it
  // can, with the condition Interrupted.
  bool interrupted() const { return stop_ && stop_(); }

 private:
  Sink sink_;
  Stop stop_;
};

// True for the conditions that stop an estimate.
bool is_failure(Condition c);

// The estimator's text for a condition, without the number of KernelOrder;
// empty for the conditions its caller finds.
const char* condition_text(Condition c);
