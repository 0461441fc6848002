// The conditions the core reports. The core never writes text and never
// ends the process: it hands each condition to one callback, the Reporter,
// and the host decides how to show it. The same object carries the host's
// interrupt check, which the core polls between passes and between chunks
// of output points, and within chunks of long work.
#pragma once

#include <atomic>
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
  BandwidthClamped,    // a given bandwidth lay outside its bounds: set to the
                       // lower (value 1) or the upper (value 2) one
  BandwidthAtBound,    // the plug-in's bandwidth ended at its lower bound
  // Failures: the estimate is not made.
  DerivativeOrder,     // order of derivative not allowed
  TooFewData,          // fewer than 3 design points
  NoOutputPoints,      // no output point
  GridTooSmall,        // fewer than 10 grid points for the functional
  Interrupted,         // the host asked to stop
  // Conditions of a curve that its caller finds around the estimate.
  MissingData,         // fewer usable observations at distinct design points
                       // than the estimate needs: no estimate
  NoBandwidth,         // no bandwidth could be chosen: estimates are NaN
  Overflow,            // an estimate or standard error beyond the range of double precision
  // A condition of the whole call.
  NumThreads,          // GMSMOOTH_NUM_THREADS is not a positive whole number
  // Warnings of the estimate, added after the others so that the values
  // above keep their numbers.
  WindowInOneCell,     // a derivative's window lies inside the cell of one
                       // design point (a gap wider than the window): its
                       // estimate is exactly 0 with standard error 0
  // A failure, added last for the same reason.
  TooFewDistinct,      // fewer distinct design points than the estimate
                       // needs (value: the number it needs)
  // A warning of a curve that its caller finds around the estimate, added
  // last for the same reason.
  UnreliableEnd,       // output points of a derivative lie where the
                       // window at an end holds too few or too many of the
                       // design points (value: the sides, 1 left, 2 right,
                       // 3 both)
};

// One report: the condition and, for KernelOrder, the new kernel order;
// for BandwidthClamped, the bound (1 lower, 2 upper); for TooFewDistinct
// and MissingData, the distinct design points the estimate needs; for
// UnreliableEnd, the sides (1 left, 2 right, 3 both).
struct Report {
  Condition what = Condition::KernelOrder;
  int value = 0;
};

// Where the core's reports go, how it learns that the host wants it to
// stop, and how it may run independent pieces of work side by side. Each
// part may be empty: no reports are kept, no stop is asked, the pieces run
// one after the other on the calling thread.
class Reporter {
 public:
  using Sink = std::function<void(const Report&)>;
  using Stop = std::function<bool()>;
  using Task = std::function<void(int)>;
  // Runs task(0..count-1), each once, in any order and on any thread;
  // returns false when the host stopped it before every task had run.
  using Runner = std::function<bool(int count, const Task& task)>;

  Reporter() = default;
  // From any callable that takes a Report: reports only.
  template <class F, class = std::enable_if_t<!std::is_same<std::decay_t<F>, Reporter>::value>>
  Reporter(F sink) : sink_(std::move(sink)) {}
  // task_stop is the runner's own check, which its tasks may call on any
  // thread: true once the current run is to stop (on the calling thread it
  // may ask the host first, on the others it must not).
  Reporter(Sink sink, Stop stop, Runner runner = {}, Stop task_stop = {})
      : sink_(std::move(sink)),
        stop_(std::move(stop)),
        runner_(std::move(runner)),
        task_stop_(std::move(task_stop)) {}
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  void operator()(const Report& r) const {
    if (sink_) sink_(r);
  }
  // True once the host has asked to stop; the work then ends as soon as it
  // can, with the condition Interrupted. Called on the calling thread only.
  // Once it has said so, it says so again without asking.
  bool interrupted() const {
    if (said_stop_.load(std::memory_order_relaxed)) return true;
    if (!(stop_ && stop_())) return false;
    said_stop_.store(true, std::memory_order_relaxed);
    return true;
  }
  // For long work inside a task of run(), on whichever thread runs it: true
  // once the run is to stop, the task then ends early. Through the runner's
  // task_stop where there is a runner (false without one), else through
  // interrupted(), the tasks then running on the calling thread.
  bool stopping() const {
    const bool stop = runner_ ? (task_stop_ && task_stop_()) : interrupted();
    if (stop) said_stop_.store(true, std::memory_order_relaxed);
    return stop;
  }
  // Runs task(0..count-1) through the host's runner, or one after the other
  // with the interrupt check before each; false when stopped early, also
  // when a task saw stopping() say stop (its work is then incomplete).
  bool run(int count, const Task& task) const {
    if (runner_) return runner_(count, task) && !said_stop_.load();
    for (int i = 0; i < count; ++i) {
      if (interrupted()) return false;
      task(i);
    }
    return !said_stop_.load();
  }

 private:
  Sink sink_;
  Stop stop_;
  Runner runner_;
  Stop task_stop_;
  mutable std::atomic<bool> said_stop_{false};
};

// True for the conditions that stop an estimate.
bool is_failure(Condition c);

// The name of a condition, such as "KernelOrder": stable, one per
// condition, for logs and the front ends that map conditions by name. The
// texts a user sees are worded by each front end from the conditions'
// summary (batch/conditions.h).
const char* condition_name(Condition c);
